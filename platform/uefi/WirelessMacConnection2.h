// Wireless MAC connection II protocol (UEFI Specification 2.10, section 27.8). The
// application only tests whether an adapter's handle carries it.
#pragma once
#include "platform/uefi/Types.h"

#define EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL_GUID {0x1b0fb9bf, 0x699d, 0x4fdd, {0xa7, 0xc3, 0x25, 0x46, 0x68, 0x1b, 0xf6, 0x3b}}
inline constexpr EFI_GUID gEfiWiFi2ProtocolGuid = EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL_GUID;

// Its functions are not called, so none is declared.
typedef struct _EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiWiFi2ProtocolGuid;
} EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL;

// The machine maker's prior-boot protocol: whether this machine was booted before in a way
// that offers the field service.
#pragma once
#include "platform/uefi/Types.h"

#define PRIOR_BOOT_INTERFACE_PROTOCOL_GUID \
  {0xb68d09cd, 0xe5d8, 0x49b4, {0xaf, 0x9f, 0x41, 0x9f, 0x7a, 0x3b, 0x5b, 0x10}}
inline constexpr EFI_GUID gPriorBootInterfaceProtocolGuid = PRIOR_BOOT_INTERFACE_PROTOCOL_GUID;

// What GetPriorBootDetect reports. Only the first two bytes are read.
typedef struct {
  UINT8 Detected;        // a prior boot was detected
  UINT8 ServiceEnabled;  // the field service is enabled for it
  UINT8 Reserved[6];
} PRIOR_BOOT_DETECT_RECORD;

static_assert(sizeof(PRIOR_BOOT_DETECT_RECORD) == 8, "prior-boot record");

// Fills Record; an error status leaves it as it was.
typedef EFI_STATUS(EFIAPI *PRIOR_BOOT_GET_PRIOR_BOOT_DETECT)(PRIOR_BOOT_DETECT_RECORD *Record);

typedef struct _PRIOR_BOOT_INTERFACE_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gPriorBootInterfaceProtocolGuid;
  PRIOR_BOOT_GET_PRIOR_BOOT_DETECT GetPriorBootDetect;
} PRIOR_BOOT_INTERFACE_PROTOCOL;

// The typed protocol helpers on the simulated firmware: each finds the interface by the GUID of
// its type, and a success without an interface, as a marker protocol installed with NULL gives,
// is answered as EFI_NOT_FOUND with the pointer NULL, as every failure is.
#include <string>

#include "platform/kit/Protocol.h"
#include "platform/uefi/PriorBoot.h"
#include "platform/uefi/WirelessMacConnection2.h"
#include "tests/base/LogFixture.h"

namespace {

using KitProtocolTest = test::AttachedMachine;

PRIOR_BOOT_INTERFACE_PROTOCOL *const kStale = reinterpret_cast<PRIOR_BOOT_INTERFACE_PROTOCOL *>(0x1234);

TEST_F(KitProtocolTest, EachCallFindsTheInterfaceOfItsTypeOrAnswersNotFoundWithNull) {
  PRIOR_BOOT_INTERFACE_PROTOCOL PriorBoot = {};
  EFI_HANDLE Carrier = Machine.NewHandle();
  Machine.InstallProtocol(Carrier, gPriorBootInterfaceProtocolGuid, &PriorBoot);
  // A protocol installed without an interface.
  EFI_HANDLE Marker = Machine.NewHandle();
  Machine.InstallProtocol(Marker, gEfiWiFi2ProtocolGuid, nullptr);

  PRIOR_BOOT_INTERFACE_PROTOCOL *Found = kStale;
  EXPECT_EQ(HandleProtocolOf(Carrier, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &PriorBoot);
  Found = kStale;
  EXPECT_EQ(LocateProtocolOf(&Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &PriorBoot);
  Found = kStale;
  EXPECT_EQ(OpenProtocolOf(Carrier, &Found, Machine.ImageHandle(), NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ(Found, &PriorBoot);
  EXPECT_TRUE(HasProtocol<PRIOR_BOOT_INTERFACE_PROTOCOL>(Carrier));

  // The handle lacks the protocol: the firmware's own error, and NULL.
  Found = kStale;
  EFI_STATUS Status = HandleProtocolOf(Marker, &Found);
  EXPECT_TRUE(EFI_ERROR(Status));
  EXPECT_EQ(Found, nullptr);
  EXPECT_FALSE(HasProtocol<PRIOR_BOOT_INTERFACE_PROTOCOL>(Marker));

  // Success without an interface, by each of the three calls.
  auto *const kStaleMarker = reinterpret_cast<EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *>(0x1234);
  EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *Marked = kStaleMarker;
  EXPECT_EQ(HandleProtocolOf(Marker, &Marked), EFI_NOT_FOUND);
  EXPECT_EQ(Marked, nullptr);
  Marked = kStaleMarker;
  EXPECT_EQ(OpenProtocolOf(Marker, &Marked, Machine.ImageHandle(), NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_NOT_FOUND);
  EXPECT_EQ(Marked, nullptr);
  Marked = kStaleMarker;
  EXPECT_EQ(LocateProtocolOf(&Marked), EFI_NOT_FOUND);
  EXPECT_EQ(Marked, nullptr);
  EXPECT_FALSE(HasProtocol<EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL>(Marker));
}

}  // namespace

// The handles of the simulated NICs: what they carry and their device paths, as a search of
// the IPv4 service binding finds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NicFixture.h"
#include "sim/DevicePathText.h"

namespace {

using sim::NicOptions;

// Each UTF-16 unit becomes one char, so the text stays whole only while it is ASCII, as the
// expected paths are. A path that cannot be put into text gives "(none)", which fails a comparison
// readably instead of reading an empty optional.
std::string PathText(const sim::Nic &N) {
  std::optional<std::u16string> Text = sim::DevicePathToText(N.DevicePath());
  return Text ? std::string(Text->begin(), Text->end()) : "(none)";
}

TEST_F(NicTest, WiredAndWirelessAdaptersInHandleOrder) {
  M.AddUsbVolume("LOG");  // takes PCI device 1
  sim::Nic &Wired = sim::AddNic(M);
  NicOptions Air;
  Air.Name = u"wlan0";
  Air.Mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
  Air.Wireless = true;
  sim::Nic &Wireless = sim::AddNic(M, Air);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The buffer follows the order of the AddNic calls.
  EXPECT_EQ(Handles[0], Wired.Handle());
  EXPECT_EQ(Handles[1], Wireless.Handle());
  // LocateHandleBuffer allocates the array from the pool and leaves it to the caller to free.
  Bs->FreePool(Handles);

  EXPECT_EQ(Protocol(Wired.Handle(), gEfiIp4Config2ProtocolGuid), Wired.Config());
  EXPECT_EQ(Protocol(Wireless.Handle(), gEfiIp4Config2ProtocolGuid), Wireless.Config());
  Protocol(Wired.Handle(), gEfiWiFi2ProtocolGuid, EFI_UNSUPPORTED);
  EXPECT_NE(Protocol(Wireless.Handle(), gEfiWiFi2ProtocolGuid), nullptr);

  // The USB volume holds device 1, so the adapters get 2 and 3. Air sets no Ssid, so SimNet is the
  // default of the options.
  EXPECT_EQ(PathText(Wired), "PciRoot(0x0)/Pci(0x2,0x0)/MAC(525400123456,0x1)");
  EXPECT_EQ(PathText(Wireless), "PciRoot(0x0)/Pci(0x3,0x0)/MAC(02000000000A,0x1)/Wi-Fi(SimNet)");
  const auto *Installed = static_cast<const uint8_t *>(Protocol(Wireless.Handle(), gEfiDevicePathProtocolGuid));
  ASSERT_NE(Installed, nullptr);
  // A raw path pointer carries no length, so the size of DevicePath() decides how many installed
  // bytes are compared.
  EXPECT_EQ(std::vector<uint8_t>(Installed, Installed + Wireless.DevicePath().size()), Wireless.DevicePath());
  // Info returns a reference into the temporary vector from Read. It lives until the end of this
  // full expression, long enough to copy Name; splitting the line would leave the reference
  // dangling.
  EXPECT_EQ(std::u16string(Info(Read(Wireless, Ip4Config2DataTypeInterfaceInfo)).Name), u"wlan0");
}

TEST_F(NicTest, AWirelessIfTypeWithoutTheConnectionProtocol) {
  NicOptions Options;
  Options.Wireless = true;
  // With the protocol withheld and no Wi-Fi node in the path, the interface type has to tell that
  // the adapter is wireless.
  Options.WirelessProtocol = false;
  Options.IfType = sim::kIfTypeIeee80211;
  Options.Ssid = "";
  sim::Nic &N = sim::AddNic(M, Options);
  Protocol(N.Handle(), gEfiWiFi2ProtocolGuid, EFI_UNSUPPORTED);
  EXPECT_EQ(Info(Read(N, Ip4Config2DataTypeInterfaceInfo)).IfType, sim::kIfTypeIeee80211);
  EXPECT_EQ(PathText(N).find("Wi-Fi"), std::string::npos) << PathText(N);
}

TEST_F(NicTest, WithoutTheConfigurationProtocolHandleProtocolFails) {
  NicOptions Options;
  Options.ConfigProtocol = false;
  sim::Nic &N = sim::AddNic(M, Options);
  // A search by service binding still finds this handle, so a caller must expect the later lookup
  // of the configuration protocol to fail.
  EXPECT_NE(Protocol(N.Handle(), gEfiIp4ServiceBindingProtocolGuid), nullptr);
  EXPECT_EQ(Protocol(N.Handle(), gEfiIp4Config2ProtocolGuid, EFI_UNSUPPORTED), nullptr);
}

TEST_F(NicTest, ChildrenOfTheServiceBindingAreNotOfferedAndRecorded) {
  sim::Nic &N = sim::AddNic(M);
  auto *Binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(Protocol(N.Handle(), gEfiIp4ServiceBindingProtocolGuid));
  ASSERT_NE(Binding, nullptr);
  EFI_HANDLE Child = nullptr;
  EXPECT_EQ(Binding->CreateChild(Binding, &Child), EFI_UNSUPPORTED);
  EXPECT_EQ(Binding->DestroyChild(Binding, Child), EFI_UNSUPPORTED);
  EXPECT_EQ(M.UnexpectedCalls(),
            (std::vector<std::string>{"Ip4ServiceBinding.CreateChild", "Ip4ServiceBinding.DestroyChild"}));
}

TEST_F(NicTest, OptionsTheInterfaceCannotHaveAreRefused) {
  NicOptions Long;
  // Name in the interface information has room for 32 CHAR16, terminator included. So 32 letters
  // throw, while 31 fit and come back whole.
  Long.Name = std::u16string(32, u'n');
  EXPECT_THROW(sim::AddNic(M, Long), std::invalid_argument);
  NicOptions Longest;
  Longest.Name = std::u16string(31, u'n');
  EXPECT_EQ(Info(Read(sim::AddNic(M, Longest), Ip4Config2DataTypeInterfaceInfo)).Name, Longest.Name);
}

}  // namespace

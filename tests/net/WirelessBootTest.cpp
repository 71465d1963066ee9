// Whether the application was booted over Wi-Fi: the text of the loaded image's device path.
#include <ostream>
#include <string>
#include <vector>

#include "sim/DevicePathBuilder.h"
#include "sim/ImageDevicePath.h"
#include "tests/net/NetFixture.h"

namespace {

// An HTTP boot path of the adapter, over Wi-Fi or not, to Uri.
std::vector<uint8_t> HttpBootPath(bool OverWiFi, const std::string &Uri) {
  sim::DevicePathBuilder Path;
  // The interface type stays Ethernet in both variants, so the Wi-Fi node added next is all that
  // tells a wireless path from a wired one.
  Path.PciRoot(0).Pci(3, 0).Mac({0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF}, sim::kIfTypeEthernet);
  if (OverWiFi) Path.WiFi("HomeNet");
  return Path.IPv4().Uri(Uri).End();
}

// Expected is both the flag's value after the call and the choice between the two sets of log
// lines.
struct PathCase {
  const char *Name;
  bool OverWiFi;
  const char *Uri;
  BOOLEAN Expected;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its raw
// bytes.
void PrintTo(const PathCase &Case, std::ostream *Out) { *Out << Case.Name; }

// The second row puts "wi-fi" into the URI of a path without a Wi-Fi node, so a search that
// ignored case would fail it.
const PathCase kPaths[] = {
    {"WiFiNode", true, "http://boot.example/app.efi", TRUE},
    {"LowerCaseDoesNotCount", false, "http://boot.example/wi-fi/app.efi", FALSE},
    {"Wired", false, "http://boot.example/app.efi", FALSE},
};

class WirelessBootTest : public test::NetMachine, public ::testing::WithParamInterface<PathCase> {};

TEST_P(WirelessBootTest, TheFlagFollowsTheDevicePathText) {
  const PathCase &Case = GetParam();
  std::vector<uint8_t> Path = HttpBootPath(Case.OverWiFi, Case.Uri);
  sim::SetImageDevicePath(Machine, Path);
  std::u16string Text = *sim::DevicePathToText(Path);
  // Each UTF-16 unit is cut to one char, which loses nothing as long as the path text is ASCII.
  std::string Narrow(Text.begin(), Text.end());
  // Starting from the opposite value means the check passes only if the call writes the flag.
  gWirelessSelected = !Case.Expected;

  IsWirelessSelected();
  EXPECT_EQ(gWirelessSelected, Case.Expected) << Narrow;
  EXPECT_TRUE(Logged(Case.Expected
                         ? "DEBUG: IsWirelessSelected(): SUCCESS with " + Narrow + "\n" + Narrow + "\n"
                         : "DEBUG: IsWirelessSelected(): WIFI_DEV_PATH not found in " + Narrow + "\n" + Narrow + "\n"));
  EXPECT_TRUE(Logged("Free: IsWirelessSelected() TextLoadedImageDevicePath "));
  EXPECT_TRUE(
      Logged(Case.Expected ? "DEBUG: IsWirelessSelected(): End [1]\n" : "DEBUG: IsWirelessSelected(): End [0]\n"));
  sim::SetImageDevicePath(Machine, {});
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, WirelessBootTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase> &Info) { return std::string(Info.param.Name); });

// TEST_F cannot use the parameterised fixture, so the failure cases have a plain one.
class WirelessBootFailureTest : public test::NetMachine {};

TEST_F(WirelessBootFailureTest, WithoutTheImageDevicePathTheFlagIsFalse) {
  sim::SetImageDevicePath(Machine, {});
  gWirelessSelected = TRUE;
  IsWirelessSelected();
  EXPECT_FALSE(gWirelessSelected);
  EXPECT_TRUE(
      Logged("DEBUG: IsWirelessSelected(): ERROR: LoadedImageDevicePathProtocol Not Found. Status = 3\n"
             "DEBUG: IsWirelessSelected(): End [0]\n"));
}

TEST_F(WirelessBootFailureTest, WithoutTheToTextProtocolTheFlagIsFalse) {
  // This path has a Wi-Fi node, so FALSE here comes from the missing protocol and not from a wired
  // path.
  sim::SetImageDevicePath(Machine, HttpBootPath(true, "http://boot.example/app.efi"));
  sim::RemoveDevicePathText(Machine);
  gWirelessSelected = TRUE;
  IsWirelessSelected();
  EXPECT_FALSE(gWirelessSelected);
  EXPECT_TRUE(
      Logged("DEBUG: IsWirelessSelected(): ERROR: DevicePathtoTextProtocol Not Found.\n"
             "DEBUG: IsWirelessSelected(): End [0]\n"));
  sim::SetImageDevicePath(Machine, {});
}

TEST_F(WirelessBootFailureTest, NoTextCountsAsNotFound) {
  sim::SetImageDevicePath(Machine, HttpBootPath(true, "http://boot.example/app.efi"));
  gWirelessSelected = TRUE;
  Machine.Memory().FailNthAllocation(1);
  gDebugMode = FALSE;  // the first allocation is then the text's
  IsWirelessSelected();
  // Proves that the injected failure was really hit; otherwise the flag's value would say nothing
  // about a missing text.
  EXPECT_EQ(Machine.Memory().FailedCount(), 1u);
  EXPECT_FALSE(gWirelessSelected);
  sim::SetImageDevicePath(Machine, {});
}

}  // namespace

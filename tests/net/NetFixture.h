// A machine attached to the application code for the network's tests: an 80x25 console with
// the status dialog drawn, a log stick, the device path protocols and NICs of the simulated
// network. After each test the interface list is released and the network's globals are put
// back; no pool memory may be left then.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/MachineMode.h"
#include "base/RunState.h"
#include "net/DhcpPolicy.h"
#include "net/InterfaceList.h"
#include "net/WirelessBoot.h"
#include "sim/DevicePathText.h"
#include "sim/Network.h"
#include "tests/ui/ConsoleFixture.h"

namespace test {

constexpr UINTN kInnerColumn = 8;  // first cell inside the dialog's frame
constexpr UINTN kInnerWidth = 64;
constexpr UINTN kStatusRowOne = 11;  // screen row of status row 1

inline sim::NicOptions Wired(const std::u16string &Name) {
  sim::NicOptions Options;
  Options.Name = Name;
  return Options;
}

inline sim::NicOptions Wireless(const std::u16string &Name) {
  sim::NicOptions Options;
  Options.Name = Name;
  Options.Wireless = true;
  Options.IfType = sim::kIfTypeIeee80211;
  return Options;
}

// The DHCP server answers Delay after DHCP starts.
inline sim::NicDhcp DhcpAfter(uint64_t Delay) {
  sim::NicDhcp Dhcp = sim::NicOptions().Dhcp;
  Dhcp.Delay = Delay;
  return Dhcp;
}

// What status row shows for Text, inside the frame: blanks, the centred text, blanks. A line
// end in the text counts for the centring but takes no cell.
inline std::u16string CentredRow(const std::u16string &Text) {
  std::u16string Shown;
  for (char16_t Char : Text) {
    if (Char != u'\n') Shown.push_back(Char);
  }
  UINTN Start = 7 + (66 - Text.size()) / 2 - kInnerColumn;
  std::u16string Row(Start, u' ');
  Row += Shown;
  Row.resize(kInnerWidth, u' ');
  return Row;
}

class NetMachine : public ConsoleMachine {
 protected:
  void SetUp() override {
    ConsoleMachine::SetUp();
    sim::InstallDevicePathText(Machine);
    gAppImageHandle = Machine.ImageHandle();
    ResetNetworkGlobals();
    LiveAtStart = Machine.Memory().Live().size();
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
  }

  void TearDown() override {
    ReleaseList();
    CleanUpDialogSmall();
    EXPECT_EQ(Machine.Memory().Live().size(), LiveAtStart) << DescribeLive(Machine.Memory().Live());
    ResetNetworkGlobals();
    ConsoleMachine::TearDown();
  }

  static void ResetNetworkGlobals() {
    gNicConfigured = FALSE;
    gWirelessSelected = FALSE;
    MvxDeployWiFiMachineMode = FALSE;
  }

  static void ReleaseList() {
    if (PrivateIfConfig != NULL) {
      PrivateIfConfigCleanup(PrivateIfConfig);
      PrivateIfConfig = NULL;
    }
  }

  sim::Nic &AddNic(const sim::NicOptions &Options) { return sim::AddNic(Machine, Options); }

  // The records of the list, in order.
  static std::vector<IFCONFIG_PRIVATE_DATA2 *> Records() {
    std::vector<IFCONFIG_PRIVATE_DATA2 *> Found;
    if (PrivateIfConfig == NULL) return Found;
    for (LIST_ENTRY *Entry = PrivateIfConfig->Link.ForwardLink; Entry != &PrivateIfConfig->Link;
         Entry = Entry->ForwardLink) {
      Found.push_back(IFCONFIG_PRIVATE_FROM_LINK(Entry));
    }
    return Found;
  }
  static IFCONFIG_INTERFACE_BLOCK *Block(size_t Index) { return Records().at(Index)->IfCB; }

  // The 64 cells inside the frame on status row Row (1 to 3).
  std::u16string StatusRow(UINTN Row) {
    return Screen().RowText(kStatusRowOne + Row - 1).substr(kInnerColumn, kInnerWidth);
  }

  // How often Text was written to the console.
  size_t Written(const std::u16string &Text) const {
    const std::u16string &Transcript = Machine.ConsoleTranscript();
    size_t Count = 0;
    for (size_t At = Transcript.find(Text); At != std::u16string::npos; At = Transcript.find(Text, At + 1)) Count++;
    return Count;
  }
  // Whether the texts were written in this order.
  bool WrittenInOrder(const std::vector<std::u16string> &Texts) const {
    const std::u16string &Transcript = Machine.ConsoleTranscript();
    size_t At = 0;
    for (const std::u16string &Text : Texts) {
      At = Transcript.find(Text, At);
      if (At == std::u16string::npos) return false;
      At += Text.size();
    }
    return true;
  }

  bool Logged(const std::string &Line) const { return Log().find(Line) != std::string::npos; }
  size_t LoggedCount(const std::string &Line) const {
    std::string Text = Log();
    size_t Count = 0;
    for (size_t At = Text.find(Line); At != std::string::npos; At = Text.find(Line, At + 1)) Count++;
    return Count;
  }

  size_t LiveAtStart = 0;
};

}  // namespace test

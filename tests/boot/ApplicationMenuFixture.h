// The application booted on a machine that offers every menu entry (a BIOS of the family with
// all modes, a prior boot detected), with a log stick, for the menu's download-and-run options.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "BuildSettings.h"
#include "download/DownloadFileData.h"
#include "net/InterfaceList.h"
#include "sim/Hii.h"
#include "sim/Images.h"
#include "sim/PriorBoot.h"
#include "sim/Smbios.h"
#include "tests/app/ClassificationFixture.h"
#include "tests/base/LogFixture.h"

namespace test {

// Menu order on such a machine.
enum MenuEntry : UINTN {
  kEntryRecoveryWireless,
  kEntryRecoveryWired,
  kEntryVdi,
  kEntryFieldService,
  kEntryFirmwareUpdate,
  kEntryLicense,
  kEntryNotices,
};

class ApplicationMenu : public ::testing::Test {
 protected:
  ApplicationMenu() {
    sim::InstallHii(Machine);
    sim::InstallSmbios(Machine, TableWithBiosVersion("000KT1"));
    sim::InstallPriorBoot(Machine, 1, 1);
  }

  // Queues the keys that choose Entry in a freshly drawn menu.
  void Choose(MenuEntry Entry) {
    for (UINTN Step = 0; Step < Entry; Step++) Machine.PressKey(SCAN_DOWN);
    Machine.PressKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  }

  std::string Log() const { return Stick.ReadFile(kLogFile); }
  size_t Logged(const std::string &Line) const {
    std::string Text = Log();
    size_t Found = 0;
    for (size_t At = Text.find(Line); At != std::string::npos; At = Text.find(Line, At + Line.size())) Found++;
    return Found;
  }
  // How often Text was written to the console, from the character At of the transcript on.
  size_t Written(const std::u16string &Text, size_t At = 0) const {
    const std::u16string &Transcript = Machine.ConsoleTranscript();
    size_t Found = 0;
    for (At = Transcript.find(Text, At); At != std::u16string::npos; At = Transcript.find(Text, At + Text.size())) {
      Found++;
    }
    return Found;
  }

  // The menu as a pass opens it, waiting for a key: the first entry highlighted.
  void ExpectFreshMenu() {
    EXPECT_EQ(Machine.LastOutcome(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
    const std::string First = "Morvex Cloud Rebuild Recovery (Ethernet or Wireless)";
    sim::Console &Screen = Machine.Screen();
    for (UINTN Row = 0; Row < Screen.Rows(); Row++) {
      size_t Column = Screen.RowAscii(Row).find(First);
      if (Column == std::string::npos) continue;
      EXPECT_EQ(Screen.At(Column, Row).Attribute, EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY) << "highlighted";
      EXPECT_EQ(Machine.PendingKeys(), 0u);
      return;
    }
    ADD_FAILURE() << "no menu on the screen";
  }

  // What a run without an interface leaves on the pool at its reset: the registry head, and
  // the empty interface list of the failed discovery.
  static void ExpectKeptAtReset(const std::vector<sim::AllocationRecord> &Live) {
    std::vector<size_t> Sizes;
    for (const sim::AllocationRecord &Record : Live) Sizes.push_back(Record.Size);
    EXPECT_EQ(Sizes, (std::vector<size_t>{sizeof(DOWNLOAD_FILE_DATA), sizeof(IFCONFIG_PRIVATE_DATA2)}))
        << DescribeLive(Live);
  }
  static size_t LiveOfSize(const std::vector<sim::AllocationRecord> &Live, size_t Size) {
    size_t Found = 0;
    for (const sim::AllocationRecord &Record : Live) Found += Record.Size == Size ? 1 : 0;
    return Found;
  }

  sim::Machine Machine;
  sim::Volume &Stick = AddLogStick(Machine);
};

}  // namespace test

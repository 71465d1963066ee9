// The application booted on the simulated machine from its entry point to the reset.
#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "sim/DevicePathBuilder.h"
#include "sim/Hii.h"
#include "sim/ImageDevicePath.h"
#include "tests/app/KeptAllocations.h"
#include "tests/base/LogFixture.h"

namespace {

const std::u16string kTerminated = u"Application terminated [0]\n";

std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1) {
    Result.push_back(Text.substr(Start, End - Start));
  }
  return Result;
}

// Boots with the menu's texts and F6 waiting for the menu, which ends the run.
sim::Outcome BootAndExitAtTheMenu(sim::Machine &Machine) {
  sim::InstallHii(Machine);
  Machine.PressKey(SCAN_F6);
  return Machine.Boot();
}

// The run ended the way every run but a booted image ends: the termination line, the
// start-up text mode put back, a cold reset, and nothing left on the pool but the download
// registry's head, which the application keeps on purpose for its whole life.
void ExpectCleanReset(sim::Machine &Machine, sim::Outcome Outcome) {
  ASSERT_EQ(Outcome, sim::Outcome::Reset);
  ASSERT_NE(Machine.LastReset(), nullptr);
  EXPECT_EQ(Machine.LastReset()->Type, EfiResetCold);
  EXPECT_NE(Machine.ConsoleTranscript().find(kTerminated), std::u16string::npos);
  test::ExpectOnlyTheRegistryHeadLive(Machine.LiveAllocationsAtEnd());
  EXPECT_TRUE(Machine.Memory().Errors().empty());
}

// The one run that goes back to the firmware: the registry head could not be allocated.
// Nothing is printed, the text mode is left as it is, the machine does not reset, and
// nothing is left on the pool.
void ExpectReturnedWithoutRegistry(sim::Machine &Machine, sim::Outcome Outcome) {
  ASSERT_EQ(Outcome, sim::Outcome::Returned);
  EXPECT_EQ(Machine.ReturnedStatus(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Machine.LastReset(), nullptr);
  EXPECT_EQ(Machine.ConsoleTranscript().find(u"Application terminated"), std::u16string::npos);
  EXPECT_TRUE(Machine.LiveAllocationsAtEnd().empty()) << test::DescribeLive(Machine.LiveAllocationsAtEnd());
  EXPECT_TRUE(Machine.Memory().Errors().empty());
}

TEST(Startup, WithALogStickWritesTheBannerAndTheMemoryMap) {
  sim::Machine Machine;
  sim::Volume &Stick = test::AddLogStick(Machine);
  // Started from a disk, as the boot manager starts a removable-media image.
  sim::SetImageDevicePath(Machine,
                          sim::DevicePathBuilder().PciRoot(0).Pci(1, 0).HardDrive(1).FilePath(u"\\EFI\\BOOT\\BOOTAA64.EFI").End());
  ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
  EXPECT_EQ(Stick.OpenHandles(), 0u) << "the log file, open from message to message, closed before the reset";

  // The start-up's lines in order; the machine has neither SMBIOS tables nor the prior-boot
  // protocol.
  const char *const Expected[] = {
      "DEBUG: UefiMain\\(\\): Start",
      "Allocate: IsWirelessSelected\\(\\) TextLoadedImageDevicePath [0-9a-f]+",
      "DEBUG: IsWirelessSelected\\(\\): WIFI_DEV_PATH not found in PciRoot\\(0x0\\)/Pci\\(0x1,0x0\\)/HD\\(.*\\)/\\\\EFI\\\\BOOT\\\\BOOTAA64.EFI",
      "PciRoot\\(0x0\\)/.*BOOTAA64.EFI",
      "Free: IsWirelessSelected\\(\\) TextLoadedImageDevicePath [0-9a-f]+",
      "DEBUG: IsWirelessSelected\\(\\): End \\[0\\]",
      "Allocate: Initialize\\(\\) CommandLineArgs [0-9a-f]+",
      "DEBUG: Initialize\\(\\): Debug logging is enabled",
      "Free: Initialize\\(\\) CommandLineArgs [0-9a-f]+",
      "DEBUG: Smbios_CheckVendorAndBiosStrings\\(\\): ERROR: Smbios_Initialize failed\\.\\.\\.",
      "ERROR: PriorBootInterfaceProtocol Not Found Status = 14 ",
      "Allocate: UefiMain\\(\\) ListheadFileData ([0-9a-f]+)",
      "DEBUG: UefiMain\\(\\): Original Text Mode = 1",
      "======================================================",
      "\\|        Morvex Cloud Services",
      "\\|        DEBUG MODE, Version 1\\.8\\.004AD \\(Jan 15, 2025\\)",
      "\\|        For Morvex approved purposes only",
      "======================================================",
      "",
      "Allocate: DebugMemoryMapOut\\(\\) MemoryMap [0-9a-f]+",
      "DEBUG_MEMORY_MAP: DescriptorVersion\\[1\\] Count\\[[0-9]+\\]",
  };
  std::vector<std::string> Log = Lines(Stick.ReadFile(test::kLogFile));
  ASSERT_GE(Log.size(), std::size(Expected));
  for (size_t Index = 0; Index < std::size(Expected); Index++) {
    EXPECT_TRUE(std::regex_match(Log[Index], std::regex(Expected[Index]))) << "line " << Index << ": " << Log[Index];
  }
  // The allocation line names the one allocation the run leaves behind (%x: its low 32 bits).
  std::smatch Head;
  ASSERT_TRUE(std::regex_match(Log[11], Head, std::regex("Allocate: UefiMain\\(\\) ListheadFileData ([0-9a-f]+)")));
  ASSERT_EQ(Machine.LiveAllocationsAtEnd().size(), 1u);
  EXPECT_EQ(std::stoull(Head[1].str(), nullptr, 16),
            reinterpret_cast<uintptr_t>(Machine.LiveAllocationsAtEnd()[0].Address) & 0xFFFFFFFFu);
  std::regex FreeMap("Free: DebugMemoryMapOut\\(\\) MemoryMap [0-9a-f]+");
  auto MapFreed = std::find_if(Log.begin(), Log.end(), [&](const std::string &Line) {
    return std::regex_match(Line, FreeMap);
  });
  ASSERT_NE(MapFreed, Log.end());
  EXPECT_TRUE(std::regex_match(*(MapFreed - 1), std::regex("DEBUG_MEMORY_MAP: Available ConventionalMemory .*")));

  EXPECT_EQ(Machine.WatchdogTimeout(), 0u) << "the watchdog is switched off";
  ASSERT_FALSE(Machine.Screen().SetModeHistory().empty());
  EXPECT_EQ(Machine.Screen().SetModeHistory().back(), 1) << "the start-up mode is put back";
}

TEST(Startup, WithoutALogDirectoryNothingIsWrittenAnywhere) {
  sim::Machine Machine;
  sim::Volume &Plain = Machine.AddUsbVolume("plain");
  sim::Volume &Disk = Machine.AddDiskVolume("disk");
  Disk.AddDirectory(test::kLogDirectory);
  ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
  EXPECT_TRUE(Plain.List("\\").empty());
  EXPECT_FALSE(Disk.Exists(test::kLogFile));
  EXPECT_EQ(Plain.CallCount(sim::FileOperation::Write) + Disk.CallCount(sim::FileOperation::Write), 0u);
}

TEST(Startup, TheDisabledLineNeverReachesAFile) {
  // The stick cannot be opened until the search is over (the start line, the Wi-Fi check's
  // three lines and the allocation and release of its path's text, the allocation line and
  // the search fail on it): the line saying logging is off would be the first to find it.
  sim::Machine Machine;
  sim::Volume &Stick = test::AddLogStick(Machine);
  Stick.FailNext(sim::FileOperation::OpenVolume, EFI_DEVICE_ERROR, 8);
  ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
  EXPECT_FALSE(Stick.Exists(test::kLogFile));
}

TEST(Startup, WithoutTheLoadedImageProtocolDebugModeStaysOn) {
  sim::Machine Machine;
  sim::Volume &Stick = test::AddLogStick(Machine);
  Machine.RemoveLoadedImageProtocol();
  ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
  std::string Log = Stick.ReadFile(test::kLogFile);
  EXPECT_NE(Log.find("DEBUG: Initialize(): ERROR: LoadedImage Protocol Not found\n"), std::string::npos);
  EXPECT_EQ(Log.find("Debug logging is enabled"), std::string::npos) << "the search did not run";
  EXPECT_NE(Log.find("|        Morvex Cloud Services\n"), std::string::npos);
}

TEST(Startup, WithoutMemoryForTheLoadOptionsDebugModeStaysOn) {
  // The allocation of the copy is found by its trace line, which shows 0 when it failed.
  for (uint64_t Failing = 1; Failing < 200; Failing++) {
    sim::Machine Machine;
    sim::Volume &Stick = test::AddLogStick(Machine);
    Machine.Memory().FailNthAllocation(Failing);
    ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
    std::string Log = Stick.ReadFile(test::kLogFile);
    if (Log.find("Allocate: Initialize() CommandLineArgs 0\n") == std::string::npos) continue;
    EXPECT_NE(Log.find("DEBUG: Initialize(): ERROR: No CommandLine Args\n"), std::string::npos);
    EXPECT_EQ(Log.find("Debug logging is enabled"), std::string::npos) << "the search did not run";
    EXPECT_NE(Log.find("|        Morvex Cloud Services\n"), std::string::npos) << "debug mode stayed on";
    return;
  }
  ADD_FAILURE() << "the copy of the load options was never allocated";
}

// A stick with the log directory on which the log file cannot be written: one line on the
// console, no more logging, and the run goes on to the menu as without a stick.
TEST(Startup, AStickThatCannotBeWrittenIsToldOnceAndTheMenuComes) {
  struct Case {
    const char *Label;
    void (*Spoil)(sim::Volume &);
  };
  const Case Cases[] = {
      {"boot.log read-only",
       [](sim::Volume &Stick) {
         Stick.AddDirectory(test::kLogDirectory);
         Stick.WriteFile(test::kLogFile, "");
         Stick.SetReadOnly(test::kLogFile, true);
       }},
      {"the stick write-protected",
       [](sim::Volume &Stick) {
         Stick.AddDirectory(test::kLogDirectory);
         Stick.SetWriteProtected(true);
       }},
      {"MorvexLog a file", [](sim::Volume &Stick) { Stick.WriteFile(test::kLogDirectory, ""); }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    sim::Machine Machine;
    sim::Volume &Stick = Machine.AddUsbVolume("stick");
    C.Spoil(Stick);
    ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
    const std::u16string &Console = Machine.ConsoleTranscript();
    const std::u16string Failed = u"\nGetUsbFileHandle Open failed\n";
    size_t First = Console.find(Failed);
    ASSERT_NE(First, std::u16string::npos);
    EXPECT_EQ(Console.find(Failed, First + 1), std::u16string::npos) << "told once";
    EXPECT_NE(Console.find(u"ENTER to select option. F6 to exit.", First), std::u16string::npos) << "the menu came";
    EXPECT_EQ(Console.find(u"Exit App Selected"), std::u16string::npos) << "debug mode is off";
    EXPECT_EQ(Stick.CallCount(sim::FileOperation::Write), 0u);
    EXPECT_EQ(Stick.ReadFile(test::kLogFile), "");
  }
}

TEST(Startup, AnyLoadOptionsAreCopiedSafely) {
  struct Case {
    const char *Label;
    std::vector<uint8_t> Bytes;
  };
  auto Text = [](const std::u16string &Text, bool Terminated) {
    std::vector<uint8_t> Bytes;
    for (char16_t C : Text) {
      Bytes.push_back(C & 0xFF);
      Bytes.push_back(C >> 8);
    }
    if (Terminated) Bytes.insert(Bytes.end(), {0, 0});
    return Bytes;
  };
  const Case Cases[] = {
      {"none", {}},
      {"a switch", Text(u"-v", true)},
      {"unterminated", Text(u"abc", false)},
      {"odd size", {'-', 0, 'v', 0, 'x'}},
      {"longer than the copy", Text(std::u16string(300, u'o'), true)},
      {"long and unterminated", Text(std::u16string(250, u'o'), false)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    sim::Machine Machine;
    test::AddLogStick(Machine);
    Machine.SetLoadOptions(C.Bytes);
    ExpectCleanReset(Machine, BootAndExitAtTheMenu(Machine));
  }
}

// Every pool allocation of a run through the menu fails in turn. The run whose failing
// allocation is the registry head returns EFI_OUT_OF_RESOURCES to the firmware at once; every
// other run still ends in the reset with its termination line, and leaks nothing but the head.
TEST(Startup, SurvivesAFailedAllocationAnywhere) {
  unsigned Reached = 0;
  unsigned Returned = 0;
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("allocation " + std::to_string(Failing));
    sim::Machine Machine;
    sim::Volume &Stick = test::AddLogStick(Machine);
    Machine.Memory().FailNthAllocation(Failing);
    sim::Outcome Outcome = BootAndExitAtTheMenu(Machine);
    if (Outcome == sim::Outcome::Returned) {
      ExpectReturnedWithoutRegistry(Machine, Outcome);
      std::string Log = Stick.ReadFile(test::kLogFile);
      EXPECT_NE(Log.find("Allocate: UefiMain() ListheadFileData 0\n"
                         "DEBUG: UefiMain(): ERROR: DOWNLOAD_FILE_DATA could not allocate pool resources\n"),
                std::string::npos);
      EXPECT_EQ(Log.find("|        Morvex Cloud Services"), std::string::npos) << "start-up ended at once";
      Returned++;
    } else {
      ExpectCleanReset(Machine, Outcome);
    }
    EXPECT_EQ(Stick.OpenHandles(), 0u) << "the reset and the return close the log file";
    if (Machine.Memory().FailedCount() == 0) {
      break;
    }
    Reached++;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(Reached, 20u);
  EXPECT_EQ(Returned, 1u) << "only the registry head's allocation ends the run without a reset";
  std::printf("allocations reached by the start-up and the menu: %u\n", Reached);
}

}  // namespace

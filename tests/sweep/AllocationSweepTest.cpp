// Every pool allocation of each flow fails in turn, and then every event creation, on the
// whole application booted on the simulated machine. Besides the checks of every run (tests/sweep/AllocationSweep.cpp), the
// allocations whose failure has a defined answer are checked for what the user then sees: the
// first allocation of each such site in the run (a later one, such as the receive buffer of
// the image after the signature's, meets an automatic retry instead).
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "sim/MachineImpl.h"
#include "tests/sweep/AllocationSweep.h"
#include "ui/BootMenu.h"

namespace {

using test::SweepFlow;
using test::SweepMachine;
using test::SweepRun;

const std::u16string kGenericError = u"Generic Error.";
const std::u16string kNoDevice = u"Network device not found. Please check your PC setting";

// What the flow shows when the first allocation of a site fails.
struct SiteAnswer {
  const char *Site;
  std::vector<std::u16string> Shown;
  bool NothingRequested;  // the server saw no request for the flow's file (or the image)
};

// The discovery of the interfaces fails as a whole: its status, a generic error.
const std::vector<SiteAnswer> kDiscoveryAnswers = {
    {"GetNetworkInterface() PrivateIfConfig", {kNoDevice, kGenericError}, true},
    {"IfConfigGetInterfaceInfo2() IfInfo", {kNoDevice, kGenericError}, true},
    {"IfConfigGetInterfaceInfo2() IfCb", {kNoDevice, kGenericError}, true},
    {"IfConfigGetInterfaceInfo2() newPrivateIfConfig", {kNoDevice, kGenericError}, true},
};

std::vector<SiteAnswer> ApplicationAnswers() {
  std::vector<SiteAnswer> Answers = kDiscoveryAnswers;
  // Made after the bring-up, which wrote 0: a record not allocated leaves it.
  Answers.push_back({"RunEFISequence2() ExecutableFile", {kGenericError}, true});
  Answers.push_back({"FileDownloader() Buffer", {kGenericError}, false});
  Answers.push_back({"FileDownloader() DownloadFileData->FileBuffer", {kGenericError}, false});
  return Answers;
}

std::vector<SiteAnswer> RecoveryAnswers() {
  std::vector<SiteAnswer> Answers = kDiscoveryAnswers;
  // After the bring-up, which wrote 0: a record not allocated leaves it.
  Answers.push_back({"RunISOBootSequence2() SignatureFile", {kGenericError}, true});
  Answers.push_back({"RunISOBootSequence2() IsoImageFile", {kGenericError}, true});
  Answers.push_back({"FileDownloader() Buffer", {kGenericError}, true});  // the signature's
  Answers.push_back({"VerifySignature() HashContext", {kGenericError}, false});
  return Answers;
}

SweepFlow Choosing(const std::string &Name, test::MenuEntry Entry, UINT32 Option) {
  SweepFlow Flow;
  Flow.Name = Name;
  Flow.Option = Option;
  Flow.Select = [Entry](SweepMachine &Box) { Box.Choose(Entry); };
  return Flow;
}

struct SweepCase {
  SweepFlow Flow;
  std::vector<SiteAnswer> Answers;
  std::u16string File;  // what NothingRequested is about
  bool Boots;           // the loader is started when nothing failed on the way
  // Sites whose first failure the flow gets over by itself: the loader is still started.
  std::vector<std::string> Recovers = {};
};

std::vector<SweepCase> Cases() {
  // Up and down the menu, then F6.
  SweepFlow Menu;
  Menu.Name = "menu";
  Menu.Option = BOOT_OPTION_EXIT;
  Menu.Select = [](SweepMachine &Box) {
    for (UINT16 Key : {SCAN_DOWN, SCAN_DOWN, SCAN_UP, SCAN_DOWN}) Box.Machine.PressKey(Key);
  };
  SweepFlow Licence = Choosing("licence", test::kEntryLicense, BOOT_OPTION_LICENSE);
  Licence.Select = [](SweepMachine &Box) {
    Box.Choose(test::kEntryLicense);
    for (int Page = 0; Page < 3; Page++) Box.Machine.PressKey(SCAN_NULL, u'y');
  };
  SweepFlow FieldService = Choosing("field_service", test::kEntryFieldService, BOOT_OPTION_FIELD_SERVICE);
  FieldService.EndsRun = true;
  // The image's first exchange breaks after 16 KiB; the automatic retry resumes from there.
  SweepFlow Resumed = Choosing("recovery_with_resume", test::kEntryRecoveryWired, BOOT_OPTION_RECOVERY_WIRED);
  Resumed.Baseline = [](SweepMachine &Box) {
    std::vector<std::string> Ranges;
    for (const sim::HttpRequestRecord &Request : Box.Server.Requests()) {
      if (Request.Url == test::kWiredImageUrl) Ranges.push_back(Request.Header("Range").value_or(""));
    }
    EXPECT_EQ(Ranges, (std::vector<std::string>{"bytes=0-", "bytes=16384-"})) << "the image resumed";
  };
  Resumed.Prepare = [](SweepMachine &Box) {
    sim::HttpCall Broken;
    Broken.Failure = sim::HttpCallFailure{};
    sim::HttpExchange Cut;
    Cut.Responses = {sim::HttpCall{16384}, Broken};
    Box.Server.Script(sim::HttpExchange{});
    Box.Server.Script(Cut);
  };
  // The image of 8 connections with a recovery image of 8 parts of 1 MiB.
  SweepFlow Parted = Choosing("recovery_in_8_parts", test::kEntryRecoveryWired, BOOT_OPTION_RECOVERY_WIRED);
  Parted.Image = CLOUD_PARTS_IMAGE_PATH;
  Parted.IsoSize = 8 * 1048576;
  Parted.Baseline = [](SweepMachine &Box) {
    std::vector<std::string> Ranges;
    for (const sim::HttpRequestRecord &Request : Box.Server.Requests()) {
      if (Request.Url == test::kWiredImageUrl) Ranges.push_back(Request.Header("Range").value_or(""));
    }
    std::vector<std::string> Expected = {"bytes=0-"};
    for (size_t Part = 1; Part < 8; Part++) {
      Expected.push_back("bytes=" + std::to_string(Part * 1048576) + "-" + std::to_string((Part + 1) * 1048576 - 1));
    }
    EXPECT_EQ(Ranges, Expected) << "the image in parts";
  };
  SweepFlow Unverified = Choosing("failed_verification", test::kEntryRecoveryWired, BOOT_OPTION_RECOVERY_WIRED);
  Unverified.Prepare = [](SweepMachine &Box) { Box.ServeWrongSignature(test::kWiredImageUrl); };

  return {
      {Menu, {}, u"", false},
      {Licence, {}, u"", false},
      {Choosing("notices", test::kEntryNotices, BOOT_OPTION_NOTICES), {}, u"", false},
      {Choosing("vdi", test::kEntryVdi, BOOT_OPTION_VDI), ApplicationAnswers(), test::kVdiAppUrl, false},
      {FieldService, ApplicationAnswers(), test::kFieldServiceAppUrl, false},
      {Choosing("firmware_update", test::kEntryFirmwareUpdate, BOOT_OPTION_FIRMWARE_UPDATE), ApplicationAnswers(),
       test::kFirmwareUpdateAppUrl, false},
      {Choosing("wired_recovery", test::kEntryRecoveryWired, BOOT_OPTION_RECOVERY_WIRED), RecoveryAnswers(),
       test::kWiredImageUrl, true},
      {Choosing("wireless_recovery", test::kEntryRecoveryWireless, BOOT_OPTION_RECOVERY_WIRELESS), RecoveryAnswers(),
       test::kWirelessImageUrl, true},
      {Resumed, RecoveryAnswers(), test::kWiredImageUrl, true},
      // A part whose buffer or connection cannot be had is retried on its own; a record of
      // parts that cannot be had fails the download, which its automatic retry resumes.
      {Parted, RecoveryAnswers(), test::kWiredImageUrl, true,
       {"FileDownloader() PartBuffer", "FileDownloader() DownloadFileData->Parts"}},
      {Unverified, RecoveryAnswers(), test::kWiredImageUrl, false},
  };
}

void PrintTo(const SweepCase &Case, std::ostream *Out) { *Out << Case.Flow.Name; }

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    if (!test::HaveDevelopmentKey()) {
      GTEST_SKIP() << "CLOUD_SIGNING_KEY names a key whose private half the tests do not have";
    }
  }
};

size_t Requested(SweepMachine &Box, const std::u16string &Url) {
  size_t Found = 0;
  for (const sim::HttpRequestRecord &Request : Box.Server.Requests()) Found += Request.Url == Url ? 1 : 0;
  return Found;
}

TEST_P(AllocationSweep, EveryAllocationFailingInTurnEndsCleanly) {
  SweepCase Case = GetParam();
  std::function<void(SweepMachine &)> FlowBaseline = Case.Flow.Baseline;
  Case.Flow.Baseline = [&](SweepMachine &Box) {
    if (FlowBaseline) FlowBaseline(Box);
    if (Case.Boots) {
      ASSERT_EQ(sim::StartedImages(Box.Machine).size(), 1u);
      EXPECT_EQ(sim::StartedImages(Box.Machine)[0].Name, "loader");
    }
    if (!Case.File.empty()) EXPECT_GE(Requested(Box, Case.File), 1u);
  };
  unsigned Answered = 0;
  unsigned Recovered = 0;
  unsigned Reached = test::SweepAllocations(Case.Flow, [&](SweepMachine &Box, const SweepRun &Run) {
    if (!Run.Selected || !Run.FirstOfItsSite) return;
    if (std::find(Case.Recovers.begin(), Case.Recovers.end(), Run.FailedSite) != Case.Recovers.end()) {
      Recovered++;
      EXPECT_EQ(sim::StartedImages(Box.Machine).size(), 1u) << "the download got over it by itself";
    }
    for (const SiteAnswer &Answer : Case.Answers) {
      if (Run.FailedSite != Answer.Site) continue;
      Answered++;
      for (const std::u16string &Text : Answer.Shown) {
        EXPECT_NE(Run.AfterSelection.find(Text), std::u16string::npos) << std::string(Text.begin(), Text.end());
      }
      if (Answer.NothingRequested) EXPECT_EQ(Requested(Box, Case.File), 0u);
      if (Case.Flow.EndsRun) {
        EXPECT_NE(Run.AfterSelection.find(u"Application terminated [9]\n"), std::u16string::npos)
            << "the flow's EFI_OUT_OF_RESOURCES is the run's status";
      }
      if (Case.Boots) EXPECT_TRUE(sim::StartedImages(Box.Machine).empty());
    }
    if (Case.Flow.Option == BOOT_OPTION_RECOVERY_WIRED && !Case.Boots) {
      EXPECT_TRUE(sim::StartedImages(Box.Machine).empty()) << "an image that does not verify is never booted";
      EXPECT_EQ(sim::RamDiskRegisterCalls(Box.Machine), 0u);
    }
  });
  EXPECT_GT(Reached, 100u);
  EXPECT_EQ(Answered, Case.Answers.size()) << "each site with an answer was reached once as the first of its kind";
  EXPECT_EQ(Recovered, Case.Recovers.size());
}

INSTANTIATE_TEST_SUITE_P(Flows, AllocationSweep, ::testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SweepCase> &Info) { return Info.param.Flow.Name; });

// The flows that create events: the bring-up's timer and the downloader's two token events.
// A token event that cannot be made fails its download with the generic error, with no
// Response call made without it; a recovery retries its image by itself and still boots.
class EventCreationSweep : public AllocationSweep {};

TEST_P(EventCreationSweep, EveryEventCreationFailingInTurnEndsCleanly) {
  const SweepCase &Case = GetParam();
  unsigned TokenEvents = 0;
  unsigned Reached = test::SweepEventCreations(Case.Flow, [&](SweepMachine &Box, const SweepRun &Run) {
    std::string Log = Box.Log();
    bool RequestEvent = Log.find("DEBUG: FileDownloader(): ERROR: Event Creation Failed\n") != std::string::npos;
    bool ResponseEvent = Log.find("DEBUG: FileDownloader(): ERROR: CreateEvent Failed [9]\n") != std::string::npos;
    if (!RequestEvent && !ResponseEvent) return;
    TokenEvents++;
    EXPECT_EQ(Log.find("Response() call failed"), std::string::npos) << "a Response without its event";
    if (Case.Boots && sim::StartedImages(Box.Machine).size() == 1) return;
    EXPECT_NE(Run.AfterSelection.find(kGenericError), std::u16string::npos) << "the failure's own code";
  });
  EXPECT_GT(Reached, 2u);
  EXPECT_GE(TokenEvents, 2u) << "the request's and the response's event of the first download";
}

std::vector<SweepCase> EventCases() {
  std::vector<SweepCase> Creating;
  for (const SweepCase &Case : Cases()) {
    if (!Case.File.empty()) Creating.push_back(Case);
  }
  return Creating;
}

INSTANTIATE_TEST_SUITE_P(Flows, EventCreationSweep, ::testing::ValuesIn(EventCases()),
                         [](const testing::TestParamInfo<SweepCase> &Info) { return Info.param.Flow.Name; });

}  // namespace

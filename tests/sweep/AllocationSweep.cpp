#include "tests/sweep/AllocationSweep.h"

#include <regex>
#include <set>
#include <utility>

#include "sim/MachineImpl.h"
#include "tests/sweep/LeftOnPool.h"

namespace test {

namespace {

// Keys that leave whatever waits for one: Esc answers the retry prompts and ends the pager,
// F6 ends the run at the menu, any key the restart prompt.
constexpr int kMostLeavingKeys = 40;

// The traced allocation that failed, and whether it is the first of its site in the run.
std::pair<std::string, bool> FailedSite(const std::string &Log) {
  std::smatch Match;
  if (!std::regex_search(Log, Match, std::regex("Allocate: ([A-Za-z0-9_]+\\(\\) [A-Za-z0-9_>.\\-]+) +0\n"))) {
    return {"", false};
  }
  size_t Earlier = Log.find("Allocate: " + Match[1].str() + " ");
  return {Match[1].str(), Earlier == static_cast<size_t>(Match.position(0))};
}

sim::Outcome Leave(sim::Machine &Machine) {
  sim::Outcome Outcome = Machine.LastOutcome();
  for (int Key = 0; Key < kMostLeavingKeys && Outcome == sim::Outcome::WaitingForKey; Key++) {
    if (Key % 2 == 0) {
      Machine.PressKey(SCAN_ESC);
    } else {
      Machine.PressKey(SCAN_F6);
    }
    Outcome = Machine.Resume();
  }
  return Outcome;
}

// The checks every run of every flow passes. The one run that goes back to the firmware is
// the one whose failing allocation is the registry head: nothing is left then.
void CheckEnd(SweepMachine &Box, const SweepFlow &Flow, sim::Outcome Outcome, const SweepRun &Run) {
  sim::Machine &Machine = Box.Machine;
  ASSERT_NE(Outcome, sim::Outcome::Stuck) << Machine.StuckReason();
  EXPECT_TRUE(Machine.Memory().Errors().empty()) << Machine.Memory().Errors().front();
  for (const std::string &Fault : Box.Server.Faults()) ADD_FAILURE() << "server: " << Fault;
  for (const std::string &Fault : sim::RamDiskFaults(Machine)) ADD_FAILURE() << "RAM disk: " << Fault;
  EXPECT_EQ(Box.Server.LiveChildren(), 0u);
  EXPECT_TRUE(sim::LiveImages(Machine).empty());
  EXPECT_TRUE(Machine.UnexpectedCalls().empty()) << Machine.UnexpectedCalls().front();
  if (Outcome == sim::Outcome::Returned) {
    EXPECT_EQ(Run.FailedSite, "UefiMain() ListheadFileData");
    EXPECT_EQ(Machine.ReturnedStatus(), EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(Machine.LiveAllocationsAtEnd().empty()) << DescribeLive(Machine.LiveAllocationsAtEnd());
    return;
  }
  ASSERT_EQ(Outcome, sim::Outcome::Reset) << "a run ends in the reset";
  EXPECT_EQ(Machine.LastReset()->Type, EfiResetCold);
  // F6 at the menu ends with status 0: the menu came back after the flow.
  const std::u16string Ending = Flow.EndsRun && Run.Selected ? u"Application terminated [" : u"Application terminated [0]\n";
  EXPECT_NE(Run.AfterSelection.find(Ending), std::u16string::npos) << "the menu came back, or the flow's own ending";
  std::vector<sim::AllocationRecord> Leaked = LeftOnPool(Machine.LiveAllocationsAtEnd()).Leaked();
  EXPECT_TRUE(Leaked.empty()) << "leaked: " << DescribeLive(Leaked);
}

// What fails in turn: how the Nth is armed on a fresh machine, and how many did fail.
struct SweptFailure {
  const char *What;  // "allocations", "event creations"
  std::function<void(sim::Machine &, uint64_t)> Arm;
  std::function<uint64_t(sim::Machine &)> Failed;
};

unsigned Sweep(const SweepFlow &Flow, const SweptFailure &Failure, const SweepCheck &Check) {
  unsigned Reached = 0;
  std::set<std::string> TracedSites;  // the allocations the debug log names, by function and variable
  const std::string Chosen = "DEBUG: UefiMain(): User selected bootoption = [" + std::to_string(Flow.Option) + "]\n";
  for (uint64_t Failing = 1;; Failing++) {
    SweepMachine Box(Flow.IsoSize);
    if (Flow.Prepare) Flow.Prepare(Box);
    Failure.Arm(Box.Machine, Failing);
    sim::Outcome Outcome = Flow.Image.empty() ? Box.Machine.Boot() : Box.Machine.BootImage(Flow.Image);
    // A run that ends before the menu waits (a menu without its data ends it) is read whole.
    size_t Selection = 0;
    if (Outcome == sim::Outcome::WaitingForKey) {
      Selection = Box.Machine.ConsoleTranscript().size();
      Flow.Select(Box);
      Box.Machine.Resume();
      Outcome = Leave(Box.Machine);
    }
    if (Failure.Failed(Box.Machine) == 0) {
      SCOPED_TRACE(Flow.Name + ": none of the " + Failure.What + " failed");
      if (Flow.Baseline) Flow.Baseline(Box);
      break;
    }
    Reached++;
    std::string Log = Box.Log();
    std::pair<std::string, bool> Site = FailedSite(Log);
    SweepRun Run{Failing, Site.first, Site.second, Log.find(Chosen) != std::string::npos,
                 Box.Machine.ConsoleTranscript().substr(Selection)};
    if (!Run.FailedSite.empty()) TracedSites.insert(Run.FailedSite);
    SCOPED_TRACE(Flow.Name + ": " + Failure.What + " " + std::to_string(Failing) +
                 (Run.FailedSite.empty() ? "" : " (" + Run.FailedSite + ")"));
    CheckEnd(Box, Flow, Outcome, Run);
    if (Check) Check(Box, Run);
    if (testing::Test::HasFailure()) break;
  }
  testing::Test::RecordProperty("traced_sites", static_cast<int>(TracedSites.size()));
  std::printf("%s reached by %s: %u, of %zu traced sites\n", Failure.What, Flow.Name.c_str(), Reached,
              TracedSites.size());
  return Reached;
}

}  // namespace

unsigned SweepAllocations(const SweepFlow &Flow, const SweepCheck &Check) {
  const SweptFailure Allocations = {
      "allocations", [](sim::Machine &M, uint64_t N) { M.Memory().FailNthAllocation(N); },
      [](sim::Machine &M) { return M.Memory().FailedCount(); }};
  unsigned Reached = Sweep(Flow, Allocations, Check);
  testing::Test::RecordProperty("allocations_reached", static_cast<int>(Reached));
  return Reached;
}

unsigned SweepEventCreations(const SweepFlow &Flow, const SweepCheck &Check) {
  const SweptFailure Creations = {
      "event creations", [](sim::Machine &M, uint64_t N) { M.Internals().Ev.FailNthCreate(N); },
      [](sim::Machine &M) { return M.Internals().Ev.FailedCreateCount(); }};
  unsigned Reached = Sweep(Flow, Creations, Check);
  testing::Test::RecordProperty("event_creations_reached", static_cast<int>(Reached));
  return Reached;
}

}  // namespace test

// The failure sweeps of one flow of the whole application: the application is booted afresh
// with pool allocation (or event creation) 1, 2, 3, ... failing, the flow driven by its keys,
// and every run checked, until a run no longer reaches the one that was to fail.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/sweep/SweepMachine.h"

namespace test {

struct SweepFlow {
  std::string Name;
  std::function<void(SweepMachine &)> Prepare;  // server and disk set-up before the boot
  std::function<void(SweepMachine &)> Select;   // the keys that start the flow at the menu
  // The option number the log names for the selection ("User selected bootoption = [N]").
  UINT32 Option = 0;
  // The flow ends the run itself (a key, then the reset) instead of going back to the menu.
  bool EndsRun = false;
  // The application image booted (empty: the build's own) and the size of the recovery image.
  std::string Image;
  size_t IsoSize = kSweepIsoSize;
  // Checks the last run, in which no allocation failed: that the flow did what it is for.
  std::function<void(SweepMachine &)> Baseline;
};

// One run of a flow, as the checks see it.
struct SweepRun {
  uint64_t Failing;          // the allocation (or event creation) that failed
  std::string FailedSite;    // "Function() Variable" of its "Allocate: ... 0" log line, or empty
  bool FirstOfItsSite;       // no allocation of that site came before it in the run
  bool Selected;             // the log shows the flow's option chosen
  std::u16string AfterSelection;  // what the console received from the selection on
};

using SweepCheck = std::function<void(SweepMachine &, const SweepRun &)>;

// Runs the sweep; Check sees every run after the common checks. Answers the number of
// allocations reached (the runs in which the failing allocation happened).
unsigned SweepAllocations(const SweepFlow &Flow, const SweepCheck &Check);

// The same sweep with the application's CreateEvent calls failing in turn (EFI_OUT_OF_RESOURCES)
// instead of its allocations; answers the number of event creations reached. SweepRun's
// Failing is then the creation that failed, and FailedSite is empty.
unsigned SweepEventCreations(const SweepFlow &Flow, const SweepCheck &Check);

}  // namespace test

// Which machine a firmware service call is for: services like AllocatePool have no This.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/MachineImpl.h"

namespace sim {

namespace {

std::mutex gMutex;
std::vector<Machine::Impl *> gMachines;
Machine::Impl *gAttached = nullptr;
thread_local Machine::Impl *tRunning = nullptr;

}  // namespace

void RegisterMachine(Machine::Impl *M) {
  std::lock_guard<std::mutex> Lock(gMutex);
  gMachines.push_back(M);
}

void UnregisterMachine(Machine::Impl *M) {
  std::lock_guard<std::mutex> Lock(gMutex);
  gMachines.erase(std::remove(gMachines.begin(), gMachines.end(), M), gMachines.end());
  // Drop the attachment too, or ActiveForPoll would go on returning a machine that is no longer
  // registered.
  if (gAttached == M) gAttached = nullptr;
}

void AttachMachine(Machine::Impl *M) {
  std::lock_guard<std::mutex> Lock(gMutex);
  gAttached = M;
}

void RunMachineOnThisThread(Machine::Impl *M) { tRunning = M; }

// The machine set for the calling thread wins, so code on an application thread reaches its own
// machine whichever one is attached. That pointer is thread_local and needs no lock; the shared
// state below does.
Machine::Impl &ActiveForPoll() {
  if (tRunning != nullptr) return *tRunning;
  std::lock_guard<std::mutex> Lock(gMutex);
  if (gAttached != nullptr) return *gAttached;
  // With nothing attached, one registered machine is unambiguous; none or two ends in the abort
  // below.
  if (gMachines.size() == 1) return *gMachines.front();
  std::fprintf(stderr, "sim: a firmware service was called with %s\n",
               gMachines.empty() ? "no machine" : "several machines and none attached");
  std::abort();
}

// Counts the call in ServiceCalls; ActiveForPoll picks the machine without counting.
Machine::Impl &Active() {
  Machine::Impl &M = ActiveForPoll();
  M.ServiceCalls++;
  return M;
}

}  // namespace sim

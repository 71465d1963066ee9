// What every fuzz target shares: a simulated machine attached to the application code (made
// afresh for each input where earlier inputs could leave state behind, or once for the
// process), debug logging off, and the checks that turn a broken promise into a crash that
// libFuzzer reports.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "base/DebugLog.h"
#include "sim/DevicePathText.h"
#include "sim/Machine.h"
#include "ui/BootMenu.h"

namespace fuzz {

// Stops the run with Why when Holds is false: a finding.
inline void Require(bool Holds, const char *Why) {
  if (!Holds) {
    std::fprintf(stderr, "fuzz finding: %s\n", Why);
    std::abort();
  }
}

// A fresh machine with an 80x25 console and the device path protocols, attached after
// BeforeAttach has installed what the application looks up when it is attached.
inline std::unique_ptr<sim::Machine> NewMachine(const std::function<void(sim::Machine &)> &BeforeAttach = {}) {
  auto Machine = std::make_unique<sim::Machine>();
  if (BeforeAttach) BeforeAttach(*Machine);
  Machine->Attach();
  Machine->Screen().SetModes({{80, 25}}, 0);
  sim::InstallDevicePathText(*Machine);
  CurrentScreenColumn = 80;
  CurrentScreenRow = 25;
  gDebugMode = FALSE;
  return Machine;
}

// The machine of targets whose inputs leave nothing behind, made on first use.
inline sim::Machine &SharedMachine() {
  static std::unique_ptr<sim::Machine> Machine = NewMachine();
  return *Machine;
}

// The pool holds what it held before the input and saw no misuse.
inline void RequirePoolAsBefore(sim::Machine &Machine, size_t LiveBefore) {
  Require(Machine.Memory().Live().size() == LiveBefore, "pool memory left allocated");
  Require(Machine.Memory().Errors().empty(), "pool misuse (a bad or double free)");
}

// Bytes as UCS-2 text (pairs, little-endian), terminated.
inline std::vector<CHAR16> Text16(const std::vector<uint8_t> &Bytes) {
  std::vector<CHAR16> Text;
  for (size_t At = 0; At + 1 < Bytes.size(); At += 2) Text.push_back(static_cast<CHAR16>(Bytes[At] | Bytes[At + 1] << 8));
  Text.push_back(0);
  return Text;
}

}  // namespace fuzz

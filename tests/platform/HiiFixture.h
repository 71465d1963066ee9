// A machine with an HII database, attached to the application code linked into the test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Memory.h"
#include "sim/Guid.h"
#include "sim/Hii.h"
#include "sim/Machine.h"

namespace hii_test {

class HiiMachine : public ::testing::Test {
 protected:
  HiiMachine() { M.Attach(); }

  // "PlatformLang" as the firmware keeps it: the ASCII text and its NUL.
  void SetPlatformLanguage(const std::string &Tag, bool Terminated = true) {
    std::vector<uint8_t> Bytes(Tag.begin(), Tag.end());
    if (Terminated) Bytes.push_back(0);
    M.SetVariable(u"PlatformLang", gEfiGlobalVariableGuid, Bytes);
  }

  sim::Machine M;
  sim::HiiDatabase &Hii = sim::InstallHii(M);
};

// The text of a pool string, which is freed; nullopt for NULL.
inline std::optional<std::u16string> Take(CHAR16 *String) {
  if (String == NULL) return std::nullopt;
  std::u16string Text(String);
  FreePool(String);
  return Text;
}

inline std::vector<void *> LiveAddresses(const sim::Pool &Memory) {
  std::vector<void *> Addresses;
  for (const sim::AllocationRecord &Record : Memory.Live()) Addresses.push_back(Record.Address);
  return Addresses;
}

// Runs Attempt with the first, the second, ... pool allocation failing until an attempt meets
// no failure. Each attempt (which releases what it got) leaves the pool as it found it.
template <typename ATTEMPT>
void ExpectNoLeakWhenAnyAllocationFails(sim::Pool &Memory, ATTEMPT Attempt) {
  for (uint64_t Failing = 1;; Failing++) {
    std::vector<void *> Before = LiveAddresses(Memory);
    uint64_t FailedBefore = Memory.FailedCount();
    Memory.FailNthAllocation(Failing);
    Attempt();
    Memory.FailNthAllocation(0);
    EXPECT_EQ(LiveAddresses(Memory), Before) << "allocation " << Failing << " failing";
    if (Memory.FailedCount() == FailedBefore) return;
  }
}

}  // namespace hii_test

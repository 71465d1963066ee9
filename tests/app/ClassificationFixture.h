// An attached machine with a log stick, for the tests of the machine classification: the
// flags start FALSE and no pool memory may be left when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/MachineMode.h"
#include "sim/Smbios.h"
#include "tests/base/LogFixture.h"

namespace test {

class ClassificationTest : public AttachedMachine {
 protected:
  void SetUp() override {
    AttachedMachine::SetUp();
    Stick = &AddLogStick(Machine);
    ClearFlags();
  }
  void TearDown() override {
    EXPECT_TRUE(Machine.Memory().Live().empty()) << DescribeLive(Machine.Memory().Live());
    AttachedMachine::TearDown();
  }

  static void ClearFlags() {
    MvxVDIMachineMode = FALSE;
    MvxFwUpdateMode = FALSE;
    MvxDeployWiFiMachineMode = FALSE;
  }
  std::string Log() const { return Stick->ReadFile(kLogFile); }
  // The log with the addresses of the "Allocate:" and "Free:" lines written as "#".
  std::string LogWithoutAddresses() const {
    static const std::regex Address("^((Allocate|Free): .*) [0-9a-f]+$", std::regex::multiline);
    return std::regex_replace(Log(), Address, "$1 #");
  }

  sim::Volume *Stick = nullptr;
};

// A sound table: the BIOS information with Version, one populated processor, the end.
inline sim::SmbiosTable TableWithBiosVersion(const std::string &Version) {
  sim::SmbiosTable Table;
  Table.AddBiosInformation(Version).AddProcessor(true).AddEndOfTable();
  return Table;
}

}  // namespace test

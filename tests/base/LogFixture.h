// A simulated machine attached to the application code linked into the test, with helpers to
// read what reached the log volume.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/DebugLog.h"
#include "base/LogFile.h"
#include "base/LogVolume.h"
#include "sim/Machine.h"

namespace test {

constexpr const char *kLogDirectory = "\\MorvexLog";
constexpr const char *kLogFile = "\\MorvexLog\\boot.log";

// A USB stick holding the log directory.
inline sim::Volume &AddLogStick(sim::Machine &Machine, const std::string &Name = "stick") {
  sim::Volume &Stick = Machine.AddUsbVolume(Name);
  Stick.AddDirectory(kLogDirectory);
  return Stick;
}

class AttachedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine.Attach();
    gDebugMode = TRUE;
    gLogOpenFailureShown = FALSE;
  }
  void TearDown() override {
    // The log file stays open between messages: closed while its machine is still there.
    CloseLogFile();
    EXPECT_TRUE(Machine.Memory().Errors().empty());
    gDebugMode = TRUE;
    gLogOpenFailureShown = FALSE;
  }

  sim::Machine Machine;
};

// A machine of its own for one case of a table, attached while it lives; the log file it
// leaves open is closed before it goes.
class LocalMachine : public sim::Machine {
 public:
  LocalMachine() { Attach(); }
  ~LocalMachine() { CloseLogFile(); }
};

// The live pool allocations, described for a failure message.
inline std::string DescribeLive(const std::vector<sim::AllocationRecord> &Live) {
  std::string Text;
  for (const sim::AllocationRecord &Record : Live) {
    Text += "#" + std::to_string(Record.Sequence) + " (" + std::to_string(Record.Size) + " bytes) ";
  }
  return Text;
}

}  // namespace test

// tools/read-log on a log that the application wrote on the simulator: two boots on one stick,
// the first with a recovery whose image connection drops after its first piece (resumed,
// verified, booted), a VDI download that is not served (404, Esc) and a firmware update that
// returns an error, the second ended at
// once with F6. The summary must tell both runs, the downloads with their sizes, retries and
// resumes and final status, the failure's code and message, and the allocations left at the
// first run's end, which are those the simulated pool still holds.
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/DevicePathBuilder.h"
#include "sim/ImageDevicePath.h"
#include "tests/boot/RecoveryMenuFixture.h"

namespace {

// The standard output of a command.
std::string Output(const std::string &Command) {
  std::string Text;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == NULL) return Text;
  char Buffer[4096];
  for (size_t Read; (Read = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Text.append(Buffer, Read);
  EXPECT_EQ(pclose(Pipe), 0) << Command;
  return Text;
}

// The lines of Summary from the one that begins with First up to the next that begins so.
std::string Part(const std::string &Summary, const std::string &First, const std::string &Next) {
  size_t Start = Summary.find("\n" + First);
  size_t End = Summary.find("\n" + Next, Start + 1);
  return Start == std::string::npos ? std::string() : Summary.substr(Start + 1, End - Start - 1);
}

class ReadLogTest : public test::RecoveryMenu {
 protected:
  // An image of three pieces, so that a connection can end after the first.
  ReadLogTest() : RecoveryMenu(3 * 1048576) {}

  void SetUp() override {
    RecoveryMenu::SetUp();
    sim::ImageOptions Returns;
    Returns.Name = "loader";
    sim::RegisterImage(Machine, Loader, Returns);
    Serve(u"VKR_WinPE_ARM64.ISO");
    sim::ImageOptions Fails;
    Fails.Name = "firmware update";
    Fails.Returns = EFI_ABORTED;
    sim::RegisterImage(Machine, Update, Fails);
    Server.AddFile(u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/fwupdate/efi_staging/arm/FwUpdateA.efi",
                   Update);
    // Started from a disk, as the boot manager of the real firmware does.
    sim::SetImageDevicePath(Machine, sim::DevicePathBuilder().PciRoot(0).Pci(1, 0).HardDrive(1).FilePath(
                                         u"\\EFI\\BOOT\\BOOTAA64.EFI").End());
  }
  void TearDown() override { sim::SetImageDevicePath(Machine, {}); }

  std::vector<uint8_t> Update = sim::MakeImageBytes("firmware update", 20000);
};

TEST_F(ReadLogTest, SummarisesTheRunsOfARealLog) {
  sim::HttpCall Broken;
  Broken.Failure = sim::HttpCallFailure{};
  sim::HttpExchange Cut;
  Cut.Responses = {sim::HttpCall{}, Broken};
  Server.Script(sim::HttpExchange{});  // the signature, as served
  Server.Script(Cut);                  // the image: the connection ends after its first piece

  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  Choose(test::kEntryRecoveryWired);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  Choose(test::kEntryVdi);  // not served
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  Machine.PressKey(SCAN_ESC);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  Choose(test::kEntryFirmwareUpdate);  // an application that fails
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  ASSERT_EQ(sim::StartedImages(Machine).size(), 2u);
  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  size_t LeftOnPool = Machine.LiveAllocationsAtEnd().size();
  size_t SecondRunLine = 1;
  for (char Character : Log()) SecondRunLine += Character == '\n';
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);

  std::string Path = ::testing::TempDir() + "read-log-boot.log";
  std::ofstream(Path, std::ios::binary) << Log();
  std::string Summary = Output(std::string(CLOUD_SOURCE_DIR "/tools/read-log ") + Path);
  std::remove(Path.c_str());

  std::string First = Part(Summary, "Run 1 at line 1,", "Run 2 ");
  std::string Second = Part(Summary, "Run 2 at line " + std::to_string(SecondRunLine) + ",", "Run 3 ");
  ASSERT_FALSE(First.empty()) << Summary;
  ASSERT_FALSE(Second.empty()) << Summary;
  EXPECT_EQ(Summary.find("\nRun 3 "), std::string::npos) << Summary;

  std::string Recovery = Part(First, "  line ", "  line ");
  EXPECT_NE(Recovery.find("selected option 1 (Cloud Rebuild Recovery, Ethernet only)"), std::string::npos) << First;
  EXPECT_NE(Recovery.find("VKR_WinPE_ARM64.ISO.RSIG: 256 bytes in under 1 s, 1 request; completed"),
            std::string::npos) << First;
  EXPECT_NE(Recovery.find("VKR_WinPE_ARM64.ISO: " + std::to_string(Iso.size()) + " bytes"), std::string::npos) << First;
  EXPECT_NE(Recovery.find(", 2 requests: 1 retry (1 automatic), 1 resume (from byte 1048576); completed"),
            std::string::npos) << First;
  EXPECT_NE(Recovery.find("request at line"), std::string::npos) << First;
  EXPECT_NE(Recovery.find("ended after 1048576 bytes: failure 4 \"Network Timeout Error.\""), std::string::npos)
      << First;
  for (const char *Step : {"signature verified", "RAM disk created", "loader started", "the loader returned"}) {
    EXPECT_NE(Recovery.find(Step), std::string::npos) << Step << "\n" << First;
  }
  EXPECT_EQ(Recovery.find("Failure:"), std::string::npos) << "the retried failure was not the outcome\n" << First;

  std::string Vdi = Part(First, "  line " , "  End:");
  Vdi = Vdi.substr(Vdi.find("selected option 2"));
  std::string Update = Vdi.substr(Vdi.find("selected option 4"));
  Vdi = Vdi.substr(0, Vdi.find("selected option 4"));
  EXPECT_NE(Vdi.find("vdi.efi: no bytes, 1 request; failed: failure 1 \"Download Failed.\""), std::string::npos)
      << First;
  EXPECT_NE(Vdi.find("Failure: 1 \"Download Failed.\""), std::string::npos) << First;
  EXPECT_NE(Update.find("FwUpdateA.efi: 20000 bytes in under 1 s, 1 request; completed"), std::string::npos) << First;
  EXPECT_NE(Update.find("application started"), std::string::npos) << First;
  EXPECT_NE(Update.find("Failure: 10 \"Unknown Error.\""), std::string::npos) << First;
  EXPECT_NE(First.find("End: F6 at line"), std::string::npos) << First;

  // What the pool holds at the reset, as the log's Allocate: and Free: lines tell it.
  std::string Left = LeftOnPool == 0 ? "; balanced" : "; " + std::to_string(LeftOnPool) + " left:";
  EXPECT_NE(First.find(Left), std::string::npos) << Left << "\n" << First;
  EXPECT_NE(First.find("UefiMain() ListheadFileData"), std::string::npos) << First;
  EXPECT_NE(First.find("Expected ERROR lines:\n"), std::string::npos) << First;
  EXPECT_NE(First.find("x the size query of the interface's address: every DHCP success"), std::string::npos)
      << First;

  EXPECT_NE(Second.find("selected option 7 (F6: end of the run)"), std::string::npos) << Second;
  EXPECT_NE(Second.find("Pool at the end:"), std::string::npos) << Second;
  // A run without a fault has only ERROR lines that every run has.
  EXPECT_EQ(Second.find("Other ERROR lines:"), std::string::npos) << Second;
}

}  // namespace

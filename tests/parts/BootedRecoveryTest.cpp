// The image built with CLOUD_TEST_CONNECTIONS_COUNT connections, booted whole: the wired
// recovery asks for the parts, shows their sum on the bar while one of them is slow, boots the
// verified image's loader, and leaves nothing behind but the registry head at the reset.
#include <string>
#include <vector>

#include "tests/boot/RecoveryMenuFixture.h"
#include "tests/download/DownloaderFixture.h"
#include "tests/parts/PartsFixture.h"

namespace {

using test::kConnections;
using test::PartFirst;
using test::PartLast;

class BootedRecoveryTest : public test::RecoveryMenu {
 protected:
  BootedRecoveryTest() : RecoveryMenu(test::kPartedIsoSize) {}

  std::vector<std::string> ImageRanges() const {
    std::vector<std::string> Ranges;
    for (const sim::HttpRequestRecord &Request : Server.Requests()) {
      if (Request.Url == test::kRecoveryMenuLocation + u"VKR_WinPE_ARM64.ISO") {
        Ranges.push_back(Request.Header("Range").value_or(""));
      }
    }
    return Ranges;
  }
};

TEST_F(BootedRecoveryTest, TheWiredRecoveryFetchesEveryPartShowsTheirSumAndBootsTheVerifiedImage) {
  sim::ImageOptions Returns;
  Returns.Name = "loader";
  sim::RegisterImage(Machine, Loader, Returns);
  Serve(u"VKR_WinPE_ARM64.ISO");
  // The last part pauses 3 s after its first piece, when every other part is whole.
  Server.Script(sim::HttpExchange{});  // the signature's
  sim::HttpExchange Slow;
  if (kConnections > 1) Slow.ForRangeEnd = PartLast(kConnections - 1);
  Slow.Responses = {sim::HttpCall{}, sim::HttpCall{sim::kWholeBuffer, sim::Seconds(3)}};
  Server.Script(Slow);
  const size_t Missing = PartLast(kConnections - 1) - PartFirst(kConnections - 1) + 1 - test::kMiB;
  const UINTN SumPercent = (test::kPartedIsoSize - Missing) * 100 / test::kPartedIsoSize;
  ASSERT_EQ(Machine.BootImage(CLOUD_CONNECTIONS_IMAGE_PATH), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  Choose(test::kEntryRecoveryWired);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();

  EXPECT_EQ(ImageRanges(), test::FirstRanges());
  // The percent of every part's bytes together is drawn when it is reached: with the last part
  // waiting, the others' bytes count.
  EXPECT_GE(Written(test::ProgressRow(SumPercent)), 1u) << SumPercent << " %";
  EXPECT_GE(Written(test::ProgressRow(100)), 1u);
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(sim::StartedImages(Machine)[0].Name, "loader");
  EXPECT_EQ(Logged("DEBUG: FileDownloader(): Content[" + std::to_string(test::kPartedIsoSize) + "] "), 1u);
  EXPECT_EQ(Logged("DEBUG: FileDownloader(): " + std::to_string(kConnections) + " parts of "),
            kConnections > 1 ? 1u : 0u);
  EXPECT_EQ(Logged("Finally, boot from iso contents\n"), 1u);
  ExpectFreshMenu();

  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  std::vector<sim::AllocationRecord> Live = Machine.LiveAllocationsAtEnd();
  ASSERT_EQ(Live.size(), 1u) << test::DescribeLive(Live);
  EXPECT_EQ(Live[0].Size, sizeof(DOWNLOAD_FILE_DATA)) << "the registry head alone";
  EXPECT_EQ(Server.LiveChildren(), 0u);
  EXPECT_TRUE(Server.Faults().empty());
}

}  // namespace

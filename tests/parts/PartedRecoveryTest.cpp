// The recovery image over CLOUD_TEST_CONNECTIONS_COUNT connections (1, 2 or 8): every part
// asked for with a range of its own, the bytes at their offsets in the one buffer, the bar
// showing the sum; a part cut short resumed from its own byte after a pause of its own; a
// server that ignores Range, refuses a range, answers 404 or 503, keeps failing, or sees F6;
// a resume from the failure screen continuing every part; a tampered byte failing the check.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "boot/IsoImageDownload.h"
#include "download/DownloadRegistry.h"
#include "download/HttpStatusText.h"
#include "download/RunningHash.h"
#include "tests/download/DownloaderFixture.h"
#include "tests/parts/PartsFixture.h"

namespace {

using test::kConnections;
using test::kPartedIsoSize;
using test::PartFirst;
using test::PartLast;
using test::RangeOf;

constexpr size_t kPiece = 65536;

class PartedRecoveryTest : public test::PartsMachine {
 protected:
  std::u16string HttpText(UINT32 Status) { return reinterpret_cast<const char16_t *>(GetHttpStatusText(Status)); }

  // The image's record downloaded by the recovery's fetch alone, checked and released.
  struct FETCHED {
    ISO_IMAGE_FETCH Fetch;
    std::vector<uint8_t> Bytes;
    UINTN Hashed;
    BOOLEAN Verified;
  };
  FETCHED FetchAlone() {
    ConfigureInterfaces();
    DOWNLOAD_FILE_DATA *Image = NULL;
    EFI_STATUS Status = EFI_SUCCESS;
    FETCHED Result{FetchIsoImage(test::kImageName, &Image, &FailureCode, &HttpStatus, &Status), {}, 0, TRUE};
    if (Image != NULL && Image->FileBuffer != NULL) {
      const uint8_t *Bytes = static_cast<const uint8_t *>(Image->FileBuffer);
      Result.Bytes.assign(Bytes, Bytes + Image->Downloaded);
      if (RunningHashPrefix(Image, &Result.Hashed) == NULL) Result.Hashed = 0;
      Result.Verified = Image->Verified;
    }
    ReleaseDownloadFileData(&gIsoImageFileOwner, Image);
    return Result;
  }

  // Every image request from the Index-th asks for the rest of one part, all of them
  // different: their ranges as "bytes=<first>-<last>" by part, from the part's own byte.
  void ExpectEveryPartContinuedFrom(size_t Index, size_t Pieces) {
    std::vector<std::string> Expected;
    if (kConnections == 1) {
      Expected.push_back("bytes=" + std::to_string(Pieces * kPiece) + "-");
    } else {
      for (size_t Part = 0; Part < kConnections; Part++) {
        Expected.push_back(RangeOf(PartFirst(Part) + Pieces * kPiece, PartLast(Part)));
      }
    }
    EXPECT_EQ(RangesFrom(Index), Expected);
  }
};

TEST_F(PartedRecoveryTest, TheWholeImageComesInOnePartPerConnectionAndIsBootedOnceVerified) {
  ServeParted();

  EXPECT_EQ(Run(), EFI_SUCCESS) << "the loader came back with success";

  EXPECT_EQ(ImageRanges(), test::FirstRanges());
  std::vector<EFI_HANDLE> Children;
  for (const sim::HttpRequestRecord &Request : RequestsFor(test::kImageUrl)) Children.push_back(Request.Child);
  std::sort(Children.begin(), Children.end());
  EXPECT_EQ(std::unique(Children.begin(), Children.end()) - Children.begin(), static_cast<long>(kConnections))
      << "a child of its own for each part";
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
  EXPECT_TRUE(WrittenInOrder({test::ProgressRow(0), test::ProgressRow(100)})) << "the bar of the sum";
  EXPECT_EQ(LoggedCount("DEBUG: FileDownloader(): Download Completed at "), 2u) << "the signature's and the image's";
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Content[" + std::to_string(kPartedIsoSize) + "] "));
  EXPECT_EQ(LoggedCount("DEBUG: FileDownloader(): Part "), kConnections == 1 ? 0u : 3 * kConnections - 2)
      << "each part's request, status and end; the first part's request and status are the download's own";
  std::vector<std::string> Frees = RecordFrees();
  bool PartsFreed = std::find(Frees.begin(), Frees.end(), "Free: RunISOBootSequence() IsoImageFile->Parts") != Frees.end();
  EXPECT_EQ(PartsFreed, kConnections > 1) << "the parts go with the record";
}

// The fetch alone: the buffer holds the file, the running hash covers all of it and the
// Verified mark is left to the check.
TEST_F(PartedRecoveryTest, TheStoredBytesAreTheFileAtTheirOffsetsAndTheRunningHashCoversThemAll) {
  ServeParted();

  FETCHED Fetched = FetchAlone();

  EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
  EXPECT_TRUE(Fetched.Bytes == Iso);
  EXPECT_EQ(Fetched.Hashed, kPartedIsoSize);
  EXPECT_FALSE(Fetched.Verified);
}

// The last part breaks after its first piece; it alone waits for its retry, then asks for
// its own rest, while the others went on.
TEST_F(PartedRecoveryTest, APartCutShortResumesFromItsOwnByteAfterAPauseOfItsOwn) {
  ServeParted();
  ScriptImageRequests({LastPartCut()});

  EXPECT_EQ(Run(), EFI_SUCCESS);

  std::vector<std::string> Expected = test::FirstRanges();
  size_t Resumed = PartFirst(kConnections - 1) + test::kMiB;
  Expected.push_back(kConnections == 1 ? "bytes=" + std::to_string(Resumed) + "-"
                                       : RangeOf(Resumed, PartLast(kConnections - 1)));
  EXPECT_EQ(ImageRanges(), Expected);
  std::vector<sim::HttpRequestRecord> Requests = RequestsFor(test::kImageUrl);
  EXPECT_GE(Requests.back().Time - Requests[Requests.size() - 2].Time, sim::Seconds(2)) << "the pause";
  if (kConnections == 1) {
    EXPECT_TRUE(Logged("DEBUG: RunISOBootSequence2(): EFI_ERROR auto-retry 5 remaining\n"));
  } else {
    EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Part " + std::to_string(kConnections - 1) +
                       ": auto-retry 5 remaining, from byte " + std::to_string(Resumed) + "\n"));
    EXPECT_FALSE(Logged("auto-retry 4 remaining")) << "one retry taken";
    EXPECT_FALSE(Logged("DEBUG: RunISOBootSequence2(): EFI_ERROR auto-retry")) << "the download never failed";
    EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Part 0: bytes 0-" + std::to_string(PartLast(0)) + " complete\n"));
  }
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u) << "verified and booted";
}

// A part answered with the whole file: every part is stopped and the file comes again over one
// connection from byte 0.
TEST_F(PartedRecoveryTest, AServerIgnoringAPartsRangeGetsTheFileAgainOverOneConnection) {
  ServeParted();
  sim::HttpExchange Ignored = ForLastPart();
  Ignored.HonourRange = false;
  ScriptImageRequests({Ignored});

  EXPECT_EQ(Run(), EFI_SUCCESS);

  std::vector<std::string> Expected = test::FirstRanges();
  if (kConnections > 1) Expected.push_back("bytes=0-");
  EXPECT_EQ(ImageRanges(), Expected);
  EXPECT_EQ(LoggedCount("DEBUG: FileDownloader(): Range ignored by the server, one connection from byte 0\n"),
            kConnections > 1 ? 1u : 0u);
  EXPECT_FALSE(Logged("auto-retry"));
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
}

// A refused range fails the download at once; the flow starts over from byte 0, the parts dropped.
TEST_F(PartedRecoveryTest, ARefusedRangeStartsTheWholeDownloadOverFromByteZero) {
  ServeParted();
  sim::HttpExchange Refused = ForLastPart();
  Refused.StatusCode = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  ScriptImageRequests({Refused});

  EXPECT_EQ(Run(), EFI_SUCCESS);

  std::vector<std::string> Expected = test::FirstRanges();
  for (const std::string &Range : test::FirstRanges()) Expected.push_back(Range);
  EXPECT_EQ(ImageRanges(), Expected);
  EXPECT_TRUE(Logged("DEBUG: RunISOBootSequence2(): NETWORK_HTTP_RANGE_ERROR auto-retry 5 remaining\n"));
  EXPECT_EQ(LoggedCount("Free: FileDownloader() DownloadFileData->Parts "), kConnections > 1 ? 1u : 0u)
      << "dropped with the buffer at the restart";
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
}

// A server that fails every request of a part: the five retries are the download's, whatever
// the number of parts, and the failure screen tells the status.
TEST_F(PartedRecoveryTest, AnErrorStatusOnEveryRequestOfAPartReachesTheFailureScreenAfterFiveRetries) {
  for (EFI_HTTP_STATUS_CODE Status : {HTTP_STATUS_404_NOT_FOUND, HTTP_STATUS_503_SERVICE_UNAVAILABLE}) {
    SCOPED_TRACE(Status);
    Server().Script(sim::HttpExchange{});  // the signature's
    ServeParted();
    sim::HttpExchange Failing = ForLastPart();
    Failing.StatusCode = Status;
    for (int Request = 0; Request < 6; Request++) Server().Script(Failing);
    size_t Before = ImageRanges().size();
    size_t Shown = Written(HttpText(Status));
    // Once the failure screen waits: a key queued now would be read by the download.
    Machine.PressKeyAt(Machine.Now() + sim::Seconds(600), SCAN_ESC);

    EXPECT_NE(Run(), EFI_SUCCESS);

    EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_DOWNLOAD_ERROR));
    EXPECT_EQ(HttpStatus, static_cast<UINT32>(Status));
    EXPECT_EQ(Written(HttpText(Status)), Shown + 1) << "on the failure screen";
    EXPECT_EQ(ImageRanges().size() - Before, (kConnections == 1 ? 1 : kConnections) + 5) << "five retries in all";
    EXPECT_EQ(Server().ScriptsLeft(), 0u);
    std::vector<sim::HttpRequestRecord> Requests = RequestsFor(test::kImageUrl);
    // One connection pauses 2 s before each retry; a part between 2 and 3 s (three ticks).
    EXPECT_LT(Requests.back().Time - Requests[Before].Time, sim::Seconds(16)) << "about the time one connection takes";
    EXPECT_TRUE(sim::StartedImages(Machine).empty());
  }
}

// F6 while the parts arrive stops every one of them at once, without a retry.
TEST_F(PartedRecoveryTest, F6StopsEveryPartAtOnce) {
  ServeParted();
  sim::HttpExchange Slow;
  Slow.Responses = {sim::HttpCall{kPiece}};
  Slow.DefaultCall.Size = kPiece;
  Slow.DefaultCall.Delay = sim::Milliseconds(400);
  ScriptImageRequests({Slow});
  for (size_t Part = 1; Part < kConnections; Part++) {
    Slow.ForRangeEnd = PartLast(Part);
    Server().Script(Slow);
  }
  Machine.PressKeyAt(Machine.Now() + sim::Seconds(3), SCAN_F6);
  Machine.PressKeyAt(Machine.Now() + sim::Seconds(600), SCAN_ESC);

  EXPECT_NE(Run(), EFI_SUCCESS);

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_USER_CANCELED_ERROR));
  EXPECT_EQ(ImageRanges(), test::FirstRanges()) << "no part asked for again";
  EXPECT_FALSE(Logged("auto-retry"));
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
}

// Every part stalls after a piece and times out until the retries are spent; R on the failure
// screen then continues every part from its own byte, and the running hash goes on.
TEST_F(PartedRecoveryTest, RetryFromTheFailureScreenContinuesEveryPartFromItsOwnByte) {
  ServeParted();
  sim::HttpExchange Stalled;
  Stalled.Responses = {sim::HttpCall{kPiece}};
  Stalled.DefaultCall.Delay = std::nullopt;
  // Six requests in all reach a stalled answer before the failure screen: spread evenly on
  // the parts, each takes as many.
  size_t Each = (6 + kConnections - 1) / kConnections;
  Server().Script(Stalled);
  for (size_t Part = 0; Part < kConnections; Part++) {
    for (size_t Request = Part == 0 ? 1 : 0; Request < Each; Request++) {
      Stalled.ForRangeEnd = kConnections == 1 ? std::nullopt : std::optional<uint64_t>(PartLast(Part));
      Server().Script(Stalled);
    }
  }
  Machine.PressKeyAt(Machine.Now() + sim::Seconds(600), SCAN_NULL, u'r');

  FETCHED Fetched = FetchAlone();

  EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
  EXPECT_EQ(Server().ScriptsLeft(), 0u);
  EXPECT_EQ(Written(u"Press [R] to retry, [Esc] to go back menu."), 1u);
  ExpectEveryPartContinuedFrom(Each * kConnections, Each);
  EXPECT_TRUE(Fetched.Bytes == Iso);
  EXPECT_EQ(Fetched.Hashed, kPartedIsoSize) << "the running hash kept over the resume";
  EXPECT_EQ(LoggedCount("Free: FileDownloader() DownloadFileData->RunningHash "), 0u);
}

TEST_F(PartedRecoveryTest, ATamperedByteInTheLastPartFailsTheCheck) {
  ServeParted();
  std::vector<uint8_t> Tampered = Iso;
  Tampered[PartFirst(kConnections - 1) + 100] ^= 0x01;
  Server().AddFile(test::kImageUrl, Tampered);

  Run();

  EXPECT_EQ(ImageRanges(), test::FirstRanges());
  EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), 0u) << "nothing registered";
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
}

}  // namespace

namespace {

// A part's answer that is not what it asked for, or that never comes, cuts that part short:
// it is asked for again from its own byte and the download ends whole.
TEST_F(PartedRecoveryTest, APartsAnswerIsCheckedAgainstItsRangeAndAFaultyOneIsAskedForAgain) {
  if (kConnections == 1) GTEST_SKIP() << "one connection asks for no part";
  const size_t Part = kConnections - 1;
  const std::string Asked = RangeOf(PartFirst(Part), PartLast(Part));
  const std::string Total = std::to_string(kPartedIsoSize);
  ServeParted();
  auto Answer = [&](const char *) {
    sim::HttpExchange Exchange;
    Exchange.ForRange = Asked;
    return Exchange;
  };
  struct Case {
    const char *What;
    sim::HttpExchange Exchange;
    const char *Logged;
  };
  std::vector<Case> Cases;
  sim::HttpExchange Shifted = Answer("shifted");
  Shifted.ContentRange = "bytes " + std::to_string(PartFirst(Part) + 1) + "-" + std::to_string(PartLast(Part)) + "/" + Total;
  Cases.push_back({"another range", Shifted, "is not the bytes asked for"});
  sim::HttpExchange OtherTotal = Answer("other total");
  OtherTotal.ContentRange =
      "bytes " + std::to_string(PartFirst(Part)) + "-" + std::to_string(PartLast(Part)) + "/" + std::to_string(kPartedIsoSize + 1);
  Cases.push_back({"another total", OtherTotal, "is not the bytes asked for"});
  sim::HttpExchange NoRange = Answer("no range");
  NoRange.ContentRange = "";
  Cases.push_back({"no Content-Range", NoRange, "is not the bytes asked for"});
  sim::HttpExchange Twice = Answer("twice");
  Twice.ExtraHeaders = {{"Content-Range", "bytes 0-1/" + Total}};
  Cases.push_back({"two Content-Range", Twice, "is not the bytes asked for"});
  sim::HttpExchange Longer = Answer("longer");
  Longer.ContentLength = sim::HttpExchange::Length::Given;
  Longer.ContentLengthText = std::to_string(PartLast(Part) - PartFirst(Part) + 2);
  Cases.push_back({"a Content-Length of another size", Longer, "is not the bytes asked for"});
  sim::HttpExchange Overlong = Answer("overlong");
  Overlong.HonourRange = true;
  // The part's own bytes and one more.
  Overlong.Body = std::string(Iso.begin() + PartFirst(Part), Iso.begin() + PartLast(Part) + 1) + "x";
  Overlong.ContentRange = "bytes " + std::to_string(PartFirst(Part)) + "-" + std::to_string(PartLast(Part)) + "/" + Total;
  Overlong.ContentLength = sim::HttpExchange::Length::Absent;
  Cases.push_back({"more bytes than the part", Overlong, "passes its last byte"});
  sim::HttpExchange Silent = Answer("silent");
  Silent.Responses = {sim::HttpCall{kPiece}};
  Silent.DefaultCall.Delay = std::nullopt;
  Cases.push_back({"a piece that never comes", Silent, "Poll TIMEOUT"});
  sim::HttpExchange Unsent = Answer("unsent");
  Unsent.RequestStatus = EFI_DEVICE_ERROR;
  Cases.push_back({"a request that cannot be sent", Unsent, "Making Http request Failed"});

  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Server().Script(C.Exchange);
    size_t Before = ImageRanges().size();
    size_t Logs = Log().size();

    FETCHED Fetched = FetchAlone();

    EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
    EXPECT_TRUE(Fetched.Bytes == Iso);

    std::vector<std::string> Ranges = RangesFrom(Before);
    ASSERT_EQ(Ranges.size(), kConnections + 1);
    EXPECT_EQ(Ranges.back().substr(Ranges.back().find('-')), "-" + std::to_string(PartLast(Part)))
        << "the part asked for again, to its own end";
    EXPECT_NE(Log().find(C.Logged, Logs), std::string::npos);
    EXPECT_NE(Log().find("DEBUG: FileDownloader(): Part " + std::to_string(Part) + ": auto-retry 5 remaining", Logs),
              std::string::npos);
  }
}

}  // namespace

namespace {

// Outside debug mode row 3 follows every part's bytes together: each part paced at 400 kB/s,
// the row gives the sum and N times the rate.
TEST_F(PartedRecoveryTest, TheStatusRowGivesTheSumOfThePartsAndTheirRateTogether) {
  ServeParted();
  gDebugMode = FALSE;
  sim::HttpExchange Paced;
  Paced.DefaultCall = sim::HttpCall{100000, sim::Milliseconds(250)};
  Server().Script(Paced);
  for (size_t Part = 1; Part < kConnections; Part++) {
    Paced.ForRangeEnd = PartLast(Part);
    Server().Script(Paced);
  }
  uint64_t Into = Machine.Now() % sim::Seconds(1);
  if (Into != 0) gBS->Stall((sim::Seconds(1) - Into) / 10);
  std::vector<std::u16string> Rows;
  uint64_t Start = Machine.Now();
  for (size_t Second = 0; Second < 3; Second++) {
    Machine.At(Start + sim::Seconds(Second) + sim::Milliseconds(400), [this, &Rows] {
      std::u16string Row = StatusRow(3);
      size_t First = Row.find_first_not_of(u' ');
      Rows.push_back(First == std::u16string::npos ? u"" : Row.substr(First, Row.find_last_not_of(u' ') - First + 1));
    });
  }

  FETCHED Fetched = FetchAlone();
  gDebugMode = TRUE;

  EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
  const std::u16string Rate = kConnections == 1 ? u"400 kB/s" : kConnections == 2 ? u"800 kB/s" : u"3.2 MB/s";
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_NE(Rows[2].find(u" of 8.4 MB, " + Rate), std::u16string::npos) << std::string(Rows[2].begin(), Rows[2].end());
}

}  // namespace

namespace {

// An image larger than the parts ask for at once goes in ranges one after another, in order,
// each part asking its connection for the next one, so that the running hash stays close behind the bytes
// stored: never more than the bytes asked for at once and a range behind (one connection: a
// piece behind), and all of it hashed when the last byte comes.
TEST_F(PartedRecoveryTest, ALargeImageGoesInRangesInOrderWithTheRunningHashCloseBehind) {
  const size_t Size = 4 * DOWNLOAD_PARTS_AHEAD_BYTES + 12345;
  const size_t Range = kConnections == 1 ? Size : DOWNLOAD_PARTS_AHEAD_BYTES / kConnections;
  ServeRecovery(Size);
  gDebugMode = FALSE;
  sim::HttpExchange Paced;
  Paced.DefaultCall = sim::HttpCall{256 * 1024, sim::Milliseconds(20)};
  for (size_t Request = 0; Request <= Size / DOWNLOAD_PART_MINIMUM_BYTES; Request++) Server().Script(Paced);
  size_t MostBehind = 0, Samples = 0;
  for (size_t Sample = 1; Sample <= 1000; Sample++) {
    Machine.At(Machine.Now() + Sample * sim::Milliseconds(10), [&MostBehind, &Samples] {
      DOWNLOAD_FILE_DATA *Image = FindDownloadFileData(&gIsoImageFileOwner, test::kImageName);
      UINTN Hashed = 0;
      if (Image != NULL && !Image->DownloadCompleted && RunningHashPrefix(Image, &Hashed) != NULL) {
        MostBehind = std::max(MostBehind, static_cast<size_t>(Image->Downloaded - Hashed));
        Samples++;
      }
    });
  }

  size_t ChildrenBefore = Server().ChildrenCreated();
  FETCHED Fetched = FetchAlone();
  gDebugMode = TRUE;

  EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
  EXPECT_TRUE(Fetched.Bytes == Iso);
  EXPECT_EQ(Fetched.Hashed, Size);
  // Each part asks its own connection for its next range; only the answer to "bytes=0-", which
  // runs on past the first range, is closed at the range's end.
  size_t Children = Server().ChildrenCreated() - ChildrenBefore;
  EXPECT_GE(Children, kConnections);
  EXPECT_LE(Children, kConnections == 1 ? 1 : kConnections + 1);
  EXPECT_GT(Samples, 10u) << "sampled during the download";
  EXPECT_LE(MostBehind, (kConnections == 1 ? 0 : DOWNLOAD_PARTS_AHEAD_BYTES + Range) + 256 * 1024);
  // "bytes=0-", then ranges that follow each other to the end, none longer than a range.
  std::vector<std::string> Ranges = ImageRanges();
  ASSERT_FALSE(Ranges.empty());
  EXPECT_EQ(Ranges[0], "bytes=0-");
  if (kConnections == 1) return;
  EXPECT_GT(Ranges.size(), kConnections + 1) << "ranges one after another";
  size_t Next = Range;
  for (size_t Index = 1; Index < Ranges.size(); Index++) {
    size_t First = 0, Last = 0;
    ASSERT_EQ(std::sscanf(Ranges[Index].c_str(), "bytes=%zu-%zu", &First, &Last), 2) << Ranges[Index];
    EXPECT_EQ(First, Next) << "request " << Index;
    EXPECT_LT(Last - First + 1, Index + 1 == Ranges.size() ? Range + DOWNLOAD_PART_MINIMUM_BYTES : Range + 1)
        << "request " << Index;
    Next = Last + 1;
  }
  EXPECT_EQ(Next, Size);
}

}  // namespace

namespace {

// The ranges of a file of Size bytes, as the parts take them one after another.
std::vector<DOWNLOAD_PART> RangesOfImage(size_t Size) {
  DOWNLOAD_PARTS Layout = {};
  LayOutDownloadRanges(&Layout, Size, kConnections);
  std::vector<DOWNLOAD_PART> Ranges;
  for (DOWNLOAD_PART Range = {}; TakeNextDownloadRange(&Layout, &Range);) Ranges.push_back(Range);
  return Ranges;
}

// A part asks its kept connection for its next range and that connection breaks (a server
// that closed it meanwhile): the range is asked for again on a new connection after the
// part's pause, from one of the retries, and the image still comes whole.
TEST_F(PartedRecoveryTest, ANextRangeWhoseKeptConnectionBreaksIsAskedForOnANewOne) {
  if (kConnections == 1) GTEST_SKIP() << "no ranges on one connection";
  const size_t Size = 2 * DOWNLOAD_PARTS_AHEAD_BYTES + 12345;
  ServeRecovery(Size);
  const DOWNLOAD_PART Later = RangesOfImage(Size).at(kConnections);
  // The first part, on the answer to "bytes=0-", comes slowly: another part, on a connection
  // of its own, takes the first later range.
  sim::HttpExchange SlowFirst;
  SlowFirst.DefaultCall = sim::HttpCall{65536, sim::Milliseconds(50)};
  Server().Script(SlowFirst);
  sim::HttpExchange Broke;
  Broke.ForRange = RangeOf(Later.First, Later.Last);
  Broke.Responses = {Broken()};
  Server().Script(Broke);

  size_t ChildrenBefore = Server().ChildrenCreated();
  FETCHED Fetched = FetchAlone();

  EXPECT_EQ(Fetched.Fetch, IsoImageWhole);
  EXPECT_TRUE(Fetched.Bytes == Iso);
  std::vector<std::string> Ranges = ImageRanges();
  EXPECT_EQ(std::count(Ranges.begin(), Ranges.end(), *Broke.ForRange), 2) << "asked for again";
  std::vector<sim::HttpRequestRecord> Requests = RequestsFor(test::kImageUrl);
  size_t First = std::find(Ranges.begin(), Ranges.end(), *Broke.ForRange) - Ranges.begin();
  ASSERT_LT(First, Requests.size());
  EXPECT_TRUE(std::any_of(Requests.begin(), Requests.begin() + First,
                          [&](const sim::HttpRequestRecord &Earlier) { return Earlier.Child == Requests[First].Child; }))
      << "first asked for on a connection kept from an earlier range";
  EXPECT_TRUE(Logged(": auto-retry 5 remaining, from byte " + std::to_string(Later.First) + "\n"));
  EXPECT_FALSE(Logged("auto-retry 4 remaining")) << "one retry taken";
  EXPECT_LE(Server().ChildrenCreated() - ChildrenBefore, kConnections + 2) << "one new connection for it";
}

}  // namespace


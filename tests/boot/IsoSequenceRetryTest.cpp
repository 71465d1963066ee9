// The retries of the cloud recovery's downloads: the image's automatic ones (at once from
// byte 0 after a refused range, after 2 s and resumed after other failures, none after F6),
// the failure screen with its R and Esc, the way back to the network after a driver failure or
// a time-out, and the signature downloaded again from byte 0 on R.
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "download/HttpStatusText.h"
#include "tests/boot/IsoSequenceFixture.h"

namespace {

constexpr const char *kRangeRetryLine = "DEBUG: RunISOBootSequence2(): NETWORK_HTTP_RANGE_ERROR auto-retry ";
constexpr const char *kErrorRetryLine = "DEBUG: RunISOBootSequence2(): EFI_ERROR auto-retry ";

// An exchange whose first piece arrives and whose next Response call fails at once with Status.
sim::HttpExchange CutAfterFirstPiece(EFI_STATUS Status = EFI_CONNECTION_FIN) {
  sim::HttpCall Broken;
  Broken.Failure = sim::HttpCallFailure{};
  Broken.Failure->Status = Status;
  sim::HttpExchange Cut;
  Cut.Responses = {sim::HttpCall{}, Broken};
  return Cut;
}

sim::HttpExchange RefusedRequest(EFI_STATUS Status) {
  sim::HttpExchange Refused;
  Refused.RequestStatus = Status;
  return Refused;
}

std::string RangeFrom(size_t Byte) { return "bytes=" + std::to_string(Byte) + "-"; }

class IsoSequenceRetryTest : public test::IsoSequenceMachine {
 protected:
  // The automatic retries the log tells of, in order.
  std::vector<std::string> RetryLines() const {
    std::vector<std::string> Found;
    for (const std::string &Line : test::Lines(Log())) {
      if (Line.rfind(kRangeRetryLine, 0) == 0 || Line.rfind(kErrorRetryLine, 0) == 0) Found.push_back(Line);
    }
    return Found;
  }
  // The virtual time between the image's requests Later - 1 and Later.
  uint64_t PauseBefore(size_t Later) {
    std::vector<sim::HttpRequestRecord> Requests = RequestsFor(test::kImageUrl);
    return Requests.at(Later).Time - Requests.at(Later - 1).Time;
  }
  std::u16string HttpText(UINT32 Status) { return reinterpret_cast<const char16_t *>(GetHttpStatusText(Status)); }
};

// R on the failure screen grants five more automatic retries.
TEST_F(IsoSequenceRetryTest, AServerRefusingEveryRangeGetsFiveImmediateRestartsFromByteZeroThenTheFailureScreen) {
  ServeRecovery();
  sim::HttpExchange Refused;
  Refused.StatusCode = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  ScriptImageRequests(std::vector<sim::HttpExchange>(12, Refused));
  Machine.PressKey(SCAN_NULL, u'r');
  Machine.PressKey(SCAN_ESC);

  EXPECT_EQ(Run(), EFI_HTTP_ERROR) << "the firmware fails the Response call of an error answer";

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_HTTP_RANGE_ERROR));
  EXPECT_EQ(ImageRanges(), std::vector<std::string>(12, "bytes=0-"));
  for (size_t Later : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}) EXPECT_LT(PauseBefore(Later), sim::Seconds(2)) << "no wait";
  std::vector<std::string> Expected;
  for (int Screen = 0; Screen < 2; Screen++) {
    for (int Left = 5; Left >= 1; Left--) Expected.push_back(kRangeRetryLine + std::to_string(Left) + " remaining");
  }
  EXPECT_EQ(RetryLines(), Expected);
  EXPECT_EQ(Written(HttpText(HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED)), 2u) << "once on each failure screen";
  EXPECT_EQ(StatusRow(3), test::CentredRow(u"Press [R] to retry, [Esc] to go back menu."));
  EXPECT_EQ(LoggedCount("DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for VKR_WinPE_ARM64.ISO\n"), 12u);
  EXPECT_EQ(LoggedCount("DEBUG: Download Failed at 10:"), 12u) << "with the firmware's time";
  EXPECT_EQ(Written(u"Initializing Network..."), 1u) << "R after a refused range asks the server again";
  EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), 0u);
}

// Both kinds of automatic retry draw on one count.
TEST_F(IsoSequenceRetryTest, ARefusedRangeAfterPartOfTheImageStartsItAgainFromByteZero) {
  ServeRecovery(test::kMiB + test::kMiB / 2);
  sim::HttpExchange Refused;
  Refused.StatusCode = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  ScriptImageRequests({CutAfterFirstPiece(), Refused});

  EXPECT_EQ(Run(), EFI_SUCCESS);

  EXPECT_EQ(ImageRanges(), (std::vector<std::string>{"bytes=0-", RangeFrom(test::kMiB), "bytes=0-"}));
  EXPECT_LT(PauseBefore(2), sim::Seconds(2));
  EXPECT_EQ(RetryLines(), (std::vector<std::string>{kErrorRetryLine + std::string("5 remaining"),
                                                    kRangeRetryLine + std::string("4 remaining")}));
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
}

TEST_F(IsoSequenceRetryTest, F6GoesStraightToTheFailureScreen) {
  ServeRecovery(3 * test::kMiB);
  Machine.PressKey(SCAN_F6);   // read after the first later piece
  Machine.PressKey(SCAN_ESC);  // at the failure screen

  EXPECT_EQ(Run(), EFI_ABORTED);

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_USER_CANCELED_ERROR));
  EXPECT_EQ(RequestsFor(test::kImageUrl).size(), 1u);
  EXPECT_TRUE(RetryLines().empty());
  EXPECT_TRUE(WrittenInOrder({u"In Progress..", u"Download canceled or failed, please check your network"}));
  EXPECT_EQ(Machine.PendingKeys(), 0u);
}

// An automatic retry after a failure that is neither a refused range nor F6: 2 s later,
// resumed when part of the image arrived.
TEST_F(IsoSequenceRetryTest, AFailedAttemptIsRetriedAfterTwoSecondsResumedWhenPartOfTheImageArrived) {
  struct Case {
    const char *What;
    sim::HttpExchange First;
    std::string SecondRange;
  } Cases[] = {
      {"a connection dropped after the first piece", CutAfterFirstPiece(), RangeFrom(test::kMiB)},
      {"a request that found no host", RefusedRequest(EFI_NOT_FOUND), "bytes=0-"},
  };
  ServeRecovery(test::kMiB + test::kMiB / 2);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    size_t Before = RequestsFor(test::kImageUrl).size();
    ScriptImageRequests({C.First});
    size_t RetriesBefore = RetryLines().size();

    EXPECT_EQ(Run(), EFI_SUCCESS);

    std::vector<std::string> Ranges = ImageRanges();
    ASSERT_EQ(Ranges.size(), Before + 2);
    EXPECT_EQ(Ranges[Before], "bytes=0-");
    EXPECT_EQ(Ranges[Before + 1], C.SecondRange);
    EXPECT_GE(PauseBefore(Before + 1), sim::Seconds(2));
    ASSERT_EQ(RetryLines().size(), RetriesBefore + 1);
    EXPECT_EQ(RetryLines().back(), kErrorRetryLine + std::string("5 remaining"));
    EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
    // The hand-over released the interfaces; the next operation brings them up again.
    gNicConfigured = FALSE;
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
  }
}

// R after a driver failure or a time-out goes back to the network; the signature is not
// fetched again and the image resumes from what it holds.
TEST_F(IsoSequenceRetryTest, AfterCodesFiveAndEightRGoesBackToTheNetworkAndTheImageResumes) {
  struct Case {
    const char *What;
    size_t ImageSize;
    std::vector<sim::HttpExchange> Attempts;  // the six before the failure screen
    std::string ResumedRange;
  } Cases[] = {
      {"code 5: the connection gone after a piece each time", 6 * test::kMiB + test::kMiB / 2,
       std::vector<sim::HttpExchange>(6, CutAfterFirstPiece(EFI_NOT_STARTED)), RangeFrom(6 * test::kMiB)},
      {"code 8: requests that time out after a first piece", test::kMiB + test::kMiB / 2,
       {CutAfterFirstPiece(), RefusedRequest(EFI_TIMEOUT), RefusedRequest(EFI_TIMEOUT), RefusedRequest(EFI_TIMEOUT),
        RefusedRequest(EFI_TIMEOUT), RefusedRequest(EFI_TIMEOUT)},
       RangeFrom(test::kMiB)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    ServeRecovery(C.ImageSize);
    size_t Before = RequestsFor(test::kImageUrl).size();
    size_t SignaturesBefore = RequestsFor(test::kSignatureUrl).size();
    size_t LoggedBefore = Log().size();
    size_t WrittenBefore = Written(u"Initializing Network...");
    ScriptImageRequests(C.Attempts);
    Machine.PressKey(SCAN_NULL, u'R');

    EXPECT_EQ(Run(), EFI_SUCCESS);

    std::vector<std::string> Ranges = ImageRanges();
    ASSERT_EQ(Ranges.size(), Before + 7);
    EXPECT_EQ(Ranges.back(), C.ResumedRange);
    EXPECT_EQ(RequestsFor(test::kSignatureUrl).size(), SignaturesBefore + 1) << "not downloaded again";
    EXPECT_EQ(Written(u"Initializing Network...") - WrittenBefore, 2u);
    std::string NewLog = Log().substr(LoggedBefore);
    auto Count = [&NewLog](const std::string &Line) {
      size_t Found = 0;
      for (size_t At = NewLog.find(Line); At != std::string::npos; At = NewLog.find(Line, At + 1)) Found++;
      return Found;
    };
    EXPECT_EQ(Count("\rISO Boot start ->\n"), 2u);
    EXPECT_EQ(Count("DEBUG: RunISOBootSequence2(): Download for [VKR_WinPE_ARM64.ISO.RSIG] already completed \n"), 1u);
    EXPECT_EQ(Count("DEBUG: RunISOBootSequence2(): Found DOWNLOAD_FILE_DATA already exists [VKR_WinPE_ARM64.ISO]\n"),
              1u);
    EXPECT_EQ(Count("Create DOWNLOAD_FILE_DATA for [VKR_WinPE_ARM64.ISO]"), 1u);
    EXPECT_EQ(Count("DEBUG: PrivateIfConfigResetAll()\n"), 1u);
    EXPECT_EQ(Count(kErrorRetryLine), 5u);
    EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR)) << "written by the second bring-up";
    EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
    gNicConfigured = FALSE;
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
  }
}

TEST_F(IsoSequenceRetryTest, RAfterAFailedSignatureDownloadFetchesItAgainFromByteZeroAtOnce) {
  ServeRecovery();
  sim::HttpExchange Missing;
  Missing.StatusCode = HTTP_STATUS_404_NOT_FOUND;
  Server().Script(Missing);
  Server().Script(Missing);
  Machine.PressKey(SCAN_NULL, u'r');
  Machine.PressKey(SCAN_NULL, u'r');

  EXPECT_EQ(Run(), EFI_SUCCESS);

  std::vector<sim::HttpRequestRecord> Signatures = RequestsFor(test::kSignatureUrl);
  ASSERT_EQ(Signatures.size(), 3u);
  for (const sim::HttpRequestRecord &Request : Signatures) EXPECT_EQ(Request.Header("Range"), "bytes=0-");
  EXPECT_LT(Signatures[2].Time - Signatures[1].Time, sim::Seconds(2)) << "no wait";
  EXPECT_EQ(Written(HttpText(HTTP_STATUS_404_NOT_FOUND)), 2u);
  EXPECT_EQ(Written(u"Initializing Network..."), 1u) << "no network step";
  EXPECT_EQ(LoggedCount("DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for VKR_WinPE_ARM64.ISO.RSIG\n"),
            2u);
  EXPECT_TRUE(RetryLines().empty());
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
}

TEST_F(IsoSequenceRetryTest, EscOnTheSignatureFailureScreenEndsWithTheDownloadersAnswer) {
  ServeRecovery();
  Server().RemoveFile(test::kSignatureUrl);
  Machine.PressKey(SCAN_ESC);

  EXPECT_EQ(Run(), EFI_HTTP_ERROR);

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_DOWNLOAD_ERROR));
  EXPECT_EQ(HttpStatus, static_cast<UINT32>(HTTP_STATUS_404_NOT_FOUND));
  EXPECT_TRUE(RequestsFor(test::kImageUrl).empty());
  EXPECT_FALSE(Logged("Download VKR_WinPE_ARM64.ISO and copy to created Ramdisk"));
  EXPECT_EQ(RecordFrees(), (std::vector<std::string>{"Free: RunISOBootSequence() SignatureFile"}))
      << "no buffer of a 404";
}

// Outside debug mode row 3 tells of each automatic retry and how many are left (the count of
// the log's lines), during the pause and into the next attempt until its body begins.
constexpr const char16_t *kLostRow = u"Connection lost or refused, retrying in 2 s (retries left: ";
constexpr const char16_t *kRefusedRow = u"Resume refused by the server, starting over (retries left: ";

std::u16string RetriesLeft(const char16_t *Row, int Left) { return Row + std::u16string(1, u'0' + Left) + u")"; }

// The bring-up takes a second, the signature a few milliseconds: the first pause is from 1 s to
// 3 s.
TEST_F(IsoSequenceRetryTest, RowThreeCountsTheAutomaticRetriesDownDuringThePauses) {
  gDebugMode = FALSE;
  ServeRecovery();
  ScriptImageRequests(std::vector<sim::HttpExchange>(6, RefusedRequest(EFI_ABORTED)));
  Machine.PressKey(SCAN_ESC);
  std::u16string DuringFirstPause;
  Machine.At(Machine.Now() + sim::Seconds(2), [&] { DuringFirstPause = StatusRow(3); });

  EXPECT_EQ(Run(), EFI_ABORTED);

  EXPECT_EQ(DuringFirstPause, test::CentredRow(RetriesLeft(kLostRow, 5)));
  EXPECT_TRUE(WrittenInOrder({RetriesLeft(kLostRow, 5), RetriesLeft(kLostRow, 4), RetriesLeft(kLostRow, 3),
                              RetriesLeft(kLostRow, 2), RetriesLeft(kLostRow, 1),
                              u"Press [R] to retry, [Esc] to go back menu."}));
  EXPECT_EQ(Written(u"(retries left: "), 5u);
}

// After a refused range the next attempt starts at once: its connection, request and first
// answer take their time with the notice on row 3, which goes once the body arrives.
TEST_F(IsoSequenceRetryTest, RowThreeTellsOfARefusedRangeUntilTheRestartedBodyArrives) {
  gDebugMode = FALSE;
  ServeRecovery();
  sim::HttpExchange Refused;
  Refused.StatusCode = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  sim::HttpExchange SlowAnswer;
  SlowAnswer.Responses = {sim::HttpCall{sim::kWholeBuffer, sim::Seconds(3)}};
  ScriptImageRequests({Refused, SlowAnswer});
  std::u16string WhileRestarting;
  Machine.At(Machine.Now() + sim::Seconds(2), [&] { WhileRestarting = StatusRow(3); });

  EXPECT_EQ(Run(), EFI_SUCCESS);

  EXPECT_EQ(WhileRestarting, test::CentredRow(RetriesLeft(kRefusedRow, 5)));
  EXPECT_EQ(StatusRow(3), std::u16string(64, u' '));
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
}

// Debug mode keeps the host on row 3 and the log as it was: the retries are its lines.
TEST_F(IsoSequenceRetryTest, DebugModeLeavesRowThreeToTheHost) {
  ServeRecovery(3 * test::kMiB);
  ScriptImageRequests({CutAfterFirstPiece()});
  std::u16string DuringPause;
  Machine.At(Machine.Now() + sim::Seconds(2), [&] { DuringPause = StatusRow(3); });

  EXPECT_EQ(Run(), EFI_SUCCESS);

  EXPECT_NE(DuringPause.find(CLOUD_DOWNLOAD_HOST_TEXT), std::u16string::npos) << "the failed attempt's host";
  EXPECT_EQ(Written(u"(retries left: "), 0u);
  EXPECT_EQ(RetryLines(), std::vector<std::string>{kErrorRetryLine + std::string("5 remaining")});
}

}  // namespace

// The HTTP downloader against the simulated web server, on the virtual clock: what it asks
// for, what it accepts, how it stores the pieces, resumes, times out and fails, and what it
// leaves behind.
#include <optional>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "platform/Firmware.h"
#include "tests/download/DownloaderFixture.h"

namespace {

using test::kUnwrittenCode;
using test::kUnwrittenStatus;
using test::PatternBytes;
using test::ProgressRow;

// The size of one full piece: the receive buffer takes this much per Response call, so the tests
// derive their call counts and stored lengths from it.
constexpr size_t kMiB = 1048576;

class FileDownloaderTest : public test::DownloaderMachine {};

TEST_F(FileDownloaderTest, AFileInTheFirstPieceNeedsNoLaterCall) {
  std::vector<uint8_t> File = PatternBytes(3000);
  Serve(File);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_TRUE(Record->DownloadCompleted);
  EXPECT_EQ(Record->ContentLength, 3000u);
  EXPECT_EQ(Received(), File);
  // The first Response call brings the headers together with up to 1 MiB of body, so 3000 bytes
  // are complete before the loop for later pieces has anything to fetch.
  EXPECT_EQ(Server().ResponseCalls(), 1u);
  // The sentinel must survive a success: the downloader writes a failure code when it fails, so a
  // caller has to look at the returned status first.
  EXPECT_EQ(FailureCode, kUnwrittenCode);
  EXPECT_EQ(HttpStatus, HTTP_STATUS_206_PARTIAL_CONTENT) << "the first piece's answer to bytes=0-";
  // RoundTrips counts the calls after the first one, hence 0 here and 2 for a file that takes
  // three calls.
  EXPECT_TRUE(Logged("RoundTrips[0]\n"));
  // Both times read the same because the virtual clock does not reach another second during this
  // download. The time is printed without zero padding.
  EXPECT_EQ(DialogRow(1), u"Download Started at 10:0:0. Press F6 to cancel.");
  EXPECT_EQ(DialogRow(2), u"Download Completed at 10:0:0");
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Returns witn Status = 0\n"));
}

TEST_F(FileDownloaderTest, ManyPiecesAreAppendedInOrderAndLeaveNoAnswerStatus) {
  // 2621440 bytes arrive as 1048576, 1048576 and 524288. The Index / 251 term in PatternBytes
  // makes the pieces differ: they begin with the bytes 1, 82 and 164. With Index * 7 alone the
  // pattern would repeat every 256 bytes, and swapped or repeated pieces would go unnoticed.
  std::vector<uint8_t> File = PatternBytes(2 * kMiB + kMiB / 2);
  Serve(File);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Received(), File);
  EXPECT_EQ(Server().ResponseCalls(), 3u) << "1 MiB pieces";
  EXPECT_EQ(HttpStatus, HTTP_STATUS_UNSUPPORTED_STATUS) << "later pieces carry no response data";
  EXPECT_TRUE(Logged("] RoundTrips[2]\n"));
}

TEST_F(FileDownloaderTest, AsksForTheWholeFileWithItsFourHeadersInOrder) {
  Serve(PatternBytes(10));
  ASSERT_EQ(Download(), EFI_SUCCESS);
  // An ASSERT rather than an EXPECT, because the next line takes element 0 and must not run on an
  // empty list.
  ASSERT_EQ(Server().Requests().size(), 1u);
  const sim::HttpRequestRecord &Request = Server().Requests()[0];
  EXPECT_EQ(Request.Url, test::kFileUrl);
  EXPECT_EQ(Request.Method, HttpMethodGet);
  std::vector<std::pair<std::string, std::string>> Headers;
  for (const sim::HttpHeaderLine &Line : Request.Headers) Headers.emplace_back(Line.Name, Line.Value);
  // Comparing the whole list pins the order and the number of headers as well as their text, so an
  // added header fails here too.
  EXPECT_EQ(Headers, (std::vector<std::pair<std::string, std::string>>{{"Host", "dl.example"},
                                                                         {"Range", "bytes=0-"},
                                                                         {"User-Agent", "UefiHttpBoot/1.0"},
                                                                         {"Connection", "keep-alive"}}));
  ASSERT_EQ(Server().Configures().size(), 2u) << "configured, then reset at the end";
  const sim::HttpConfigureRecord &Configure = Server().Configures()[0];
  EXPECT_EQ(Configure.Version, HttpVersion11);
  EXPECT_EQ(Configure.TimeOutMillisec, 5000u);
  EXPECT_TRUE(Configure.UseDefaultAddress);
  EXPECT_TRUE(Server().Configures()[1].Reset);
  // Header names and values are ASCII text in the log.
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Request header: Range: bytes=0-\n"));
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Response header: Content-Length: 10\n"));
}

// Each parameter is a status that a download from byte 0 must treat as a good answer, 202 and 100
// included.
class FileDownloaderAcceptsTest : public test::DownloaderMachine,
                                  public ::testing::WithParamInterface<EFI_HTTP_STATUS_CODE> {};

TEST_P(FileDownloaderAcceptsTest, AFreshDownloadTakesTheAnswerFromByteZero) {
  std::vector<uint8_t> File = PatternBytes(5000);
  Serve(File);
  sim::HttpExchange Answer;
  // Only the status is replaced; the body is still the served file, so a failure here can come
  // from nothing but the status.
  Answer.StatusCode = GetParam();
  Server().Script(Answer);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Received(), File);
  // The first answer's status is still readable because 5000 bytes fit in one piece. A later piece
  // would have overwritten it with HTTP_STATUS_UNSUPPORTED_STATUS.
  EXPECT_EQ(HttpStatus, static_cast<UINT32>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Statuses, FileDownloaderAcceptsTest,
                         ::testing::Values(HTTP_STATUS_200_OK, HTTP_STATUS_206_PARTIAL_CONTENT, HTTP_STATUS_202_ACCEPTED,
                                           HTTP_STATUS_100_CONTINUE));

// An answer status and the failure code the downloader must report for it.
struct RefusedAnswer {
  EFI_HTTP_STATUS_CODE Status;
  UINT32 Code;
};

class FileDownloaderRefusesTest : public test::DownloaderMachine,
                                  public ::testing::WithParamInterface<RefusedAnswer> {};

// Answers the driver hands over whole, error statuses too (this firmware's driver fails the
// call for those instead: FileDownloaderFailedAnswerTest).
TEST_P(FileDownloaderRefusesTest, OtherAnswersFailAndLeaveTheRecordAsItWas) {
  Serve(PatternBytes(5000));
  sim::HttpExchange Answer;
  Answer.StatusCode = GetParam().Status;
  Answer.ErrorStatusFailsResponse = false;
  Server().Script(Answer);
  // The Response call itself succeeds here, so the downloader has to supply the error:
  // EFI_ABORTED, whatever the HTTP status was.
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, GetParam().Code);
  EXPECT_EQ(HttpStatus, static_cast<UINT32>(GetParam().Status));
  // The status is judged before memory is taken for the file, so a refused first answer leaves the
  // new record without a buffer.
  EXPECT_EQ(Record->FileBuffer, nullptr);
  EXPECT_FALSE(Record->DownloadCompleted);
}

// 416 is the one status here with its own failure code, which lets a caller tell a bad range from
// the other refusals. A 302 is refused like the rest: the downloader does not follow redirects.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FileDownloaderRefusesTest,
    ::testing::Values(RefusedAnswer{HTTP_STATUS_204_NO_CONTENT, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_201_CREATED, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_205_RESET_CONTENT, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_302_FOUND, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_404_NOT_FOUND, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_500_INTERNAL_SERVER_ERROR, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_UNSUPPORTED_STATUS, NETWORK_DOWNLOAD_ERROR},
                      RefusedAnswer{HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, NETWORK_HTTP_RANGE_ERROR}));

// Like RefusedAnswer, but for a status that reaches the downloader through a failed Response call.
struct FailedAnswer {
  EFI_HTTP_STATUS_CODE Status;
  UINT32 Code;
};

class FileDownloaderFailedAnswerTest : public test::DownloaderMachine,
                                       public ::testing::WithParamInterface<FailedAnswer> {};

// How the firmware answers an error status: the first Response call fails with
// EFI_HTTP_ERROR, the status in the response data, the token signalled.
TEST_P(FileDownloaderFailedAnswerTest, AnErrorAnswerTheFirmwareFailsKeepsItsMeaning) {
  Serve(PatternBytes(100));
  sim::HttpExchange Refused;
  sim::HttpCall Failing;
  sim::HttpCallFailure Failure;
  Failure.Status = EFI_HTTP_ERROR;
  Failure.StatusCode = GetParam().Status;
  Failure.SignalToken = true;
  Failing.Failure = Failure;
  Refused.Responses = {Failing};
  Server().Script(Refused);
  // The driver's own status is passed on here, in contrast to the EFI_ABORTED given when the same
  // answer is handed over as a success.
  EXPECT_EQ(Download(), EFI_HTTP_ERROR);
  EXPECT_EQ(FailureCode, GetParam().Code);
  // The response data has to be read although the call failed; otherwise a 416 could not be told
  // from a 404.
  EXPECT_EQ(HttpStatus, static_cast<UINT32>(GetParam().Status));
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: Response() call failed. Signaled.\n"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, FileDownloaderFailedAnswerTest,
                         ::testing::Values(FailedAnswer{HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED,
                                                        NETWORK_HTTP_RANGE_ERROR},
                                           FailedAnswer{HTTP_STATUS_404_NOT_FOUND, NETWORK_DOWNLOAD_ERROR},
                                           FailedAnswer{HTTP_STATUS_500_INTERNAL_SERVER_ERROR, NETWORK_DOWNLOAD_ERROR}));

// The log line naming the status depends on gDebugMode, but the choice of the failure code must
// not. This repeats the 416 case with logging of that name turned off.
TEST_F(FileDownloaderTest, A416FailsTheSameOutsideDebugMode) {
  Serve(PatternBytes(100));
  sim::HttpExchange Answer;
  Answer.StatusCode = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  Answer.ErrorStatusFailsResponse = false;
  Server().Script(Answer);
  gDebugMode = FALSE;
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_HTTP_RANGE_ERROR);
  EXPECT_FALSE(Logged("416_REQUESTED"));
}

// A download cut after its first piece, then resumed.
class FileDownloaderResumeTest : public test::DownloaderMachine {
 protected:
  // 3145851 bytes, so a full download takes three whole pieces and a fourth of 123 bytes. After
  // the cut 1048576 are stored and 2097275 remain.
  std::vector<uint8_t> File = PatternBytes(3 * kMiB + 123);
};

TEST_F(FileDownloaderResumeTest, AResumeAsksFromTheBytesItHasAndAppendsThe206) {
  Serve(File);
  CutAfterFirstPiece();
  // Kept to show that the resume writes into the same allocation. The buffer was sized for the
  // whole file by the first answer, so the rest fits behind the partial data.
  VOID *Partial = Record->FileBuffer;
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  // The count of stored bytes is also the offset of the first missing one: bytes 0 to 1048575 are
  // there, so the request starts at 1048576.
  EXPECT_EQ(Server().Requests().back().Header("Range"), "bytes=1048576-");
  EXPECT_EQ(Record->FileBuffer, Partial) << "continued in place";
  EXPECT_EQ(Record->ContentLength, File.size()) << "not the remaining length of the 206";
  EXPECT_EQ(Received(), File);
  EXPECT_TRUE(Logged("DEBUG: Resume download remaining length [2097275]\n"));
}

TEST_F(FileDownloaderResumeTest, AnyWriteIntoTheBufferTakesItsVerifiedMarkAway) {
  Serve(File);
  for (BOOLEAN Resume : {TRUE, FALSE}) {
    SCOPED_TRACE(Resume ? "resumed" : "from byte 0");
    // In the second pass the record holds the completed file of the first one, and this download
    // from byte 0 replaces it before it is cut again.
    CutAfterFirstPiece();
    // Set after the cut, so that it can only be the download on the next line that clears it.
    Record->Verified = TRUE;
    ASSERT_EQ(Download(Resume), EFI_SUCCESS);
    EXPECT_FALSE(Record->Verified);
  }
}

TEST_F(FileDownloaderResumeTest, AServerIgnoringTheRangeRestartsFromByteZeroIntoAFreshBuffer) {
  Serve(File);
  CutAfterFirstPiece();
  sim::HttpExchange Whole;
  // The server answers with the whole file from byte 0 although the request asked for the tail.
  // Appending that body would store the first megabyte twice.
  Whole.HonourRange = false;
  Server().Script(Whole);
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  // The 200 that forced the restart is no longer visible: the file takes four pieces, and the
  // later ones overwrite the status.
  EXPECT_EQ(HttpStatus, HTTP_STATUS_UNSUPPORTED_STATUS);
  EXPECT_EQ(Received(), File);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Forced resume OFF\n"));
  // The partial buffer was freed: the fixture finds no other live pool memory.
}

// A resume or a restart answered with something other than the bytes that were asked for.
struct WrongAnswer {
  // Becomes the last part of the test's name, so it has to be unique in the list and made of
  // letters, digits or underscores.
  const char *Name;
  // Without a value the server picks the status itself.
  std::optional<EFI_HTTP_STATUS_CODE> Status;
  // False sends the body from byte 0 whatever the request asked for.
  bool HonourRange;
  std::optional<std::string> ContentRange;  // in place of the file's
};

class FileDownloaderWrongRangeTest : public FileDownloaderResumeTest,
                                     public ::testing::WithParamInterface<WrongAnswer> {};

// Whatever the answer holds, it is neither appended nor counted: the record is as the cut
// left it, and the next resume asks for the same bytes again.
TEST_P(FileDownloaderWrongRangeTest, IsRefusedAndLeavesThePartialFileAsItWas) {
  Serve(File);
  CutAfterFirstPiece();
  VOID *Partial = Record->FileBuffer;
  sim::HttpExchange Wrong;
  Wrong.StatusCode = GetParam().Status;
  Wrong.HonourRange = GetParam().HonourRange;
  Wrong.ContentRange = GetParam().ContentRange;
  Server().Script(Wrong);
  // The Response call succeeds, so this status comes from the downloader's own check of the range,
  // made before any byte is copied.
  EXPECT_EQ(Download(TRUE), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_DOWNLOAD_ERROR);
  EXPECT_FALSE(Record->DownloadCompleted);
  EXPECT_EQ(Record->FileBuffer, Partial);
  EXPECT_EQ(Record->ContentLength, File.size());
  // Received() takes its length from Record->Downloaded, so this comparison also shows that the
  // count did not move.
  EXPECT_EQ(Received(), std::vector<uint8_t>(File.begin(), File.begin() + kMiB));
  // Expected for the 200 case as well: there too the Content-Range is what gives the answer away.
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: Content-Range [")) << Log();

  // The script covered one exchange. This request gets the server's ordinary answer, which shows
  // that the refusal left a record that can still be resumed.
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  EXPECT_EQ(Server().Requests().back().Header("Range"), "bytes=1048576-");
  EXPECT_EQ(Received(), File);
}

// The right answer is bytes 1048576-3145850/3145851, the last index being one less than the size.
// StartsElsewhere begins 576 bytes too early, AnotherTotal belongs to a file one byte longer, and
// EndsEarly stops after one megabyte instead of 2097275 bytes. AnOkWithTheTail has the right
// range, but a 200 stands for the whole file, so its body would be stored at byte 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, FileDownloaderWrongRangeTest,
    ::testing::Values(
        WrongAnswer{"StartsAtZero", HTTP_STATUS_206_PARTIAL_CONTENT, false, "bytes 0-3145850/3145851"},
        WrongAnswer{"StartsElsewhere", std::nullopt, true, "bytes 1048000-3145850/3145851"},
        WrongAnswer{"AnotherTotal", std::nullopt, true, "bytes 1048576-3145850/3145852"},
        WrongAnswer{"UnknownTotal", std::nullopt, true, "bytes 1048576-3145850/*"},
        WrongAnswer{"EndsEarly", std::nullopt, true, "bytes 1048576-2097151/3145851"},
        WrongAnswer{"NotARange", std::nullopt, true, "bytes 1048576-"},
        WrongAnswer{"None", std::nullopt, true, ""},
        WrongAnswer{"AnOkWithTheTail", HTTP_STATUS_200_OK, true, std::nullopt}),
    [](const ::testing::TestParamInfo<WrongAnswer> &Info) { return std::string(Info.param.Name); });

TEST_F(FileDownloaderTest, A206FromByteZeroMustHoldTheWholeFile) {
  Serve(PatternBytes(5000));
  sim::HttpExchange Part;
  Part.Body = std::string(100, 'x');
  // The range agrees with the 100 bytes sent and starts where it should, but stops short of the
  // 5000 it names. The request was for everything from byte 0, so such a part must not pass for
  // the file.
  Part.ContentRange = "bytes 0-99/5000";
  Server().Script(Part);
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_DOWNLOAD_ERROR);
  EXPECT_FALSE(Record->DownloadCompleted);
  EXPECT_EQ(Record->Downloaded, 0u);
}

// A restart from byte 0 knows no length until its answer gives one: an answer without
// Content-Length (a chunked body, here of a larger file) fails however long the earlier
// download was, whether the restart was asked for or forced by a 200.
TEST_F(FileDownloaderResumeTest, ARestartWithoutContentLengthFailsInsteadOfCompletingShort) {
  for (BOOLEAN Resume : {TRUE, FALSE}) {
    SCOPED_TRACE(Resume ? "resumed, answered 200" : "asked from byte 0");
    Serve(File);
    CutAfterFirstPiece();
    sim::HttpExchange Chunked;
    Chunked.StatusCode = HTTP_STATUS_200_OK;
    Chunked.HonourRange = false;
    // Deliberately longer than the earlier file. If the old length of 3145851 were kept, the
    // download would reach it and report a complete file made of the wrong bytes.
    Chunked.Body = std::string(5 * kMiB, 'n');
    Chunked.ContentLength = sim::HttpExchange::Length::Absent;
    Server().Script(Chunked);
    // The exact status is left open; what callers depend on is the failure code and the emptied
    // record checked below.
    EXPECT_NE(Download(Resume), EFI_SUCCESS);
    EXPECT_EQ(FailureCode, NETWORK_DOWNLOAD_ERROR);
    EXPECT_FALSE(Record->DownloadCompleted);
    EXPECT_EQ(Record->Downloaded, 0u);
    EXPECT_EQ(Record->ContentLength, 0u) << "the earlier file's length is gone with it";
    EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: No Content-Length in an answer from byte 0\n"));
  }
}

// One way for the third Response call to break, with what the downloader must report, log and
// clean up for it.
struct LaterFailure {
  const char *Name;
  sim::HttpCallFailure Failure;
  UINT32 Code;
  bool ChildReset;  // Cancel and Configure(NULL) at the clean-up
  const char *Logs;
};

class FileDownloaderLaterFailureTest : public test::DownloaderMachine,
                                       public ::testing::WithParamInterface<LaterFailure> {};

TEST_P(FileDownloaderLaterFailureTest, KeepsWhatArrivedAndReportsTheWayItBroke) {
  std::vector<uint8_t> File = PatternBytes(3 * kMiB);
  Serve(File);
  sim::HttpExchange Cut;
  sim::HttpCall Broken;
  Broken.Failure = GetParam().Failure;
  // A default HttpCall delivers a full piece, so two megabytes are stored before the failure.
  Cut.Responses = {sim::HttpCall{}, sim::HttpCall{}, Broken};
  Server().Script(Cut);
  EXPECT_EQ(Download(), GetParam().Failure.Status);
  EXPECT_EQ(FailureCode, GetParam().Code);
  EXPECT_FALSE(Record->DownloadCompleted);
  EXPECT_EQ(Record->Downloaded, 2 * kMiB);
  // The bytes that arrived stay valid, which is what makes a later resume possible.
  EXPECT_EQ(Received(), std::vector<uint8_t>(File.begin(), File.begin() + 2 * kMiB));
  EXPECT_TRUE(Logged(GetParam().Logs)) << Log();
  // The last Configure call tells whether the clean-up reset the child: without a reset, the last
  // record is the one that set the child up, and its Reset is false.
  EXPECT_EQ(Server().Configures().back().Reset, GetParam().ChildReset);
  // The downloader does not open a second child to try again; retrying is left to its caller.
  EXPECT_EQ(Server().ChildrenCreated(), 1u);
}

// Builds a failure from its status and the state in which the call leaves the message; the other
// fields keep their defaults.
sim::HttpCallFailure Shaped(EFI_STATUS Status, sim::HttpFailureShape Shape) {
  sim::HttpCallFailure Failure;
  Failure.Status = Status;
  Failure.Shape = Shape;
  return Failure;
}

// ConnectionDropped and ChildGone leave the message in the same state and log the same condition,
// so the status alone separates them: a dropped connection counts as a timeout, a child that is
// not started as a driver error. In the latter case there is no configured child left to reset.
INSTANTIATE_TEST_SUITE_P(
    Ways, FileDownloaderLaterFailureTest,
    ::testing::Values(
        LaterFailure{"MessageGone", Shaped(EFI_ABORTED, sim::HttpFailureShape::MessageCleared), NETWORK_DOWNLOAD_ERROR,
                     true, "Condition 3 Detected"},
        LaterFailure{"ConnectionDropped", Shaped(EFI_CONNECTION_FIN, sim::HttpFailureShape::MessageKept),
                     NETWORK_TIMEOUT_ERROR, true, "Condition 4 Detected"},
        LaterFailure{"ChildGone", Shaped(EFI_NOT_STARTED, sim::HttpFailureShape::MessageKept), NETWORK_DRIVER_ERROR,
                     false, "Condition 4 Detected"},
        LaterFailure{"NothingReceived", Shaped(EFI_DEVICE_ERROR, sim::HttpFailureShape::BodyLengthZeroed),
                     NETWORK_DOWNLOAD_ERROR, true, "Http Response Failed. Status["}),
    [](const ::testing::TestParamInfo<LaterFailure> &Info) { return std::string(Info.param.Name); });

TEST_F(FileDownloaderTest, APieceWhoseTokenCompletesWithAnErrorIsNotStored) {
  Serve(PatternBytes(2 * kMiB));
  sim::HttpExchange Cut;
  sim::HttpCall Dropped;
  // The call itself succeeds and the error arrives in the completed token. The token's status
  // therefore has to be checked before the piece is copied and counted, or Downloaded would reach
  // 2 MiB.
  Dropped.TokenStatus = EFI_CONNECTION_RESET;
  Cut.Responses = {sim::HttpCall{}, Dropped};
  Server().Script(Cut);
  EXPECT_EQ(Download(), EFI_CONNECTION_RESET);
  EXPECT_EQ(Record->Downloaded, kMiB);
  EXPECT_FALSE(Record->DownloadCompleted);
}

// The status with which the Request call fails and the failure code it must become.
struct RequestRefusal {
  EFI_STATUS Status;
  UINT32 Code;
};

class FileDownloaderRequestTest : public test::DownloaderMachine,
                                  public ::testing::WithParamInterface<RequestRefusal> {};

TEST_P(FileDownloaderRequestTest, ARequestThatCannotBeSentFailsBeforeAnyAnswer) {
  Serve(PatternBytes(100));
  sim::HttpExchange Refused;
  Refused.RequestStatus = GetParam().Status;
  Server().Script(Refused);
  EXPECT_EQ(Download(), GetParam().Status);
  EXPECT_EQ(FailureCode, GetParam().Code);
  // No answer ever existed, so the HTTP status keeps its sentinel; a caller must not read it after
  // such a failure.
  EXPECT_EQ(HttpStatus, kUnwrittenStatus);
  EXPECT_EQ(Server().ResponseCalls(), 0u);
}

// An unknown host and a missing address mapping share one code. A timeout reported by the Request
// call has its own code, distinct from the NETWORK_TIMEOUT_ERROR given when the downloader's own
// wait runs out.
INSTANTIATE_TEST_SUITE_P(Statuses, FileDownloaderRequestTest,
                         ::testing::Values(RequestRefusal{EFI_NOT_FOUND, NETWORK_HOST_NOT_FOUND_ERROR},
                                           RequestRefusal{EFI_NO_MAPPING, NETWORK_HOST_NOT_FOUND_ERROR},
                                           RequestRefusal{EFI_TIMEOUT, NETWORK_REQUEST_TIMEOUT_ERROR},
                                           RequestRefusal{EFI_ABORTED, NETWORK_DOWNLOAD_ERROR}));

// The request's token event is the first the download creates, the response's the second.
TEST_F(FileDownloaderTest, ATokenEventThatCannotBeCreatedFailsTheDownloadWithItsOwnCode) {
  Serve(PatternBytes(100));
  for (uint64_t Failing : {1, 2}) {
    SCOPED_TRACE(Failing == 1 ? "request event" : "response event");
    // The server's counter runs on through both passes, so each pass compares with the value it
    // started from.
    size_t Calls = Server().ResponseCalls();
    Machine.Internals().Ev.FailNthCreate(Failing);
    EXPECT_EQ(Download(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Machine.Internals().Ev.FailedCreateCount(), Failing);
    EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
    // A Response without an event could not be waited for, so the download has to stop although
    // its request was already sent.
    EXPECT_EQ(Server().ResponseCalls(), Calls) << "no Response without its event";
    EXPECT_FALSE(Record->DownloadCompleted);
  }
  EXPECT_EQ(Server().Requests().size(), 1u) << "only the second attempt sent its request";
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: Event Creation Failed\n"));
  // 9 is EFI_OUT_OF_RESOURCES without its error bit.
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: CreateEvent Failed [9]\n"));
}

TEST_F(FileDownloaderTest, TheFirstAnswerMayTakeNineOfTheTenTicks) {
  std::vector<uint8_t> File = PatternBytes(100);
  Serve(File);
  sim::HttpExchange Slow;
  // With the ticks on whole seconds, 9.5 s falls after the ninth and before the tenth, the last
  // half second in which an answer is still in time.
  Slow.Responses = {sim::HttpCall{sim::kWholeBuffer, sim::Milliseconds(9500)}};
  Server().Script(Slow);
  // Without this the position of the ticks would depend on how much time the set-up used, and the
  // half-second margins here and in the next test would mean nothing.
  AlignToSecond();
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Received(), File);
}

TEST_F(FileDownloaderTest, AFirstAnswerAfterTheTenthTickIsCancelled) {
  Serve(PatternBytes(100));
  sim::HttpExchange Slow;
  // Half a second after the tenth tick at 10 s, so the wait has already given up when the answer
  // would come.
  Slow.Responses = {sim::HttpCall{sim::kWholeBuffer, sim::Milliseconds(10500)}};
  Server().Script(Slow);
  AlignToSecond();
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_EQ(HttpStatus, kUnwrittenStatus);
  ASSERT_FALSE(Server().Cancels().empty());
  // The first entry is the one that matters, since the clean-up may cancel once more.
  EXPECT_EQ(Server().Cancels()[0].Kind, sim::HttpTokenKind::Response);
  // The token must still have been outstanding: its buffers may only be released once the driver
  // has let go of it.
  EXPECT_TRUE(Server().Cancels()[0].WasPending);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: Response() timeout and canceled. Host Not Responding.\n"));
}

TEST_F(FileDownloaderTest, ARequestNeverSentIsCancelledAtTheTenthTick) {
  Serve(PatternBytes(100));
  sim::HttpExchange Stuck;
  // No delay value means that the request's token never completes, so the cancel is what ends the
  // wait.
  Stuck.RequestDelay = std::nullopt;
  Server().Script(Stuck);
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_TIMEOUT_ERROR);
  ASSERT_FALSE(Server().Cancels().empty());
  EXPECT_EQ(Server().Cancels()[0].Kind, sim::HttpTokenKind::Request);
}

TEST_F(FileDownloaderTest, ALaterPieceThatNeverComesTimesOut) {
  Serve(PatternBytes(2 * kMiB));
  sim::HttpExchange Stall;
  // The first piece arrives and the second never does, which exercises the separate wait of the
  // loop for later pieces.
  Stall.Responses = {sim::HttpCall{}, sim::HttpCall{sim::kWholeBuffer, std::nullopt}};
  Server().Script(Stall);
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_TIMEOUT_ERROR);
  // A timeout keeps what was stored, just like a broken connection, so the download can be resumed
  // from here.
  EXPECT_EQ(Record->Downloaded, kMiB);
  EXPECT_TRUE(Logged("ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled\n"));
}

TEST_F(FileDownloaderTest, F6IsReadOnceAPieceAndCancelsAtTheEndOfOne) {
  // Five pieces, so that the file is still unfinished when F6 is read after the third.
  Serve(PatternBytes(5 * kMiB));
  // Two other keys are queued ahead of F6. One key is taken per piece: x with the first, y with
  // the second, F6 with the third. Other keys are used up without effect.
  Machine.TypeText(u"xy");
  Machine.PressKey(SCAN_F6);
  EXPECT_EQ(Download(), EFI_ABORTED);
  EXPECT_EQ(FailureCode, NETWORK_USER_CANCELED_ERROR);
  EXPECT_EQ(Record->Downloaded, 3 * kMiB) << "the first piece and two later ones, each reading one key";
  EXPECT_EQ(Machine.PendingKeys(), 0u);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): User canceled. Status = "));
}

// A Content-Length header as the server sends it, and how the download must end.
struct LengthCase {
  const char *Name;
  sim::HttpExchange::Length Kind;
  const char *Text;
  EFI_STATUS Status;
  UINT32 Code;
};

class FileDownloaderLengthTest : public test::DownloaderMachine, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FileDownloaderLengthTest, NeverCopiesPastTheAnnouncedLength) {
  Serve(PatternBytes(100));
  sim::HttpExchange Answer;
  Answer.HonourRange = false;  // a 200, whose length no Content-Range contradicts
  Answer.ContentLength = GetParam().Kind;
  Answer.ContentLengthText = GetParam().Text;
  Server().Script(Answer);
  EXPECT_EQ(Download(), GetParam().Status);
  EXPECT_EQ(FailureCode, GetParam().Code);
  EXPECT_FALSE(Record->DownloadCompleted);
  // The rule that keeps the copy inside the buffer: the buffer is sized by the announced length,
  // so the stored count may never exceed it, whatever the body brings.
  EXPECT_LE(Record->Downloaded, Record->ContentLength);
}

// The first value is ten times 2 to the power of 64. Parsed with wrap-around it would become 0, so
// the overflow has to be reported as an error. In the other two cases the body of 100 bytes is
// longer than the announced 10, or than the 0 that stands for a missing header.
INSTANTIATE_TEST_SUITE_P(
    Headers, FileDownloaderLengthTest,
    ::testing::Values(LengthCase{"TooLargeToParse", sim::HttpExchange::Length::Given, "184467440737095516160",
                                 EFI_UNSUPPORTED, NETWORK_GENERIC_ERROR},
                      LengthCase{"SmallerThanTheBody", sim::HttpExchange::Length::Given, "10", EFI_BAD_BUFFER_SIZE,
                                 NETWORK_DOWNLOAD_ERROR},
                      LengthCase{"Absent", sim::HttpExchange::Length::Absent, "", EFI_BAD_BUFFER_SIZE,
                                 NETWORK_DOWNLOAD_ERROR}),
    [](const ::testing::TestParamInfo<LengthCase> &Info) { return std::string(Info.param.Name); });

TEST_F(FileDownloaderTest, TheUrlMayHaveNinetyNineCharactersButNotOneHundred) {
  // "https://dl.example/" is 19 characters, "vdi.efi" 7.
  std::u16string Base = u"https://dl.example/" + std::u16string(72, u'p') + u"/";
  ASSERT_EQ(Base.size() + 7, 99u);
  // The record now points into Base, which therefore must stay alive and unchanged until the
  // download returns.
  Record->DownloadUrl = Base.c_str();
  Serve(PatternBytes(10), Base + u"vdi.efi");
  EXPECT_EQ(Download(), EFI_SUCCESS);

  // One more character in the path gives 19 + 73 + 1 + 7 = 100.
  std::u16string Longer = u"https://dl.example/" + std::u16string(73, u'p') + u"/";
  DOWNLOAD_FILE_DATA *Second = NewRecord(u"vdi.efi", Longer.c_str());
  // Download() works on the fixture's Record. The first record stays in the registry's list, and
  // the tear-down releases it from there.
  Record = Second;
  EXPECT_EQ(Download(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
  // Still the one request of the first download: the URL is put together and its length checked
  // before anything is sent.
  EXPECT_EQ(Server().Requests().size(), 1u);
  EXPECT_TRUE(Logged("FQDN BootURL creation failed for Filename"));
}

TEST_F(FileDownloaderTest, WithoutAConfiguredInterfaceNothingIsOpened) {
  // The downloader finds its NIC through this mark, so clearing it leaves no handle to open HTTP
  // on.
  for (IFCONFIG_PRIVATE_DATA2 *Interface : Records()) Interface->IsConfigured = FALSE;
  EXPECT_EQ(Download(), EFI_DEVICE_ERROR);
  EXPECT_EQ(FailureCode, NETWORK_DRIVER_ERROR);
  EXPECT_EQ(Server().ChildrenCreated(), 0u);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: NicHandle is NULL\n"));
}

// The wireless NIC comes last in the list and has no HTTP stack, so a download through it
// fails at once.
TEST_F(FileDownloaderTest, TheWiredRecoveryNeverUsesAWirelessInterface) {
  sim::NicOptions Air = LeasedNic(u"wlan0", true);
  Air.HttpService = false;
  AddNic(Air);
  // The list made at set-up knows only the wired NIC, so it is rebuilt to take in the new one and
  // mark both configured.
  ConfigureInterfaces();
  ASSERT_EQ(Records().size(), 2u);
  Serve(PatternBytes(10));

  EXPECT_EQ(Download(), EFI_UNSUPPORTED) << "option 2 takes the last configured interface";
  EXPECT_EQ(FailureCode, NETWORK_DRIVER_ERROR);

  // The same list with the other boot option: success shows that the wireless entry was passed
  // over, since a download through it could not even start.
  gSelectedBootOption = 1;
  EXPECT_EQ(Download(), EFI_SUCCESS);
}

TEST_F(FileDownloaderTest, TheProgressRowFollowsThePieces) {
  Serve(PatternBytes(100));
  sim::HttpExchange Paced;
  // 50, 48 and 2 bytes of 100 arrive at one-second intervals, which makes the byte counts
  // percentages as well.
  Paced.Responses = {sim::HttpCall{50, sim::Seconds(1)}, sim::HttpCall{48, sim::Seconds(1)},
                     sim::HttpCall{2, sim::Seconds(1)}};
  Server().Script(Paced);
  std::vector<std::u16string> Rows;
  uint64_t Start = Machine.Now();
  // Samples at 0.5, 1.5 and 2.5 s, halfway between the arrivals, so that each sees a settled row:
  // 0, 50 and 98 percent. They are scheduled beforehand because Download() does not return until
  // the file is complete.
  for (uint64_t Half : {1, 3, 5}) {
    Machine.At(Start + Half * sim::Milliseconds(500), [this, &Rows] { Rows.push_back(DialogRow(2)); });
  }
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Rows, (std::vector<std::u16string>{ProgressRow(0), ProgressRow(50), ProgressRow(98)}));
  // The full bar cannot be sampled, since the completion text replaces it in the same row at once.
  // The order of the writes is checked instead.
  EXPECT_TRUE(WrittenInOrder({ProgressRow(98), ProgressRow(100), u"Download Completed at"}));
}

TEST_F(FileDownloaderTest, WithoutMemoryForTheFileTheRecordStaysEmpty) {
  Serve(PatternBytes(100));
  sim::HttpExchange Huge;
  // As a 200 the answer has no Content-Range to contradict the made-up length, so the download
  // gets as far as the allocation.
  Huge.HonourRange = false;
  Huge.ContentLength = sim::HttpExchange::Length::Given;
  // 2 to the power of 40, one tebibyte: it parses without overflow but is more than the machine
  // can allocate.
  Huge.ContentLengthText = "1099511627776";
  Server().Script(Huge);
  EXPECT_EQ(Download(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
  EXPECT_EQ(Record->FileBuffer, nullptr);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): ERROR: AllocateZeroPool for contents failed\n"));
}

}  // namespace

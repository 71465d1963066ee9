// The recovery image hashed while its pieces are stored: through a whole download, a resume
// and a restart from byte 0, the check after the last byte goes on from that hash, and gives
// the digest of exactly the bytes in the buffer; a tampered piece still fails; whatever breaks
// the prefix (a piece elsewhere, the buffer replaced, no memory for the hash) leaves the check
// to hash the buffer whole.
#include <optional>
#include <string>
#include <vector>

#include "boot/VerifiedImage.h"
#include "download/RunningHash.h"
#include "tests/boot/DevelopmentSigner.h"
#include "tests/boot/SignatureFixture.h"
#include "tests/download/DownloaderFixture.h"

namespace {

constexpr size_t kMiB = 1048576;
const std::string kAllocated = "Allocate: FileDownloader() DownloadFileData->RunningHash ";
const std::string kDropped = "Free: FileDownloader() DownloadFileData->RunningHash ";

class RunningHashTest : public test::DownloaderMachine {
 protected:
  void SetUp() override {
    DownloaderMachine::SetUp();
    if (!test::HaveDevelopmentKey()) {
      GTEST_SKIP() << "CLOUD_SIGNING_KEY names a key whose private half the tests do not have";
    }
    Record->HashWhileStoring = TRUE;
    Serve(File);
    SignatureBytes = test::SignWithDevelopmentKey(File);
    Signature.FileBuffer = SignatureBytes.data();
    Signature.ContentLength = SignatureBytes.size();
  }

  // How many bytes from byte 0 of the buffer the running hash covers; nullopt without one.
  std::optional<UINTN> Hashed() const {
    UINTN Length = 0;
    if (RunningHashPrefix(Record, &Length) == NULL) return std::nullopt;
    return Length;
  }

  // The check over the record; the log's digest must be that of the bytes in the buffer.
  EFI_STATUS Check() {
    size_t Before = Log().size();
    EFI_STATUS Status = VerifyImageRecord(&Signature, Record);
    std::vector<std::string> Lines = test::Lines(Log().substr(Before));
    test::Bytes Expected = test::Sha256Of(Received());
    std::string Rows;
    for (size_t Index = 0; Index < Expected.size(); Index++) {
      char Cell[4];
      std::snprintf(Cell, sizeof Cell, " %02x", Expected[Index]);
      Rows += Cell;
      if (Index % 16 == 15) Rows += "\n";
    }
    // After the sizes, the context and the title.
    EXPECT_TRUE(Lines.size() > 4 && Lines[3] + "\n" + Lines[4] + "\n" == Rows) << Log().substr(Before);
    return Status;
  }

  std::vector<uint8_t> File = test::PatternBytes(3 * kMiB + 123);
  std::vector<uint8_t> SignatureBytes;
  DOWNLOAD_FILE_DATA Signature{};
};

TEST_F(RunningHashTest, AWholeDownloadIsHashedAsItIsStoredAndVerifiesFromThatHash) {
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Hashed(), File.size());
  EXPECT_EQ(LoggedCount(kAllocated), 1u);
  EXPECT_EQ(Check(), EFI_SUCCESS);
  EXPECT_TRUE(Record->Verified);
  EXPECT_EQ(Hashed(), File.size()) << "the check leaves the hash as it was";
}

TEST_F(RunningHashTest, AResumeContinuesTheHashAndARestartFromByteZeroStartsItAgain) {
  CutAfterFirstPiece();
  EXPECT_EQ(Hashed(), kMiB);
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  EXPECT_EQ(Hashed(), File.size());
  EXPECT_EQ(LoggedCount(kAllocated), 1u) << "one hash through both attempts";
  EXPECT_EQ(Check(), EFI_SUCCESS);

  // The same record again, cut, then answered 200 with the whole file by a server that
  // ignores the range.
  CutAfterFirstPiece();
  sim::HttpExchange Whole;
  Whole.HonourRange = false;
  Server().Script(Whole);
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  EXPECT_TRUE(Logged("DEBUG: FileDownloader(): Forced resume OFF\n"));
  EXPECT_EQ(Hashed(), File.size());
  EXPECT_EQ(LoggedCount(kAllocated), 3u) << "the cut attempt's and the restart's";
  EXPECT_EQ(LoggedCount(kDropped), 2u) << "each freed with the buffer it was for";
  EXPECT_EQ(Check(), EFI_SUCCESS);
  EXPECT_TRUE(Record->Verified);
}

TEST_F(RunningHashTest, ATamperedPieceIsHashedAsItArrivedAndFailsTheCheck) {
  CutAfterFirstPiece();
  std::string Tail(File.begin() + kMiB, File.end());
  Tail[kMiB + 5] ^= 0x01;
  sim::HttpExchange Tampered;
  Tampered.Body = Tail;
  Tampered.ContentRange = "bytes 1048576-3145850/3145851";
  Server().Script(Tampered);
  ASSERT_EQ(Download(TRUE), EFI_SUCCESS);
  EXPECT_EQ(Hashed(), File.size());
  EXPECT_EQ(Check(), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(Record->Verified);
}

// Once the prefix is broken the check does not trust it: with the buffer replaced by one with
// other bytes it fails, and with a piece stored out of order the hash is gone.
TEST_F(RunningHashTest, WhatBreaksThePrefixLeavesTheCheckToHashTheBufferWhole) {
  ASSERT_EQ(Download(), EFI_SUCCESS);
  std::vector<uint8_t> Altered = File;
  Altered[17] ^= 0x80;
  VOID *Downloaded = Record->FileBuffer;
  Record->FileBuffer = Altered.data();
  EXPECT_EQ(Hashed(), std::nullopt);
  EXPECT_EQ(Check(), EFI_SECURITY_VIOLATION) << "the other bytes were hashed";
  Record->FileBuffer = Downloaded;
  EXPECT_EQ(Check(), EFI_SUCCESS);
  EXPECT_TRUE(Record->Verified);

  ExtendRunningHash(Record, 0, 10);  // bytes stored again at the start
  EXPECT_EQ(Hashed(), std::nullopt);
  EXPECT_EQ(LoggedCount(kDropped), 1u);
  EXPECT_EQ(Check(), EFI_SUCCESS);
}

// Without memory for the hash the download goes on, and the check hashes the buffer whole.
TEST_F(RunningHashTest, WithoutMemoryForTheHashTheDownloadCompletesAndTheCheckHashesTheBuffer) {
  gDebugMode = FALSE;  // the log's own allocations would be counted too
  for (uint64_t Failing = 1;; Failing++) {
    ASSERT_LT(Failing, 100u) << "no allocation of the hash";
    SCOPED_TRACE("allocation " + std::to_string(Failing));
    uint64_t FailedBefore = Machine.Memory().FailedCount();
    Machine.Memory().FailNthAllocation(Failing);
    EFI_STATUS Status = Download();
    Machine.Memory().FailNthAllocation(0);
    // Other allocations whose failure the download does without (a retried one) keep the hash.
    if (Status != EFI_SUCCESS || Machine.Memory().FailedCount() == FailedBefore || Hashed().has_value()) {
      ASSERT_NE(Machine.Memory().FailedCount(), FailedBefore) << "every allocation of the download is past";
      ReleaseRecords();
      Record = NewRecord(u"vdi.efi", test::kDownloadUrl);
      Record->HashWhileStoring = TRUE;
      continue;
    }
    EXPECT_EQ(Received(), File);
    gDebugMode = TRUE;
    EXPECT_EQ(Check(), EFI_SUCCESS);
    EXPECT_TRUE(Record->Verified);
    break;
  }
}

TEST_F(RunningHashTest, ARecordThatDidNotAskForItGetsNoHash) {
  Record->HashWhileStoring = FALSE;
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Hashed(), std::nullopt);
  EXPECT_EQ(LoggedCount(kAllocated), 0u);
  EXPECT_EQ(Check(), EFI_SUCCESS);
}

}  // namespace

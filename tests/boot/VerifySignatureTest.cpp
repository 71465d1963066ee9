// The signature check of recovery images against the built-in development key: valid
// signatures, the ways a signature fails, the empty image, and the failures of memory and of
// libcrypto, each with its exact trace and with both contexts released.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "SigningKey.h"
#include "boot/VerifiedImage.h"
#include "platform/kit/Crypto.h"
#include "tests/boot/SignatureFixture.h"

namespace {

using test::Bytes;

const std::string kVerifyFailed = "DEBUG: VerifySignature(): ERROR: RsaPkcs1Verify Failed\n";

std::string Header(uint64_t SignatureSize, uint64_t InputFileSize) {
  // The sizes print with %d: their low 32 bits, signed.
  return "DEBUG: VerifySignature(): SignatureSize[" +
         std::to_string(static_cast<int32_t>(static_cast<uint32_t>(SignatureSize))) + "] InputFileSize[" +
         std::to_string(static_cast<int32_t>(static_cast<uint32_t>(InputFileSize))) + "]\n";
}

std::string DigestDump(const Bytes &Digest) {
  std::string Text = "DEBUG: VerifySignature(): Input File Digest:\n";
  for (size_t Row = 0; Row < Digest.size(); Row += 16) {
    for (size_t Column = Row; Column < Row + 16; Column++) {
      char Cell[4];
      std::snprintf(Cell, sizeof(Cell), " %02x", Digest[Column]);
      Text += Cell;
    }
    Text += "\n";
  }
  return Text + "\n";
}

class VerifySignatureTest : public test::SignatureMachine {
 protected:
  // What the log gained since Mark().
  void Mark() { LogMark = Log().size(); }
  std::string Written() const { return Log().substr(LogMark); }

  // The address of the last HashContext in the log, as its "Allocate: " line shows it.
  std::string HashContextAddress() const {
    std::smatch Match;
    std::string Text = Written();
    EXPECT_TRUE(std::regex_search(Text, Match, std::regex("Allocate: VerifySignature\\(\\) HashContext ([0-9a-f]+)\n")))
        << Text;
    return Match.size() > 1 ? Match[1].str() : "";
  }

  // The whole trace of a check that got as far as hashing Image; Ending comes after the
  // digest (or in its place when the hash failed), before the free.
  std::string HashedTrace(uint64_t SignatureSize, const Bytes &Image, const std::string &Ending,
                          bool Hashed = true) const {
    std::string Address = HashContextAddress();
    return Header(SignatureSize, Image.size()) + "Allocate: VerifySignature() HashContext " + Address + "\n" +
           (Hashed ? DigestDump(test::Sha256Of(Image)) : "") + Ending + "Free: VerifySignature() HashContext " +
           Address + "\n";
  }

  size_t LogMark = 0;
};

TEST_F(VerifySignatureTest, ASignatureOverTheWholeImageVerifiesAndLeavesBothBuffersAsTheyWere) {
  Bytes Image = test::SampleImage(64 * 1024 + 3);
  Bytes Signature = Sign(Image);
  Bytes ImageBefore = Image, SignatureBefore = Signature;

  Mark();
  EXPECT_EQ(Verify(Signature, Image), EFI_SUCCESS);
  EXPECT_EQ(Written(), HashedTrace(256, Image, ""));
  EXPECT_NE(HashContextAddress(), "0");
  EXPECT_EQ(Image, ImageBefore);
  EXPECT_EQ(Signature, SignatureBefore);
}

// The mark that lets an image be registered: set by a passing check over the record's
// ContentLength bytes alone, taken away by a failing one.
TEST_F(VerifySignatureTest, OnlyAPassingCheckMarksTheImageRecordVerified) {
  Bytes Image = test::SampleImage(3000);
  Bytes Good = Sign(Image);
  Bytes Other = Sign(test::SampleImage(3000, 2));
  DOWNLOAD_FILE_DATA Signature{};
  DOWNLOAD_FILE_DATA Record{};
  Record.FileBuffer = Image.data();
  Record.ContentLength = Record.Downloaded = Image.size();
  Record.DownloadCompleted = TRUE;
  Signature.ContentLength = 256;

  Signature.FileBuffer = Other.data();
  EXPECT_EQ(VerifyImageRecord(&Signature, &Record), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(Record.Verified);
  Signature.FileBuffer = Good.data();
  EXPECT_EQ(VerifyImageRecord(&Signature, &Record), EFI_SUCCESS);
  EXPECT_TRUE(Record.Verified);
  Signature.FileBuffer = Other.data();
  EXPECT_EQ(VerifyImageRecord(&Signature, &Record), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(Record.Verified) << "a failing check takes the mark away";
  Record.DownloadCompleted = FALSE;
  Signature.FileBuffer = Good.data();
  EXPECT_EQ(VerifyImageRecord(&Signature, &Record), EFI_SECURITY_VIOLATION) << "only a whole image is checked";
  EXPECT_FALSE(Record.Verified);
}

// A check that goes on from the hash of the image's first bytes, made while they were stored:
// the trace is the same, the digest that of the whole image, and the state given is used as it
// is (a state of other bytes fails) and left unchanged; one longer than the image is ignored.
TEST_F(VerifySignatureTest, AHashedPrefixIsContinuedOverTheRestOfTheImage) {
  Bytes Image = test::SampleImage(5000);
  Bytes Signature = Sign(Image);
  Bytes Other = test::SampleImage(5000, 3);
  struct Case {
    const char *What;
    const Bytes &PrefixOf;
    size_t Length;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {"no byte", Image, 0, EFI_SUCCESS},          {"one byte", Image, 1, EFI_SUCCESS},
      {"one block", Image, 64, EFI_SUCCESS},       {"all but one byte", Image, 4999, EFI_SUCCESS},
      {"the whole image", Image, 5000, EFI_SUCCESS}, {"other bytes", Other, 4096, EFI_SECURITY_VIOLATION},
      {"longer than the image", Other, 5001, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<UINT8> Prefix(Sha256GetContextSize());
    Bytes Longer = C.PrefixOf;
    Longer.resize(C.Length);
    ASSERT_TRUE(Sha256Init(Prefix.data()) && Sha256Update(Prefix.data(), Longer.data(), C.Length));
    std::vector<UINT8> PrefixBefore = Prefix;
    Mark();
    EXPECT_EQ(VerifySignature(Signature.data(), Signature.size(), Image.data(), Image.size(), Prefix.data(), C.Length),
              C.Expected);
    EXPECT_EQ(Prefix, PrefixBefore);
    if (C.Expected == EFI_SUCCESS) EXPECT_EQ(Written(), HashedTrace(256, Image, ""));
  }
}

TEST_F(VerifySignatureTest, EverySignatureThatIsNotPkcs1Sha256OverThisImageIsASecurityViolation) {
  Bytes Image = test::SampleImage(4096);
  Bytes Good = Sign(Image);
  Bytes FlippedImage = Image;
  FlippedImage[1234] ^= 0x10;
  Bytes FlippedSignature = Good;
  FlippedSignature[200] ^= 0x01;
  Bytes Long = Good;
  Long.push_back(0);
  Bytes LeadingZero = Good;
  LeadingZero.insert(LeadingZero.begin(), 0);  // the same number, one byte longer than the modulus

  struct Case {
    const char *What;
    Bytes Signature;
    uint64_t SignatureSize;
    const Bytes &Image;
  };
  const Case Cases[] = {
      {"255 bytes", Bytes(Good.begin(), Good.end() - 1), 255, Image},
      {"257 bytes", Long, 257, Image},
      {"257 bytes, a leading zero", LeadingZero, 257, Image},
      {"0 bytes", Good, 0, Image},
      {"made over a different image", Sign(test::SampleImage(4096, 2)), 256, Image},
      {"an image differing in one bit", Good, 256, FlippedImage},
      {"a signature differing in one bit", FlippedSignature, 256, Image},
      {"PKCS #1 v1.5 over SHA-1", Sign(Image, EVP_sha1()), 256, Image},
      {"PKCS #1 v1.5 over SHA-512", Sign(Image, EVP_sha512()), 256, Image},
      {"PSS over SHA-256", Sign(Image, EVP_sha256(), true), 256, Image},
      {"a size of 2^31", Good, 1ull << 31, Image},
      {"a size whose low 32 bits are 256", Good, (1ull << 32) + 256, Image},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Mark();
    EXPECT_EQ(VerifySignature(C.Signature.data(), C.SignatureSize, C.Image.data(), C.Image.size()),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(Written(), HashedTrace(C.SignatureSize, C.Image, kVerifyFailed));
  }
}

TEST_F(VerifySignatureTest, AnEmptyImageIsHashedAsEmptyInputAndVerifiesOnlyAgainstASignatureOverThat) {
  Bytes Empty;
  Bytes OverEmpty = Sign(Empty);

  Mark();
  EXPECT_EQ(VerifySignature(OverEmpty.data(), OverEmpty.size(), nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Written(), HashedTrace(256, Empty, ""));
  EXPECT_NE(Written().find(" e3 b0 c4 42 98 fc 1c 14"), std::string::npos) << "the SHA-256 of no bytes";

  Bytes OneZero(1, 0);
  Mark();
  EXPECT_EQ(Verify(OverEmpty, OneZero), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Written(), HashedTrace(256, OneZero, kVerifyFailed));
  Mark();
  EXPECT_EQ(Verify(Sign(OneZero), Empty), EFI_SECURITY_VIOLATION);
}

TEST_F(VerifySignatureTest, AnAbsentImageOfSomeSizeIsAnInvalidParameterWithoutADigest) {
  Bytes Signature = Sign(test::SampleImage(10));
  Mark();
  EXPECT_EQ(VerifySignature(Signature.data(), Signature.size(), nullptr, 10), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Written(), HashedTrace(256, Bytes(10), "DEBUG: VerifySignature(): ERROR: Sha256Update Failed\n", false));
}

TEST_F(VerifySignatureTest, WithoutMemoryForTheHashContextTheTraceShowsZeroAndTheRsaContextIsReleased) {
  Bytes Image = test::SampleImage(100);
  Bytes Signature = Sign(Image);
  // The allocation after those of the first log line (of a log file open already).
  DebugLogPrint(u"opens the log file\n");
  uint64_t Before = Machine.Memory().AllocationCount();
  DebugLogPrint(u"DEBUG: VerifySignature(): SignatureSize[256] InputFileSize[100]\n");
  uint64_t PerLine = Machine.Memory().AllocationCount() - Before;

  Mark();
  Machine.Memory().FailNthAllocation(PerLine + 1);
  EXPECT_EQ(Verify(Signature, Image), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Machine.Memory().FailedCount(), 1u);
  EXPECT_EQ(Written(), Header(256, 100) + "Allocate: VerifySignature() HashContext 0\n");
}

TEST_F(VerifySignatureTest, ALibcryptoThatCannotMakeTheKeyGivesADeviceErrorBeforeAnyHashing) {
  if (!test::OpenSslAllocations::Installed()) GTEST_SKIP() << "libcrypto allocated before the test could watch it";
  // How many allocations creating the context and loading the modulus take.
  uint64_t Start = test::OpenSslAllocations::Count();
  VOID *Rsa = RsaNew();
  uint64_t ForNew = test::OpenSslAllocations::Count() - Start;
  ASSERT_TRUE(RsaSetKey(Rsa, RsaKeyN, kSigningKeyModulus, sizeof(kSigningKeyModulus)));
  uint64_t ForModulus = test::OpenSslAllocations::Count() - Start - ForNew;
  RsaFree(Rsa);

  struct Case {
    uint64_t FailingAllocation;
    std::string Trace;
  };
  const Case Cases[] = {
      {1, "DEBUG: VerifySignature(): ERROR: RsaNew Failed\n"},
      {ForNew + 1, "DEBUG: VerifySignature(): ERROR: RsaSetKey N Failed\n"},
      {ForNew + ForModulus + 1, "DEBUG: VerifySignature():ERROR: RsaSetKey E Failed\n"},
  };
  Bytes Image = test::SampleImage(100);
  Bytes Signature = Sign(Image);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Trace);
    Mark();
    test::OpenSslAllocations::FailNth(C.FailingAllocation);
    EXPECT_EQ(Verify(Signature, Image), EFI_DEVICE_ERROR);
    test::OpenSslAllocations::FailNth(0);
    EXPECT_EQ(Written(), Header(256, 100) + C.Trace);
  }
}

}  // namespace

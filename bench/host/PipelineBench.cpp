// The recovery's work on an image as the host runs it: the download from the simulated web
// server, the image hashed as it is stored, then the signature check, against the floor of one
// memory copy and one SHA-256 pass over the same bytes, measured in the same process on memory already mapped. What
// only the simulator does (its server's copy of the file, its pool's fill of new memory) is
// measured apart and taken out in the last figure. The check after the last byte is also timed
// as it was before the image was hashed while stored (the whole buffer hashed then), beside
// the check that goes on from the running hash. BENCH_PIPELINE_MIB sets the size (default
// 1024).
#include <cstring>
#include <memory>
#include <vector>

#include "bench/host/Figure.h"
#include "boot/VerifiedImage.h"
#include "boot/VerifySignature.h"
#include "platform/Firmware.h"
#include "platform/kit/Crypto.h"
#include "tests/boot/DevelopmentSigner.h"
#include "tests/download/DownloaderFixture.h"

namespace {

class PipelineBench : public test::DownloaderMachine {};

TEST_F(PipelineBench, DownloadHashAndVerifyAgainstOneCopyAndOneHash) {
  ASSERT_TRUE(test::HaveDevelopmentKey()) << "CLOUD_SIGNING_KEY names a key whose private half is not here";
  const size_t Size = bench::SizeInMebibytes("BENCH_PIPELINE_MIB", 1024) * bench::kMiB;
  // The served file, the simulated server's answer, the record's buffer, the floor's copy.
  bench::KeepHeapWarm(4 * Size + 64 * bench::kMiB);
  std::vector<uint8_t> Bytes = test::PatternBytes(Size);
  std::vector<uint8_t> Signature = test::SignWithDevelopmentKey(Bytes);
  ASSERT_EQ(Signature.size(), 256u);
  Server().AddFile(test::kFileUrl, std::move(Bytes));
  Record->HashWhileStoring = TRUE;  // as the recovery's image record asks
  DOWNLOAD_FILE_DATA SignatureFile{};
  SignatureFile.FileBuffer = Signature.data();
  SignatureFile.ContentLength = Signature.size();

  bench::Clock::time_point Start = bench::Clock::now();
  ASSERT_EQ(Download(), EFI_SUCCESS);
  bench::Clock::time_point Downloaded = bench::Clock::now();
  ASSERT_EQ(VerifyImageRecord(&SignatureFile, Record), EFI_SUCCESS);
  bench::Clock::time_point Verified = bench::Clock::now();
  // The check as it was: the whole buffer hashed after the last byte.
  bench::Clock::time_point WholeStart = bench::Clock::now();
  ASSERT_EQ(VerifySignature(Signature.data(), Signature.size(), Record->FileBuffer, Record->Downloaded), EFI_SUCCESS);
  double VerifyWhole = bench::SecondsBetween(WholeStart, bench::Clock::now());

  // The floor: the same bytes copied once and hashed once.
  const uint8_t *File = static_cast<const uint8_t *>(Record->FileBuffer);
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Size]);
  double FloorCopy = bench::FastestOfThree([&] { std::memcpy(Copy.get(), File, Size); });
  double FloorHash = bench::FastestOfThree([&] {
    std::vector<uint8_t> Context(Sha256GetContextSize());
    UINT8 Digest[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(Sha256Init(Context.data()) && Sha256Update(Context.data(), Copy.get(), Size) &&
                Sha256Final(Context.data(), Digest));
  });
  // What the simulator adds of its own: the server answers a request with a copy of the file
  // from the range's start (made in the Request call, freed with the child), and the pool
  // fills new memory with a pattern.
  double ServerCopy = bench::FastestOfThree([&] {
    std::vector<uint8_t> Answer(File, File + Size);
    // Seen from outside, so that the copy is made.
    asm volatile("" : : "r"(Answer.data()) : "memory");
  });
  double PoolFill = bench::FastestOfThree([&] { std::memset(Copy.get(), 0xAF, Size); });

  double Pipeline = bench::SecondsBetween(Start, Verified);
  double Floor = FloorCopy + FloorHash;
  bench::PrintFigure("pipeline.bytes", static_cast<double>(Size), "B");
  bench::PrintFigure("pipeline.download", bench::SecondsBetween(Start, Downloaded), "s");
  bench::PrintFigure("pipeline.verify", bench::SecondsBetween(Downloaded, Verified), "s");
  bench::PrintFigure("pipeline.verify.whole-buffer", VerifyWhole, "s");
  bench::PrintFigure("pipeline.total", Pipeline, "s");
  bench::PrintFigure("pipeline.floor.copy", FloorCopy, "s");
  bench::PrintFigure("pipeline.floor.sha256", FloorHash, "s");
  bench::PrintFigure("pipeline.floor", Floor, "s");
  bench::PrintFigure("pipeline.ratio", Pipeline / Floor, "x");
  bench::PrintFigure("pipeline.simulator.server-copy", ServerCopy, "s");
  bench::PrintFigure("pipeline.simulator.pool-fill", PoolFill, "s");
  bench::PrintFigure("pipeline.ratio-without-simulator", (Pipeline - ServerCopy - PoolFill) / Floor, "x");
}

}  // namespace

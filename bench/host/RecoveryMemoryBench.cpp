// The pool's peak during a whole cloud recovery on the simulator (bring-up, signature and image
// downloads, verification, RAM disk, loader), beyond what was live before it, against the
// image's size N. BENCH_RECOVERY_MIB sets N (default 256 MiB).
#include "bench/host/Figure.h"
#include "tests/boot/IsoSequenceFixture.h"

namespace {

class RecoveryMemoryBench : public test::IsoSequenceMachine {};

TEST_F(RecoveryMemoryBench, PeakPoolUseOfARecovery) {
  const size_t Size = bench::SizeInMebibytes("BENCH_RECOVERY_MIB", 256) * bench::kMiB;
  ServeRecovery(Size);
  const size_t Before = Machine.Memory().LiveBytes();
  Machine.Memory().ResetPeak();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  const double Peak = static_cast<double>(Machine.Memory().PeakBytes() - Before);
  bench::PrintFigure("recovery.image", static_cast<double>(Size), "B");
  bench::PrintFigure("recovery.peak", Peak, "B");
  bench::PrintFigure("recovery.peak-over-image", (Peak - static_cast<double>(Size)) / 1024, "KiB");
  bench::PrintFigure("recovery.peak-over-image-and-1MiB", (Peak - static_cast<double>(Size + bench::kMiB)) / 1024,
                     "KiB");
}

}  // namespace

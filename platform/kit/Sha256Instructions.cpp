// The SHA-256 compression with the ARMv8 SHA-2 instructions (SHA256H, SHA256H2, SHA256SU0,
// SHA256SU1) through the compiler's intrinsics. The firmware build compiles this one file for
// a processor with them (-march=armv8-a+sha2) and calls it only when the processor says it has
// them; elsewhere the file holds only a Sha256InstructionBlocks that answers NULL.
#include "platform/kit/Sha256Blocks.h"

#if defined(__aarch64__) && defined(__ARM_FEATURE_SHA2)
#include <arm_neon.h>

namespace {

constexpr UINT32 kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// ID_AA64ISAR0_EL1, the instruction set attributes of the processor; bits [15:12] (SHA2) are
// 1 or more when it has the SHA-256 instructions. The firmware runs at EL1 or EL2, where the
// register can be read.
BOOLEAN ProcessorHasSha256Instructions() {
  UINT64 Attributes;
  __asm__ volatile("mrs %0, id_aa64isar0_el1" : "=r"(Attributes));
  return ((Attributes >> 12) & 0xF) >= 1;
}

// Four rounds over the message words Words (the next four of the schedule) with the constants
// from Round on.
inline void FourRounds(uint32x4_t &Abcd, uint32x4_t &Efgh, uint32x4_t Words, UINTN Round) {
  uint32x4_t Sum = vaddq_u32(Words, vld1q_u32(&kRoundConstants[Round]));
  uint32x4_t OldAbcd = Abcd;
  Abcd = vsha256hq_u32(Abcd, Efgh, Sum);
  Efgh = vsha256h2q_u32(Efgh, OldAbcd, Sum);
}

VOID HashBlocks(UINT32 State[8], const UINT8 *Blocks, UINTN Count) {
  uint32x4_t Abcd = vld1q_u32(&State[0]);
  uint32x4_t Efgh = vld1q_u32(&State[4]);
  for (; Count > 0; Count--, Blocks += SHA256_BLOCK_SIZE) {
    // The message words are big-endian.
    uint32x4_t Words[4];
    for (UINTN Index = 0; Index < 4; Index++) {
      Words[Index] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(Blocks + 16 * Index)));
    }
    const uint32x4_t SavedAbcd = Abcd;
    const uint32x4_t SavedEfgh = Efgh;
    for (UINTN Round = 0; Round < 64; Round += 16) {
      for (UINTN Index = 0; Index < 4; Index++) {
        FourRounds(Abcd, Efgh, Words[Index], Round + 4 * Index);
        // The schedule's next four words replace these, up to the last sixteen rounds.
        if (Round < 48) {
          Words[Index] = vsha256su1q_u32(vsha256su0q_u32(Words[Index], Words[(Index + 1) % 4]),
                                         Words[(Index + 2) % 4], Words[(Index + 3) % 4]);
        }
      }
    }
    Abcd = vaddq_u32(Abcd, SavedAbcd);
    Efgh = vaddq_u32(Efgh, SavedEfgh);
  }
  vst1q_u32(&State[0], Abcd);
  vst1q_u32(&State[4], Efgh);
}

}  // namespace

SHA256_BLOCKS Sha256InstructionBlocks() { return ProcessorHasSha256Instructions() ? HashBlocks : NULL; }

#else

SHA256_BLOCKS Sha256InstructionBlocks() { return NULL; }

#endif

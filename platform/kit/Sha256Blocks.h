// SHA-256 over whole 64-byte blocks, for the kit's SHA-256 wrappers (Crypto.cpp): the
// compression of the ARMv8 SHA-2 instructions where the processor has them, fed from
// OpenSSL's context so that OpenSSL's code still buffers, counts and pads.
#pragma once
#include "platform/uefi/Types.h"

#define SHA256_BLOCK_SIZE 64

// Hashes Count blocks of 64 bytes at Blocks into State, SHA-256's eight chaining words.
typedef VOID (*SHA256_BLOCKS)(UINT32 State[8], const UINT8 *Blocks, UINTN Count);

// The block function of the ARMv8 SHA-2 instructions when this processor has them, else
// NULL (always NULL in a build for another processor).
SHA256_BLOCKS Sha256InstructionBlocks();

// Sha256Update over OpenSSL's context with the whole blocks of Data through Blocks: the bytes
// that complete a block already begun and the tail go through OpenSSL's own code, which keeps
// them; the bit count covers every byte.
BOOLEAN Sha256UpdateInBlocks(VOID *Sha256Context, const VOID *Data, UINTN DataSize, SHA256_BLOCKS Blocks);

/*
 * Checks the arguments of the kit's RSA and SHA-256 calls, casts their untyped contexts to
 * OpenSSL's types and turns its results into TRUE or FALSE. An RSA context gets its modulus and
 * exponent in separate RsaSetKey calls, in either order, and needs both before it can verify. A
 * hash runs from Sha256Init through updates to Sha256Final in memory the caller owns. Updates hand
 * whole blocks to the processor's instructions where these exist, working directly on OpenSSL's
 * context, so OpenSSL can still buffer partial blocks and finish the digest.
 */
#include "platform/kit/Crypto.h"

#include "platform/kit/Sha256Blocks.h"

// The low-level RSA and SHA-256 interfaces, which OpenSSL 3 keeps for API level 1.1.1.
#define OPENSSL_API_COMPAT 10101
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

static_assert(SHA256_DIGEST_SIZE == SHA256_DIGEST_LENGTH, "SHA-256 digest size");
static_assert(SHA256_BLOCK_SIZE == SHA256_CBLOCK, "SHA-256 block size");
// The block function is given the context's h array directly, so its words must have the size of
// UINT32.
static_assert(sizeof(SHA_LONG) == sizeof(UINT32), "SHA-256 chaining words");

VOID *RsaNew() { return RSA_new(); }

VOID RsaFree(VOID *RsaContext) { RSA_free(static_cast<RSA *>(RsaContext)); }

namespace {

// RSA_set0_key takes the modulus and the exponent together and wants both the first time,
// so the part not being loaded is kept as a copy (or zero until it is loaded itself).
BIGNUM *CopyOrZero(const BIGNUM *Number) { return Number != NULL ? BN_dup(Number) : BN_new(); }

}  // namespace

BOOLEAN RsaSetKey(VOID *RsaContext, RSA_KEY_TAG KeyTag, const UINT8 *BigNumber, UINTN BnSize) {
  RSA *Rsa = static_cast<RSA *>(RsaContext);
  // BN_bin2bn takes an int length, so a larger BnSize would not survive the cast.
  if (Rsa == NULL || BigNumber == NULL || BnSize > 0x7FFFFFFF || (KeyTag != RsaKeyN && KeyTag != RsaKeyE)) {
    return FALSE;
  }
  const BIGNUM *OldN = NULL;
  const BIGNUM *OldE = NULL;
  RSA_get0_key(Rsa, &OldN, &OldE, NULL);
  BIGNUM *Loaded = BN_bin2bn(BigNumber, static_cast<int>(BnSize), NULL);
  BIGNUM *N = KeyTag == RsaKeyN ? Loaded : CopyOrZero(OldN);
  BIGNUM *E = KeyTag == RsaKeyE ? Loaded : CopyOrZero(OldE);
  // RSA_set0_key takes ownership of both numbers only on success; on failure they are still ours
  // to free, and BN_free accepts NULL.
  if (N == NULL || E == NULL || RSA_set0_key(Rsa, N, E, NULL) != 1) {
    BN_free(N);
    BN_free(E);
    return FALSE;
  }
  return TRUE;
}

BOOLEAN RsaPkcs1Verify(VOID *RsaContext, const UINT8 *MessageHash, UINTN HashSize, const UINT8 *Signature,
                       UINTN SigSize) {
  if (RsaContext == NULL || MessageHash == NULL || Signature == NULL || SigSize == 0 || SigSize > 0x7FFFFFFF ||
      HashSize != SHA256_DIGEST_SIZE) {
    return FALSE;
  }
  return RSA_verify(NID_sha256, MessageHash, static_cast<unsigned int>(HashSize), Signature,
                    static_cast<unsigned int>(SigSize), static_cast<RSA *>(RsaContext)) == 1;
}

UINTN Sha256GetContextSize() { return sizeof(SHA256_CTX); }

BOOLEAN Sha256Init(VOID *Sha256Context) {
  return Sha256Context != NULL && SHA256_Init(static_cast<SHA256_CTX *>(Sha256Context)) == 1;
}

namespace {

// The processor's SHA-256 instructions, looked for once, or NULL for OpenSSL's C.
SHA256_BLOCKS InstructionBlocks() {
  static const SHA256_BLOCKS Blocks = Sha256InstructionBlocks();
  return Blocks;
}

// Adds Bytes bytes to the context's bit count, as OpenSSL keeps it: Nh:Nl, 64 bits.
VOID CountBytes(SHA256_CTX *Context, UINTN Bytes) {
  // The halves are joined so that a carry reaches Nh: with Nl at 0xFFFFFE00, 64 more bytes (512
  // bits) make Nl 0 and raise Nh by one.
  UINT64 Bits = ((static_cast<UINT64>(Context->Nh) << 32) | Context->Nl) + static_cast<UINT64>(Bytes) * 8;
  Context->Nl = static_cast<SHA_LONG>(Bits);
  Context->Nh = static_cast<SHA_LONG>(Bits >> 32);
}

}  // namespace

const CHAR8 *Sha256Implementation() {
  return InstructionBlocks() != NULL ? "ARMv8 SHA-2 instructions" : "C";
}

// Needs an initialised context and a non-NULL Blocks, which Sha256Update ensures for its own
// calls. With 60 bytes buffered and 200 new ones, 4 complete the buffered block, 192 go to Blocks
// as three blocks, and the last 4 are buffered by SHA256_Update.
BOOLEAN Sha256UpdateInBlocks(VOID *Sha256Context, const VOID *Data, UINTN DataSize, SHA256_BLOCKS Blocks) {
  SHA256_CTX *Context = static_cast<SHA256_CTX *>(Sha256Context);
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  // Buffered bytes come earlier in the message, so their block must be completed before Blocks may
  // run. If Data is too short for that, nothing is left for the steps below.
  if (Context->num != 0) {
    UINTN Completing = SHA256_CBLOCK - Context->num;
    Completing = Completing < DataSize ? Completing : DataSize;
    if (SHA256_Update(Context, Bytes, Completing) != 1) {
      return FALSE;
    }
    Bytes += Completing;
    DataSize -= Completing;
  }
  UINTN WholeBlocks = DataSize / SHA256_CBLOCK;
  if (WholeBlocks != 0) {
    Blocks(Context->h, Bytes, WholeBlocks);
    // SHA256_Update counts its own bytes; those given to Blocks must be added here, because the
    // final padding contains the message length.
    CountBytes(Context, WholeBlocks * SHA256_CBLOCK);
    Bytes += WholeBlocks * SHA256_CBLOCK;
    DataSize -= WholeBlocks * SHA256_CBLOCK;
  }
  return SHA256_Update(Context, Bytes, DataSize) == 1;
}

BOOLEAN Sha256Update(VOID *Sha256Context, const VOID *Data, UINTN DataSize) {
  if (Sha256Context == NULL || (Data == NULL && DataSize != 0)) {
    return FALSE;
  }
  SHA256_BLOCKS Blocks = InstructionBlocks();
  if (Blocks != NULL) {
    return Sha256UpdateInBlocks(Sha256Context, Data, DataSize, Blocks);
  }
  return SHA256_Update(static_cast<SHA256_CTX *>(Sha256Context), Data, DataSize) == 1;
}

// A plain assignment is enough because SHA256_CTX holds its whole state by value, with no
// pointers.
BOOLEAN Sha256Duplicate(const VOID *Sha256Context, VOID *NewSha256Context) {
  if (Sha256Context == NULL || NewSha256Context == NULL) {
    return FALSE;
  }
  *static_cast<SHA256_CTX *>(NewSha256Context) = *static_cast<const SHA256_CTX *>(Sha256Context);
  return TRUE;
}

BOOLEAN Sha256Final(VOID *Sha256Context, UINT8 *HashValue) {
  if (Sha256Context == NULL || HashValue == NULL) {
    return FALSE;
  }
  return SHA256_Final(HashValue, static_cast<SHA256_CTX *>(Sha256Context)) == 1;
}

#include "platform/kit/Crypto.h"

// The low-level RSA and SHA-256 interfaces, which OpenSSL 3 keeps for API level 1.1.1.
#define OPENSSL_API_COMPAT 10101
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

static_assert(SHA256_DIGEST_SIZE == SHA256_DIGEST_LENGTH, "SHA-256 digest size");

VOID *RsaNew() { return RSA_new(); }

VOID RsaFree(VOID *RsaContext) { RSA_free(static_cast<RSA *>(RsaContext)); }

namespace {

// RSA_set0_key takes the modulus and the exponent together and wants both the first time,
// so the part not being loaded is kept as a copy (or zero until it is loaded itself).
BIGNUM *CopyOrZero(const BIGNUM *Number) { return Number != NULL ? BN_dup(Number) : BN_new(); }

}  // namespace

BOOLEAN RsaSetKey(VOID *RsaContext, RSA_KEY_TAG KeyTag, const UINT8 *BigNumber, UINTN BnSize) {
  RSA *Rsa = static_cast<RSA *>(RsaContext);
  if (Rsa == NULL || BigNumber == NULL || BnSize > 0x7FFFFFFF || (KeyTag != RsaKeyN && KeyTag != RsaKeyE)) {
    return FALSE;
  }
  const BIGNUM *OldN = NULL;
  const BIGNUM *OldE = NULL;
  RSA_get0_key(Rsa, &OldN, &OldE, NULL);
  BIGNUM *Loaded = BN_bin2bn(BigNumber, static_cast<int>(BnSize), NULL);
  BIGNUM *N = KeyTag == RsaKeyN ? Loaded : CopyOrZero(OldN);
  BIGNUM *E = KeyTag == RsaKeyE ? Loaded : CopyOrZero(OldE);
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

BOOLEAN Sha256Update(VOID *Sha256Context, const VOID *Data, UINTN DataSize) {
  if (Sha256Context == NULL || (Data == NULL && DataSize != 0)) {
    return FALSE;
  }
  return SHA256_Update(static_cast<SHA256_CTX *>(Sha256Context), Data, DataSize) == 1;
}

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

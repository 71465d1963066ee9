// The cryptography wrappers of the firmware development kit that signature verification
// uses, over OpenSSL's libcrypto (the system's in the host build, our own build of it in
// the firmware image). Each reports success as TRUE.
#pragma once
#include "platform/uefi/Types.h"

#define SHA256_DIGEST_SIZE 32

// The parts of an RSA key that RsaSetKey loads.
typedef enum {
  RsaKeyN,  // modulus
  RsaKeyE,  // public exponent
} RSA_KEY_TAG;

// A new, empty RSA context, or NULL.
VOID *RsaNew();
// NULL is ignored.
VOID RsaFree(VOID *RsaContext);
// Loads one part of the key from BnSize big-endian bytes.
BOOLEAN RsaSetKey(VOID *RsaContext, RSA_KEY_TAG KeyTag, const UINT8 *BigNumber, UINTN BnSize);
// RSASSA-PKCS1-v1_5 verification of Signature over the digest MessageHash; HashSize selects
// the digest algorithm, and only SHA256_DIGEST_SIZE (SHA-256) is known.
BOOLEAN RsaPkcs1Verify(VOID *RsaContext, const UINT8 *MessageHash, UINTN HashSize, const UINT8 *Signature,
                       UINTN SigSize);

// The size of the caller-allocated context of the SHA-256 functions.
UINTN Sha256GetContextSize();
BOOLEAN Sha256Init(VOID *Sha256Context);
BOOLEAN Sha256Update(VOID *Sha256Context, const VOID *Data, UINTN DataSize);
// Copies the state of Sha256Context into NewSha256Context, which then goes on from the same
// bytes; the first is left as it was.
BOOLEAN Sha256Duplicate(const VOID *Sha256Context, VOID *NewSha256Context);
// Writes SHA256_DIGEST_SIZE bytes to HashValue.
BOOLEAN Sha256Final(VOID *Sha256Context, UINT8 *HashValue);
// What computes SHA-256 here, for the debug log: "ARMv8 SHA-2 instructions" or "C".
const CHAR8 *Sha256Implementation();

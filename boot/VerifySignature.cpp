#include "boot/VerifySignature.h"

#include "SigningKey.h"
#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "platform/kit/Crypto.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Scope.h"

namespace {

// Starts HashContext from byte 0, or from the state of the first PrefixLength bytes; the
// bytes left to hash then begin after them.
VOID StartImageHash(VOID *HashContext, const VOID *PrefixContext, UINTN *PrefixLength, UINTN InputFileSize) {
  // Fails only without a context, which there is.
  if (PrefixContext == NULL || *PrefixLength > InputFileSize || !Sha256Duplicate(PrefixContext, HashContext)) {
    *PrefixLength = 0;
    Sha256Init(HashContext);
  }
}

}  // namespace

EFI_STATUS VerifySignature(const VOID *Signature, UINTN SignatureSize, const VOID *InputFile, UINTN InputFileSize,
                           const VOID *PrefixContext, UINTN PrefixLength) {
  DEBUG_LOG(u"DEBUG: VerifySignature(): SignatureSize[%d] InputFileSize[%d]\n", (UINT32)SignatureSize,
            (UINT32)InputFileSize);

  // Declared before the RSA context, so that it is freed after it.
  TracedPool<VOID> HashContext(TracedAs(u"VerifySignature() HashContext"));
  VOID *Rsa = RsaNew();
  if (Rsa == NULL) {
    DEBUG_LOG(u"DEBUG: VerifySignature(): ERROR: RsaNew Failed\n");
    return EFI_DEVICE_ERROR;
  }
  ScopeExit ReleaseRsa([Rsa] { RsaFree(Rsa); });
  if (!RsaSetKey(Rsa, RsaKeyN, kSigningKeyModulus, sizeof(kSigningKeyModulus))) {
    DEBUG_LOG(u"DEBUG: VerifySignature(): ERROR: RsaSetKey N Failed\n");
    return EFI_DEVICE_ERROR;
  }
  if (!RsaSetKey(Rsa, RsaKeyE, kSigningKeyExponent, sizeof(kSigningKeyExponent))) {
    DEBUG_LOG(u"DEBUG: VerifySignature():ERROR: RsaSetKey E Failed\n");
    return EFI_DEVICE_ERROR;
  }

  if (HashContext.Allocate(Sha256GetContextSize()) == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8 Digest[SHA256_DIGEST_SIZE];
  ZeroMem(Digest, sizeof(Digest));
  StartImageHash(HashContext.Get(), PrefixContext, &PrefixLength, InputFileSize);
  // The image (what the prefix leaves of it) is hashed where it lies, in one pass.
  if ((InputFile == NULL && InputFileSize != 0) ||
      !Sha256Update(HashContext.Get(), static_cast<const UINT8 *>(InputFile) + PrefixLength,
                    InputFileSize - PrefixLength)) {
    DEBUG_LOG(u"DEBUG: VerifySignature(): ERROR: Sha256Update Failed\n");
    return EFI_INVALID_PARAMETER;
  }
  if (!Sha256Final(HashContext.Get(), Digest)) {
    DEBUG_LOG(u"DEBUG: VerifySignature(): ERROR: Sha256Final Failed\n");
    return EFI_INVALID_PARAMETER;
  }
  DebugLogHexDump(u"DEBUG: VerifySignature(): Input File Digest:\n", Digest, sizeof(Digest));

  if (!RsaPkcs1Verify(Rsa, Digest, sizeof(Digest), static_cast<const UINT8 *>(Signature), SignatureSize)) {
    DEBUG_LOG(u"DEBUG: VerifySignature(): ERROR: RsaPkcs1Verify Failed\n");
    return EFI_SECURITY_VIOLATION;
  }
  return EFI_SUCCESS;
}

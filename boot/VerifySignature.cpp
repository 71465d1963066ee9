#include "boot/VerifySignature.h"

#include "SigningKey.h"
#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "platform/kit/Crypto.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Scope.h"

EFI_STATUS VerifySignature(const VOID *Signature, UINTN SignatureSize, const VOID *InputFile, UINTN InputFileSize) {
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
  // Fails only without a context, which there is.
  Sha256Init(HashContext.Get());
  // The image is hashed where it lies, in one pass.
  if (!Sha256Update(HashContext.Get(), InputFile, InputFileSize)) {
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

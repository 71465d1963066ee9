// The check of a downloaded recovery image before it is booted: an RSASSA-PKCS1-v1_5 SHA-256
// signature over the whole image, against the public key built into the application
// (the CLOUD_SIGNING_KEY build setting).
#pragma once
#include "platform/Uefi.h"

// EFI_SUCCESS when Signature (SignatureSize bytes, the raw content of the image's ".RSIG"
// file) is valid for the InputFileSize bytes of InputFile under the built-in key;
// EFI_SECURITY_VIOLATION when it is not. EFI_DEVICE_ERROR when the key could not be loaded,
// EFI_OUT_OF_RESOURCES without memory for the hash, EFI_INVALID_PARAMETER when the image
// could not be hashed (also: no InputFile for a size that is not 0). Neither buffer is
// changed or freed.
// PrefixContext, when given, is the SHA-256 context of the first PrefixLength bytes of
// InputFile (at most InputFileSize), hashed while they were stored: the check goes on from a
// copy of it over the rest alone. It is left as it was.
EFI_STATUS VerifySignature(const VOID *Signature, UINTN SignatureSize, const VOID *InputFile, UINTN InputFileSize,
                           const VOID *PrefixContext = NULL, UINTN PrefixLength = 0);

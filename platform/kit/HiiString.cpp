/*
 * Fetches a string of a HII package list in the best language available. HiiGetString asks for the
 * languages of the package list, reads the PlatformLang variable, lets GetBestLanguage choose, and
 * then reads the string in that one language. The language buffers are freed when it returns,
 * while the string passes to the caller, who frees it with FreePool.
 */
#include "platform/Firmware.h"
#include "platform/kit/BestLanguage.h"
#include "platform/kit/Hii.h"
#include "platform/kit/SizedRead.h"

namespace {

CHAR8 *SupportedLanguages(EFI_HII_HANDLE HiiHandle) {
  UINTN Size = 0;
  return static_cast<CHAR8 *>(ReadIntoPool(
      [HiiHandle](UINTN *LanguagesSize, VOID *Languages) {
        return gHiiString->GetLanguages(gHiiString, HiiHandle, static_cast<CHAR8 *>(Languages), LanguagesSize);
      },
      sizeof(CHAR8), &Size));
}

// NULL when the variable is absent or cannot be read.
CHAR8 *PlatformLanguage() {
  UINTN Size = 0;
  return static_cast<CHAR8 *>(ReadIntoPool(
      [](UINTN *DataSize, VOID *Data) {
        return gRT->GetVariable(u"PlatformLang", &gEfiGlobalVariableGuid, NULL, DataSize, Data);
      },
      sizeof(CHAR8), &Size));
}

CHAR16 *StringIn(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  UINTN Size = 0;
  CHAR16 *String = static_cast<CHAR16 *>(ReadIntoPool(
      [=](UINTN *StringSize, VOID *Buffer) {
        return gHiiString->GetString(gHiiString, Language, HiiHandle, StringId, static_cast<EFI_STRING>(Buffer),
                                     StringSize, NULL);
      },
      sizeof(CHAR16), &Size));
  // A text that ends in the middle of a character is not one.
  if (String != NULL && (Size == 0 || Size % sizeof(CHAR16) != 0)) {
    // An answer of 5 bytes, for example, leaves 5 % 2 = 1 and is dropped; nobody else holds the
    // buffer, so it is freed here.
    FreePool(String);
    return NULL;
  }
  return String;
}

}  // namespace

CHAR16 *HiiGetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  if (HiiHandle == NULL || gHiiString == NULL) {
    return NULL;
  }
  PoolPointer<CHAR8> Supported(SupportedLanguages(HiiHandle));
  if (!Supported) {
    return NULL;
  }
  PoolPointer<CHAR8> Platform(PlatformLanguage());
  // The candidates go in order: the caller's language, the platform's, then the supported list
  // itself. NULL ends the list, so an absent candidate must not be passed as NULL.
  PoolPointer<CHAR8> Best(GetBestLanguage(Supported.Get(), Language != NULL ? Language : "",
                                          Platform ? Platform.Get() : "", Supported.Get(), NULL));
  if (!Best) {
    return NULL;
  }
  return StringIn(HiiHandle, StringId, Best.Get());
}

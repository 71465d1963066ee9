// EFI_HII_STRING_PROTOCOL of the simulated machine: the languages and texts of a list.
#include <strings.h>

#include <cstring>
#include <string>

#include "sim/HiiState.h"
#include "sim/Services.h"

namespace sim {

namespace {

// Tags compare without regard to case (RFC 4646).
const HiiStringPackage *InLanguage(const HiiPackageList &List, const CHAR8 *Language) {
  // The whole tag must match, so "en" does not find "en-US". When two packages have the same tag,
  // the first one wins.
  for (const HiiStringPackage &Package : List.StringPackages) {
    if (strcasecmp(Package.Language.c_str(), Language) == 0) return &Package;
  }
  return nullptr;
}

// GetString uses this to tell a string that lacks only the wanted language from an id that no
// package defines.
bool InAnyLanguage(const HiiPackageList &List, EFI_STRING_ID StringId) {
  for (const HiiStringPackage &Package : List.StringPackages) {
    if (Package.Strings.count(StringId) != 0) return true;
  }
  return false;
}

// The size protocol of the string services: Size bytes at Data into Buffer of *BufferSize.
EFI_STATUS Answer(const VOID *Data, UINTN Size, VOID *Buffer, UINTN *BufferSize) {
  // Buffer is not touched when it is too small; the caller learns the needed size and can call
  // again. Both callers count a terminator, so Size is above 0 and a call with size 0 and a NULL
  // buffer ends here, before the memcpy.
  if (*BufferSize < Size) {
    *BufferSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Data, Size);
  *BufferSize = Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize,
                            EFI_FONT_INFO **StringFontInfo) {
  HiiDatabase::State *S = HiiStateOf(This);
  // A NULL String is allowed only with a size of 0, which is how a caller asks for the size.
  if (S == nullptr || Language == nullptr || StringSize == nullptr || (*StringSize != 0 && String == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  S->Serve();
  HiiListRecord *Record = S->Registered(PackageList);
  if (Record == nullptr) return EFI_NOT_FOUND;
  const HiiStringPackage *Package = InLanguage(Record->List, Language);
  // The language is known to be missing at this point; the error depends on whether another
  // language has the id.
  if (Package == nullptr) return InAnyLanguage(Record->List, StringId) ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  auto Found = Package->Strings.find(StringId);
  if (Found == Package->Strings.end()) return EFI_NOT_FOUND;
  // The parser keeps no font data, so there is none to hand out. The pointer is cleared even if
  // the buffer then proves too small.
  if (StringFontInfo != nullptr) *StringFontInfo = nullptr;
  // The size is in bytes and includes the terminator: "Hi" takes (2 + 1) * 2 = 6.
  return Answer(Found->second.c_str(), (Found->second.size() + 1) * sizeof(CHAR16), String, StringSize);
}

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                               UINTN *LanguagesSize) {
  HiiDatabase::State *S = HiiStateOf(This);
  if (S == nullptr || LanguagesSize == nullptr || (*LanguagesSize != 0 && Languages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  S->Serve();
  HiiListRecord *Record = S->Registered(PackageList);
  if (Record == nullptr || Record->List.StringPackages.empty()) return EFI_NOT_FOUND;
  std::string Joined;
  for (const HiiStringPackage &Package : Record->List.StringPackages) {
    // The test for the first tag relies on the parser refusing empty tags. Packages of "en-US" and
    // "de" give "en-US;de", 9 bytes with the terminator.
    if (!Joined.empty()) Joined += ';';
    Joined += Package.Language;
  }
  return Answer(Joined.c_str(), Joined.size() + 1, Languages, LanguagesSize);
}

}  // namespace

void FillHiiStringProtocol(EFI_HII_STRING_PROTOCOL &Protocol) {
  Protocol.GetString = GetString;
  Protocol.GetLanguages = GetLanguages;
  SIM_UNSUPPORTED(Protocol, NewString);
  SIM_UNSUPPORTED(Protocol, SetString);
  SIM_UNSUPPORTED(Protocol, GetSecondaryLanguages);
}

}  // namespace sim

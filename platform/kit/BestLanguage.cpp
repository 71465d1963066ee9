#include "platform/kit/BestLanguage.h"

#include "platform/kit/Memory.h"

namespace {

CHAR8 LowerCase(CHAR8 Char) { return (Char >= 'A' && Char <= 'Z') ? static_cast<CHAR8>(Char - 'A' + 'a') : Char; }

UINTN TagLength(const CHAR8 *Tag) {
  UINTN Length = 0;
  while (Tag[Length] != '\0' && Tag[Length] != ';') {
    Length++;
  }
  return Length;
}

BOOLEAN SameTag(const CHAR8 *Tag, UINTN TagLength, const CHAR8 *Other, UINTN OtherLength) {
  if (TagLength != OtherLength) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < TagLength; Index++) {
    if (LowerCase(Tag[Index]) != LowerCase(Other[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

// The supported tag equal to the first Length characters of Tag, or NULL; its length in *Found.
const CHAR8 *FindSupported(const CHAR8 *Supported, const CHAR8 *Tag, UINTN Length, UINTN *Found) {
  for (const CHAR8 *Next = Supported; *Next != '\0';) {
    UINTN NextLength = TagLength(Next);
    if (NextLength > 0 && SameTag(Next, NextLength, Tag, Length)) {
      *Found = NextLength;
      return Next;
    }
    Next += NextLength;
    if (*Next == ';') {
      Next++;
    }
  }
  return NULL;
}

// Length of Tag without its last subtag, and without a single-character subtag ("x", an
// extension's singleton) that would be left at its end; 0 when only the primary subtag is left.
UINTN ShortenTag(const CHAR8 *Tag, UINTN Length) {
  do {
    while (Length > 0 && Tag[Length - 1] != '-') {
      Length--;
    }
    if (Length > 0) {
      Length--;  // the '-'
    }
  } while (Length >= 2 && Tag[Length - 2] == '-');
  return Length;
}

const CHAR8 *LookUp(const CHAR8 *Supported, const CHAR8 *Candidates, UINTN *Found) {
  for (const CHAR8 *Tag = Candidates; *Tag != '\0';) {
    UINTN Length = TagLength(Tag);
    for (UINTN Tried = Length; Tried > 0; Tried = ShortenTag(Tag, Tried)) {
      const CHAR8 *Match = FindSupported(Supported, Tag, Tried, Found);
      if (Match != NULL) {
        return Match;
      }
    }
    Tag += Length;
    if (*Tag == ';') {
      Tag++;
    }
  }
  return NULL;
}

}  // namespace

CHAR8 *GetBestLanguage(const CHAR8 *SupportedLanguages, ...) {
  if (SupportedLanguages == NULL) {
    return NULL;
  }
  VA_LIST Args;
  VA_START(Args, SupportedLanguages);
  const CHAR8 *Match = NULL;
  UINTN Length = 0;
  for (const CHAR8 *Candidates = VA_ARG(Args, const CHAR8 *); Candidates != NULL && Match == NULL;
       Candidates = VA_ARG(Args, const CHAR8 *)) {
    Match = LookUp(SupportedLanguages, Candidates, &Length);
  }
  VA_END(Args);
  if (Match == NULL) {
    return NULL;
  }
  CHAR8 *Best = static_cast<CHAR8 *>(AllocatePool(Length + 1));
  if (Best != NULL) {
    CopyMem(Best, Match, Length);
    Best[Length] = '\0';
  }
  return Best;
}

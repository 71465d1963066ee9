// The string packages are made at compile time from the texts in MenuTexts.h, byte for byte
// in the layout of the UEFI Specification (section 33.3.6): each a package header, HdrSize and
// StringInfoOffset, a zero LanguageWindow, LanguageName (id 1), the NUL-terminated language,
// then one EFI_HII_SIBT_STRING_UCS2 block per id and the EFI_HII_SIBT_END block.
#include "ui/StringPackageBlock.h"

#include "platform/uefi/Hii.h"
#include "ui/MenuTexts.h"

namespace {

// A language is described only by where it departs from the English texts. Differences may be null
// when DifferenceCount is 0, as the lookup then reads nothing from it.
struct LANGUAGE_PACKAGE {
  const CHAR8 *Language;
  const MENU_TEXT *Differences;
  UINTN DifferenceCount;
};

constexpr UINTN kTextCount = ARRAY_SIZE(kEnglishTexts);
constexpr LANGUAGE_PACKAGE kPackages[] = {
    {"en-US", nullptr, 0},
    {"fr-FR", kFrenchDifferences, ARRAY_SIZE(kFrenchDifferences)},
};

template <typename CHAR_TYPE>
constexpr UINTN TextLength(const CHAR_TYPE *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Index counts from 0 while ids count from 1: Index 5 is STR_HELP_VDI (6), for which the fr-FR
// package has its own text and en-US falls through to the English one.
constexpr const CHAR16 *TextOf(const LANGUAGE_PACKAGE &Package, UINTN Index) {
  for (UINTN Difference = 0; Difference < Package.DifferenceCount; Difference++) {
    if (Package.Differences[Difference].Id == kEnglishTexts[Index].Id) {
      return Package.Differences[Difference].Text;
    }
  }
  return kEnglishTexts[Index].Text;
}

// The language name has variable length, so the size is taken from the offset of Language plus its
// characters and the NUL. For "en-US" that adds 6 bytes.
constexpr UINT32 HeaderSize(const LANGUAGE_PACKAGE &Package) {
  return static_cast<UINT32>(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) + TextLength(Package.Language) + 1);
}

// Has to count exactly what BlockWriter::Package writes. A text costs one block type byte plus two
// bytes per character, NUL included: "English" takes 1 + 8 * 2 = 17. The last addition is the end
// block.
constexpr UINT32 PackageSize(const LANGUAGE_PACKAGE &Package) {
  UINTN Size = HeaderSize(Package);
  for (UINTN Index = 0; Index < kTextCount; Index++) {
    Size += sizeof(EFI_HII_STRING_BLOCK) + (TextLength(TextOf(Package, Index)) + 1) * sizeof(CHAR16);
  }
  return static_cast<UINT32>(Size + sizeof(EFI_HII_STRING_BLOCK));
}

constexpr UINT32 BlockSize() {
  UINTN Size = sizeof(UINT32);
  for (const LANGUAGE_PACKAGE &Package : kPackages) {
    Size += PackageSize(Package);
  }
  return static_cast<UINT32>(Size);
}

// A UCS-2 string block carries no id of its own; ids follow from position. A gap or swap in the
// table would attach texts to the wrong ids.
constexpr bool TextsInIdOrder() {
  for (UINTN Index = 0; Index < kTextCount; Index++) {
    if (kEnglishTexts[Index].Id != Index + 1) {
      return false;
    }
  }
  return true;
}
static_assert(TextsInIdOrder(), "the string blocks give ids in order, from 1");

template <UINTN SIZE>
struct BYTES {
  UINT8 Data[SIZE];
};

// Little-endian writer into a block of SIZE bytes.
template <UINTN SIZE>
class BlockWriter {
 public:
  // The other writing methods all end here, so At is the count of bytes written so far.
  constexpr void Byte(UINTN Value) { Out.Data[At++] = static_cast<UINT8>(Value); }
  // Low byte first: 0x00E7 is stored as E7 00.
  constexpr void Word(UINTN Value) {
    Byte(Value & 0xFF);
    Byte(Value >> 8);
  }
  constexpr void Dword(UINTN Value) {
    Word(Value & 0xFFFF);
    Word(Value >> 16);
  }

  constexpr void Package(const LANGUAGE_PACKAGE &Package) {
    UINT32 Size = PackageSize(Package);
    Byte(Size & 0xFF);  // EFI_HII_PACKAGE_HEADER: 24-bit length, then the type
    Byte((Size >> 8) & 0xFF);
    Byte((Size >> 16) & 0xFF);
    Byte(EFI_HII_PACKAGE_STRINGS);
    Dword(HeaderSize(Package));  // HdrSize
    Dword(HeaderSize(Package));  // StringInfoOffset: the blocks follow the header
    for (UINTN Index = 0; Index < sizeof(EFI_HII_STRING_PACKAGE_HDR::LanguageWindow) / sizeof(CHAR16); Index++) {
      Word(0);
    }
    Word(STR_LANGUAGE_NAME);
    // The bound is inclusive so that the terminating NUL is written too; the text loop below does
    // the same.
    for (UINTN Index = 0; Index <= TextLength(Package.Language); Index++) {
      Byte(static_cast<UINT8>(Package.Language[Index]));
    }
    for (UINTN Index = 0; Index < kTextCount; Index++) {
      const CHAR16 *Text = TextOf(Package, Index);
      Byte(EFI_HII_SIBT_STRING_UCS2);
      for (UINTN Char = 0; Char <= TextLength(Text); Char++) {
        Word(Text[Char]);
      }
    }
    Byte(EFI_HII_SIBT_END);
  }

  BYTES<SIZE> Out{};
  UINTN At = 0;
};

// Hands back the whole writer, not just its bytes, because the check below needs the final At.
constexpr BlockWriter<BlockSize()> WriteBlock() {
  BlockWriter<BlockSize()> Writer;
  Writer.Dword(BlockSize());
  for (const LANGUAGE_PACKAGE &Package : kPackages) {
    Writer.Package(Package);
  }
  return Writer;
}

constexpr BlockWriter<BlockSize()> kBlock = WriteBlock();
// Catches a block written shorter than computed. A longer one already fails to compile, since
// constant evaluation rejects a write past the end of Data.
static_assert(kBlock.At == BlockSize(), "the block's length and its contents agree");

}  // namespace

// Points into a constant with static storage, so it stays valid for the whole run and must not be
// freed.
const UINT8 *const gStringPackageBlock = kBlock.Out.Data;

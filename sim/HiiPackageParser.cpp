// Package lists as the HII database takes them apart. Every read is checked against the end
// of the package it belongs to.
#include <cstring>

#include "sim/Hii.h"

namespace sim {

namespace {

constexpr size_t kLanguageOffset = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language);
// String ids are 16 bits wide, but they are counted in 32 bits so that the state after the last id
// can be held.
constexpr uint32_t kLastStringId = 0xFFFF;

// Bytes [At, End) of a buffer, read little-endian; a read past End fails.
class Reader {
 public:
  // At must not be past End: the checks below subtract the two as unsigned numbers, and the
  // difference would wrap to a huge size.
  Reader(const UINT8 *Bytes, size_t At, size_t End) : bytes_(Bytes), at_(At), end_(End) {}

  // The position moves only when the read succeeds. The bytes are copied, so a value may lie at an
  // address not aligned for its type.
  template <typename Type>
  bool Read(Type *Value) {
    if (end_ - at_ < sizeof(Type)) return false;
    std::memcpy(Value, bytes_ + at_, sizeof(Type));
    at_ += sizeof(Type);
    return true;
  }
  bool Skip(size_t Count) {
    if (end_ - at_ < Count) return false;
    at_ += Count;
    return true;
  }
  // A NUL-terminated UCS-2 text.
  bool Text(std::u16string *Text) {
    Text->clear();
    for (;;) {
      CHAR16 Char;
      if (!Read(&Char)) return false;
      if (Char == 0) return true;
      Text->push_back(Char);
    }
  }

 private:
  const UINT8 *bytes_;
  size_t at_;
  size_t end_;
};

class StringBlocks {
 public:
  explicit StringBlocks(HiiStringPackage &Package) : package_(Package) {}

  // The blocks must end with an explicit end block. Running out of bytes is an error, even exactly
  // at a block boundary.
  bool Parse(Reader &Blocks) {
    for (;;) {
      UINT8 Type;
      if (!Blocks.Read(&Type)) return false;  // no EFI_HII_SIBT_END
      if (Type == EFI_HII_SIBT_END) return true;
      if (!Block(Type, Blocks)) return false;
    }
  }

 private:
  // Parse has already consumed the type byte, so each case reads what follows it. The font byte of
  // the FONT blocks is read only to get past it.
  bool Block(UINT8 Type, Reader &Blocks) {
    UINT8 Byte;
    UINT16 Word;
    UINT32 Dword;
    switch (Type) {
      case EFI_HII_SIBT_STRING_UCS2:
        return Texts(Blocks, 1);
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        return Blocks.Read(&Byte) && Texts(Blocks, 1);
      case EFI_HII_SIBT_STRINGS_UCS2:
        return Blocks.Read(&Word) && Texts(Blocks, Word);
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        return Blocks.Read(&Byte) && Blocks.Read(&Word) && Texts(Blocks, Word);
      case EFI_HII_SIBT_DUPLICATE: {
        if (!Blocks.Read(&Word)) return false;
        // The original must have been defined by an earlier block, so a reference to a later id
        // fails. The text is copied before Define inserts into the same container.
        auto Original = package_.Strings.find(Word);
        return Original != package_.Strings.end() && Define(std::u16string(Original->second));
      }
      // A skip leaves ids undefined: with next_ at 1, a skip of 3 gives the next text id 4.
      case EFI_HII_SIBT_SKIP1:
        return Blocks.Read(&Byte) && Advance(Byte);
      case EFI_HII_SIBT_SKIP2:
        return Blocks.Read(&Word) && Advance(Word);
      case EFI_HII_SIBT_EXT1:
        // The first byte read is a second type and is overwritten by the length. That length
        // counts the whole block with its 3 header bytes, so 10 means 7 more to skip. A smaller
        // length than the header is refused, as the subtraction would wrap.
        return Blocks.Read(&Byte) && Blocks.Read(&Byte) && Byte >= sizeof(EFI_HII_SIBT_EXT1_BLOCK) &&
               Blocks.Skip(Byte - sizeof(EFI_HII_SIBT_EXT1_BLOCK));
      case EFI_HII_SIBT_EXT2:
        return Blocks.Read(&Byte) && Blocks.Read(&Word) && Word >= sizeof(EFI_HII_SIBT_EXT2_BLOCK) &&
               Blocks.Skip(Word - sizeof(EFI_HII_SIBT_EXT2_BLOCK));
      case EFI_HII_SIBT_EXT4:
        return Blocks.Read(&Byte) && Blocks.Read(&Dword) && Dword >= sizeof(EFI_HII_SIBT_EXT4_BLOCK) &&
               Blocks.Skip(Dword - sizeof(EFI_HII_SIBT_EXT4_BLOCK));
      default:  // SCSU texts, unknown types
        return false;
    }
  }

  // A count of 0 defines nothing and succeeds. Texts read before a failure stay in the package,
  // which the caller then discards.
  bool Texts(Reader &Blocks, size_t Count) {
    for (size_t Index = 0; Index < Count; Index++) {
      std::u16string Text;
      if (!Blocks.Text(&Text) || !Define(std::move(Text))) return false;
    }
    return true;
  }
  bool Define(std::u16string Text) {
    // Without this check an id of 0x10000 would be cut to 0 by the cast.
    if (next_ > kLastStringId) return false;
    package_.Strings[static_cast<EFI_STRING_ID>(next_++)] = std::move(Text);
    return true;
  }
  bool Advance(uint32_t Count) {
    next_ += Count;
    // next_ may end at 0x10000, which means that no id is left. The skip itself is valid then, but
    // a following text fails in Define.
    return next_ <= kLastStringId + 1;
  }

  HiiStringPackage &package_;
  uint32_t next_ = 1;
};

// The string package of Length bytes at Bytes.
bool ParseStringPackage(const UINT8 *Bytes, size_t Length, HiiStringPackage *Package) {
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  // Length must cover at least the package header that precedes HdrSize. ParseHiiPackageList
  // checks this before the call.
  Reader Header(Bytes, OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize), Length);
  if (!Header.Read(&HdrSize) || !Header.Read(&StringInfoOffset) ||
      !Header.Skip(sizeof(EFI_HII_STRING_PACKAGE_HDR::LanguageWindow)) || !Header.Read(&Package->LanguageName)) {
    return false;
  }
  // These bounds leave at least one byte for the language, keep the string blocks behind the
  // header and meet the Reader's rule that its start is not past its end.
  if (HdrSize <= kLanguageOffset || HdrSize > Length || StringInfoOffset < HdrSize || StringInfoOffset > Length) {
    return false;
  }
  const char *Language = reinterpret_cast<const char *>(Bytes + kLanguageOffset);
  // strnlen gives the full limit when the header holds no NUL, so that result is refused along
  // with an empty tag. "en-US" needs 6 bytes here.
  size_t LanguageLength = strnlen(Language, HdrSize - kLanguageOffset);
  if (LanguageLength == 0 || LanguageLength == HdrSize - kLanguageOffset) return false;
  Package->Language.assign(Language, LanguageLength);

  Reader Blocks(Bytes, StringInfoOffset, Length);
  return StringBlocks(*Package).Parse(Blocks);
}

}  // namespace

// List is filled while the packages are read, so after an error it may hold part of them and must
// be thrown away.
EFI_STATUS ParseHiiPackageList(const UINT8 *Bytes, size_t Length, HiiPackageList *List) {
  Reader Packages(Bytes, 0, Length);
  UINT32 PackageLength;
  if (!Packages.Read(&List->Guid) || !Packages.Read(&PackageLength) || PackageLength != Length) {
    return EFI_INVALID_PARAMETER;
  }
  // At is the start of the current package. The reader runs one package header ahead of it until
  // the Skip at the end of the loop brings them level again.
  for (size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);;) {
    UINT32 Header;
    if (!Packages.Read(&Header)) return EFI_INVALID_PARAMETER;  // no end package
    // The low 24 bits are the size and the top 8 the type: 0x04000020 is a package of type 4 with
    // 32 bytes.
    UINT32 Size = Header & 0xFFFFFF;
    UINT8 Type = static_cast<UINT8>(Header >> 24);
    // A size below the header would make the Skip count wrap, and a size of 0 would never move At.
    // Length - At cannot wrap, because a header was just read at At.
    if (Size < sizeof(EFI_HII_PACKAGE_HEADER) || Size > Length - At) return EFI_INVALID_PARAMETER;
    if (Type == EFI_HII_PACKAGE_END) {
      // The end package is the list's last.
      return Size == sizeof(EFI_HII_PACKAGE_HEADER) && At + Size == Length ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    if (Type == EFI_HII_PACKAGE_TYPE_ALL) return EFI_INVALID_PARAMETER;
    if (Type == EFI_HII_PACKAGE_TYPE_GUID && Size < sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(EFI_GUID)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      HiiStringPackage Package;
      // The package gets its own start and size, so its offsets count from its header and its
      // reads cannot reach the next package.
      if (!ParseStringPackage(Bytes + At, Size, &Package)) return EFI_INVALID_PARAMETER;
      List->StringPackages.push_back(std::move(Package));
    }
    List->PackageTypes.push_back(Type);
    At += Size;
    // The result can be ignored: Size was already checked against what is left of the list.
    Packages.Skip(Size - sizeof(EFI_HII_PACKAGE_HEADER));
  }
}

}  // namespace sim

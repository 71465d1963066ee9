// HII package lists written byte by byte for the tests, well-formed or not.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace hii_test {

using Bytes = std::vector<uint8_t>;

// Offsets within a string package, and of the first package within a list.
constexpr size_t kHdrSizeAt = 4;
constexpr size_t kStringInfoOffsetAt = 8;
constexpr size_t kLanguageAt = 46;
constexpr size_t kFirstPackageAt = 20;

inline void Put(Bytes &Out, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
}
inline void Patch(Bytes &Out, size_t At, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) Out.at(At + Index) = static_cast<uint8_t>(Value >> (8 * Index));
}
inline Bytes operator+(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

inline Bytes Text(const std::u16string &Text) {
  Bytes Out;
  for (char16_t Char : Text) Put(Out, Char, 2);
  Put(Out, 0, 2);
  return Out;
}
inline Bytes Ucs2(const std::u16string &String) { return Bytes{EFI_HII_SIBT_STRING_UCS2} + Text(String); }
inline Bytes EndBlock() { return Bytes{EFI_HII_SIBT_END}; }

// A package of Type around Body.
inline Bytes Package(uint8_t Type, const Bytes &Body) {
  Bytes Out;
  Put(Out, (Body.size() + 4) | (uint64_t{Type} << 24), 4);
  return Out + Body;
}

// A string package whose header is as the UEFI Specification lays it out, then Blocks.
inline Bytes StringPackage(const std::string &Language, const Bytes &Blocks) {
  uint32_t HdrSize = static_cast<uint32_t>(kLanguageAt + Language.size() + 1);
  Bytes Body;
  Put(Body, HdrSize, 4);
  Put(Body, HdrSize, 4);
  Body.resize(Body.size() + 32, 0);  // LanguageWindow
  Put(Body, 1, 2);                   // LanguageName
  Body.insert(Body.end(), Language.begin(), Language.end());
  Body.push_back(0);
  return Package(EFI_HII_PACKAGE_STRINGS, Body + Blocks);
}

// The same with one EFI_HII_SIBT_STRING_UCS2 block for each of Strings (ids from 1).
inline Bytes TextPackage(const std::string &Language, const std::vector<std::u16string> &Strings) {
  Bytes Blocks;
  for (const std::u16string &String : Strings) Blocks = Blocks + Ucs2(String);
  return StringPackage(Language, Blocks + EndBlock());
}

inline Bytes EndPackage() { return Package(EFI_HII_PACKAGE_END, {}); }

// A package list: its header, the packages as they are (the end package is the caller's).
inline Bytes List(const EFI_GUID &Guid, const Bytes &Packages) {
  Bytes Out(sizeof(EFI_GUID));
  std::memcpy(Out.data(), &Guid, sizeof(EFI_GUID));
  Put(Out, sizeof(EFI_HII_PACKAGE_LIST_HEADER) + Packages.size(), 4);
  return Out + Packages;
}

// A block in the form HiiAddPackages takes: its length, then the packages.
inline Bytes PackageBlock(const Bytes &Packages) {
  Bytes Out;
  Put(Out, Packages.size() + 4, 4);
  return Out + Packages;
}

inline constexpr EFI_GUID kListGuid = {0x5a1e0001, 0x0b0c, 0x4d0e, {0x80, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}};

}  // namespace hii_test

// The simulated HII database: package lists parsed as a real database takes them, handles,
// the string protocol's statuses and size protocol.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HiiPackageBytes.h"
#include "MachineFixture.h"
#include "platform/Firmware.h"
#include "sim/GuardedBytes.h"
#include "sim/Hii.h"

namespace {

using namespace hii_test;

// A second list GUID, for lists that must not collide with those under kListGuid.
constexpr EFI_GUID kOtherGuid = {0x5a1e0002, 0x0b0c, 0x4d0e, {0x80, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18}};

// Two string packages with a forms package between them, so that the order of mixed types can be
// checked. Ids start at 1 in each language, and id 3 exists in French alone, which tells an absent
// id from an absent language.
Bytes TwoLanguages() {
  return List(kListGuid, TextPackage("en-US", {u"English", u"Title"}) + Package(EFI_HII_PACKAGE_FORMS, Bytes(6)) +
                             TextPackage("fr-FR", {u"Fran\u00E7ais", u"Titre", u"Seul"}) + EndPackage());
}

// Registers package lists through the protocol as a driver would, then looks both at the
// protocol's answers and at the database's parsed lists. Register returns the bare status for
// tests of failure, while Registered expects success and returns the handle.
class HiiDatabaseTest : public ::testing::Test {
 protected:
  // The member initialisers run first, so the HII database is already installed when the machine
  // is attached.
  HiiDatabaseTest() { M.Attach(); }

  // The list in memory that ends where it does, so that a read past it faults.
  EFI_STATUS Register(const Bytes &ListBytes, EFI_HII_HANDLE *Handle, EFI_HANDLE Driver = nullptr) {
    // The guarded copy stays in Lists until the fixture goes, so a list handed to the database
    // remains readable for the whole test.
    Lists.push_back(std::make_unique<sim::GuardedBytes>(ListBytes.data(), ListBytes.size()));
    return Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Lists.back()->Data()), Driver,
                              Handle);
  }
  EFI_HII_HANDLE Registered(const Bytes &ListBytes, EFI_HANDLE Driver = nullptr) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Register(ListBytes, &Handle, Driver), EFI_SUCCESS);
    EXPECT_NE(Handle, nullptr);
    return Handle;
  }
  EFI_STATUS String(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, std::u16string *Text = nullptr) {
    CHAR16 Buffer[64];
    UINTN Size = sizeof(Buffer);
    EFI_STATUS Status = Str->GetString(Str, Language, Handle, Id, Buffer, &Size, nullptr);
    // On success Size is the number of bytes with the terminator. For "Title" that is 12, and 12 /
    // 2 - 1 leaves its 5 characters.
    if (Status == EFI_SUCCESS && Text != nullptr) *Text = std::u16string(Buffer, Size / 2 - 1);
    return Status;
  }

  // The order of these members matters: Hii is installed into M, and the two protocol pointers are
  // taken from Hii, so each must be declared after what it uses.
  sim::Machine M;
  sim::HiiDatabase &Hii = sim::InstallHii(M);
  EFI_HII_DATABASE_PROTOCOL *Db = Hii.DatabaseProtocol();
  EFI_HII_STRING_PROTOCOL *Str = Hii.StringProtocol();
  std::vector<std::unique_ptr<sim::GuardedBytes>> Lists;
};

TEST_F(HiiDatabaseTest, TheProtocolsAreFoundOnAHandleOfTheirOwn) {
  EXPECT_EQ(gHiiDatabase, Db);
  EXPECT_EQ(gHiiString, Str);
  EXPECT_EQ(M.FindProtocol(Hii.Handle(), gEfiHiiStringProtocolGuid), Str);
  EXPECT_NE(Hii.Handle(), M.ImageHandle());
  // Installing again returns the same database and does not make a second one.
  EXPECT_EQ(&sim::InstallHii(M), &Hii);
}

TEST_F(HiiDatabaseTest, ARegisteredListIsTakenApart) {
  EFI_HANDLE Driver = M.ImageHandle();
  EFI_HII_HANDLE Handle = Registered(TwoLanguages(), Driver);
  ASSERT_EQ(Hii.Lists().size(), 1u);
  const sim::HiiPackageList *List = Hii.Find(Handle);
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(sim::SameGuid(List->Guid, kListGuid));
  EXPECT_EQ(List->DriverHandle, Driver);
  // The types are kept in list order, and the end package is not among them.
  EXPECT_EQ(List->PackageTypes,
            (std::vector<UINT8>{EFI_HII_PACKAGE_STRINGS, EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_STRINGS}));
  ASSERT_EQ(List->StringPackages.size(), 2u);
  EXPECT_EQ(List->StringPackages[1].Language, "fr-FR");
  // This is a string id, not a text: id 1 of the package is the printable name of its language.
  EXPECT_EQ(List->StringPackages[1].LanguageName, 1);
  EXPECT_EQ(List->StringPackages[1].Strings.at(1), u"Fran\u00E7ais");
  EXPECT_EQ(List->StringPackages[1].Strings.at(3), u"Seul");
}

// Ids count up from 1 as the blocks are read. "one" is 1, the skip of 2 passes over 2 and 3, the
// pair takes 4 and 5, the duplicate of 1 becomes 6, the font block takes none, "seven" is 7, the
// skip of 1 passes over 8, and "nine" is 9.
TEST_F(HiiDatabaseTest, BlocksOtherThanSingleTextsGiveTheirIds) {
  Bytes Blocks = Ucs2(u"one") + Bytes{EFI_HII_SIBT_SKIP1, 2};
  // The count is a little-endian 16-bit number, 2 here, and the texts follow it without block
  // types of their own.
  Blocks = Blocks + Bytes{EFI_HII_SIBT_STRINGS_UCS2, 2, 0} + Text(u"four") + Text(u"five");
  Blocks = Blocks + Bytes{EFI_HII_SIBT_DUPLICATE, 1, 0};
  // The length 8 covers the whole block: two type bytes, the two bytes of the length and four
  // bytes of data. The parser has to step over it by that length.
  Blocks = Blocks + Bytes{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 8, 0, 0xAA, 0xBB, 0xCC, 0xDD};  // no id
  // The byte after the type is a font id, which has to be passed over before the text starts.
  Blocks = Blocks + Bytes{EFI_HII_SIBT_STRING_UCS2_FONT, 0} + Text(u"seven");
  Blocks = Blocks + Bytes{EFI_HII_SIBT_SKIP2, 1, 0} + Ucs2(u"nine") + EndBlock();
  const sim::HiiPackageList *Parsed = Hii.Find(Registered(List(kListGuid, StringPackage("en", Blocks) + EndPackage())));
  ASSERT_NE(Parsed, nullptr);
  std::map<EFI_STRING_ID, std::u16string> Expected = {{1, u"one"}, {4, u"four"},  {5, u"five"},
                                                      {6, u"one"}, {7, u"seven"}, {9, u"nine"}};
  EXPECT_EQ(Parsed->StringPackages.at(0).Strings, Expected);
}

struct MALFORMED_CASE {
  const char *Name;
  Bytes List;
};

// Each entry breaks one rule of the format and keeps the rest well formed, so that a refusal can
// be put down to that rule. For example, a skip of 0xFFFF from id 1 puts the next text at 65536,
// which no 16-bit id can hold. The package longer than its list gets the header word 0x04000400:
// type 4 in the top byte and a length of 0x400 below it.
std::vector<MALFORMED_CASE> MalformedLists() {
  Bytes Good = TextPackage("en-US", {u"English"});
  // Overwrites Size bytes at offset At in a copy of the package, which is why Package is taken by
  // value and Good stays intact for the next entry. The list is built around the patched bytes.
  auto WithPackage = [](Bytes Package, size_t At, uint64_t Value, size_t Size) {
    Patch(Package, At, Value, Size);
    return List(kListGuid, Package + EndPackage());
  };
  auto WithBlocks = [](const Bytes &Blocks) { return List(kListGuid, StringPackage("en-US", Blocks) + EndPackage()); };
  Bytes ShortLength = List(kListGuid, EndPackage());
  // The list header is a 16-byte GUID and a 4-byte length. A stated length of 19 is one less than
  // the header alone.
  Patch(ShortLength, 16, 19, 4);
  Bytes LongEnd = List(kListGuid, Package(EFI_HII_PACKAGE_END, Bytes(4)));
  return {
      {"list length below its header", ShortLength},
      {"no packages, no end package", List(kListGuid, {})},
      {"no end package", List(kListGuid, Good)},
      {"a package after the end package", List(kListGuid, EndPackage() + Good)},
      {"end package with a body", LongEnd},
      {"package shorter than its header", List(kListGuid, Bytes{2, 0, 0, EFI_HII_PACKAGE_FORMS} + EndPackage())},
      {"package longer than the list", WithPackage(Good, 0, 0x04000400, 4)},
      {"package of type all", List(kListGuid, Package(EFI_HII_PACKAGE_TYPE_ALL, {}) + EndPackage())},
      {"guid package without its guid", List(kListGuid, Package(EFI_HII_PACKAGE_TYPE_GUID, Bytes(8)) + EndPackage())},
      {"string package shorter than its header",
       List(kListGuid, Package(EFI_HII_PACKAGE_STRINGS, Bytes(20)) + EndPackage())},
      {"HdrSize without room for the language", WithPackage(Good, kHdrSizeAt, kLanguageAt, 4)},
      {"HdrSize beyond the package", WithPackage(Good, kHdrSizeAt, 0x1000, 4)},
      {"strings before the header's end", WithPackage(Good, kStringInfoOffsetAt, 40, 4)},
      {"strings beyond the package", WithPackage(Good, kStringInfoOffsetAt, 0x1000, 4)},
      {"language not terminated", WithPackage(Good, kLanguageAt + 5, 'X', 1)},
      {"empty language", WithPackage(Good, kLanguageAt, 0, 1)},
      {"no end block", WithBlocks(Ucs2(u"English"))},
      {"text not terminated", WithBlocks(Bytes{EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B', 0})},
      {"text ending in half a character", WithBlocks(Bytes{EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0})},
      {"count of texts beyond the package",
       WithBlocks(Bytes{EFI_HII_SIBT_STRINGS_UCS2, 3, 0} + Text(u"a") + EndBlock())},
      {"unknown block type", WithBlocks(Bytes{0x99} + EndBlock())},
      {"SCSU text", WithBlocks(Bytes{EFI_HII_SIBT_STRING_SCSU, 'A', 0} + EndBlock())},
      {"duplicate of an undefined id", WithBlocks(Bytes{EFI_HII_SIBT_DUPLICATE, 5, 0} + EndBlock())},
      {"ids beyond 0xFFFF", WithBlocks(Bytes{EFI_HII_SIBT_SKIP2, 0xFF, 0xFF} + Ucs2(u"a") + EndBlock())},
      {"extended block shorter than its header", WithBlocks(Bytes{EFI_HII_SIBT_EXT1, 0x40, 2} + EndBlock())},
      {"extended block beyond the package", WithBlocks(Bytes{EFI_HII_SIBT_EXT2, 0x40, 0x00, 0x10, 0} + EndBlock())},
  };
}

// Register places each list directly before memory that faults, so a parser that trusts a bad
// length crashes here and does not pass by luck.
TEST_F(HiiDatabaseTest, MalformedListsAreRefusedWithoutReadingPastThem) {
  for (const MALFORMED_CASE &Case : MalformedLists()) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Register(Case.List, &Handle), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ(Handle, nullptr) << Case.Name;
  }
  // A refused list must leave nothing behind, neither an entry in the database nor a pool copy.
  EXPECT_TRUE(Hii.Lists().empty());
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(HiiDatabaseTest, AListLongerThanItsPoolBufferIsRefused) {
  Bytes ListBytes = TwoLanguages();
  VOID *Buffer = nullptr;
  ASSERT_EQ(M.SystemTable()->BootServices->AllocatePool(EfiBootServicesData, ListBytes.size() - 1, &Buffer),
            EFI_SUCCESS);
  // The buffer has all bytes but the last, while the header inside still states the full length.
  // The list itself is well formed, so the refusal has to come from the size of the pool
  // allocation.
  std::memcpy(Buffer, ListBytes.data(), ListBytes.size() - 1);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer), nullptr, &Handle),
            EFI_INVALID_PARAMETER);
  M.SystemTable()->BootServices->FreePool(Buffer);
}

TEST_F(HiiDatabaseTest, ArgumentsAndThisAreChecked) {
  EFI_HII_HANDLE Handle = nullptr;
  Bytes ListBytes = TwoLanguages();
  auto *List = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(ListBytes.data());
  EXPECT_EQ(Db->NewPackageList(Db, nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->NewPackageList(Db, List, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The copy has the same function pointers but another address. This is compared by address, so
  // the call is refused.
  EFI_HII_DATABASE_PROTOCOL Copy = *Db;
  EXPECT_EQ(Db->NewPackageList(&Copy, List, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RemovePackageList(Db, nullptr), EFI_NOT_FOUND);
  EXPECT_TRUE(Hii.Lists().empty());
}

TEST_F(HiiDatabaseTest, EachListGetsANewHandleAndARemovedOneIsGone) {
  EFI_HII_HANDLE First = Registered(TwoLanguages());
  ASSERT_EQ(Db->RemovePackageList(Db, First), EFI_SUCCESS);
  EFI_HII_HANDLE Second = Registered(TwoLanguages());
  // A handle is not used again after removal, so the old one cannot reach the new list by
  // accident, as the checks below show.
  EXPECT_NE(Second, First);

  EXPECT_EQ(String(First, "en-US", 1), EFI_NOT_FOUND);
  UINTN Size = 0;
  EXPECT_EQ(Str->GetLanguages(Str, First, nullptr, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Db->RemovePackageList(Db, First), EFI_NOT_FOUND);
  EXPECT_EQ(String(Second, "en-US", 1), EFI_SUCCESS);
  ASSERT_EQ(Hii.Lists().size(), 1u);
  EXPECT_EQ(Hii.Lists()[0]->Handle, Second);
}

TEST_F(HiiDatabaseTest, TheSameGuidAndDriverAreRefusedWhileRegistered) {
  EFI_HANDLE Driver = M.ImageHandle();
  EFI_HII_HANDLE First = Registered(TwoLanguages(), Driver);
  EFI_HII_HANDLE Handle = nullptr;
  // The pair of GUID and driver must be unique among registered lists. A change in either one is
  // enough for the next two registrations to pass.
  EXPECT_EQ(Register(TwoLanguages(), &Handle, Driver), EFI_INVALID_PARAMETER);
  Registered(TwoLanguages());                                                         // another driver
  Registered(List(kOtherGuid, TextPackage("en-US", {u"x"}) + EndPackage()), Driver);  // another GUID
  ASSERT_EQ(Db->RemovePackageList(Db, First), EFI_SUCCESS);
  Registered(TwoLanguages(), Driver);
  // The list without a driver, the one with the other GUID, and the one registered again after the
  // removal.
  EXPECT_EQ(Hii.Lists().size(), 3u);
}

TEST_F(HiiDatabaseTest, TheDatabasesCopyIsPoolMemoryUntilRemoval) {
  Bytes ListBytes = TwoLanguages();
  // The next allocation is the database's copy of the list. When it fails, the list must not be
  // entered either.
  M.Memory().FailNthAllocation(1);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Register(ListBytes, &Handle), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Hii.Lists().empty());

  Handle = Registered(ListBytes);
  ASSERT_EQ(M.Memory().Live().size(), 1u);
  // One allocation of exactly the list's length: what the database parses out of it does not show
  // up in the machine's pool.
  EXPECT_EQ(M.Memory().Live()[0].Size, ListBytes.size());
  EXPECT_EQ(M.Memory().Live()[0].Type, EfiBootServicesData);
  Db->RemovePackageList(Db, Handle);
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(HiiDatabaseTest, APowerOnEmptiesTheDatabase) {
  EFI_HANDLE Driver = M.ImageHandle();
  EFI_HII_HANDLE Handle = Registered(TwoLanguages(), Driver);
  M.BootImage(SIM_PROBE_IMAGE_PATH);
  EXPECT_TRUE(Hii.Lists().empty());
  EXPECT_EQ(String(Handle, "en-US", 1), EFI_NOT_FOUND);
  // The same GUID and driver would be refused if the earlier registration had survived the boot.
  Registered(TwoLanguages(), Driver);
}

TEST_F(HiiDatabaseTest, ARegistrationCanBeMadeToFail) {
  Hii.FailNewPackageList(EFI_DEVICE_ERROR);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Register(TwoLanguages(), &Handle), EFI_DEVICE_ERROR);
  // Setting the status to success switches the forced failure off again.
  Hii.FailNewPackageList(EFI_SUCCESS);
  Registered(TwoLanguages());
}

TEST_F(HiiDatabaseTest, LanguagesInPackageOrderWithTheSizeProtocol) {
  EFI_HII_HANDLE Handle = Registered(TwoLanguages());
  UINTN Size = 0;
  ASSERT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // 11 characters and the terminator make 12 bytes, and the semicolon joins the languages in
  // package order.
  EXPECT_EQ(Size, sizeof("en-US;fr-FR"));
  std::string Languages(Size, '*');
  // One byte short. The call must leave the buffer of asterisks untouched and set Size back to 12,
  // which is what lets the following call succeed.
  Size--;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages.data(), &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Languages, std::string(12, '*'));
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages.data(), &Size), EFI_SUCCESS);
  // The explicit length of 12 takes the terminator into the comparison.
  EXPECT_EQ(Languages, std::string("en-US;fr-FR", 12));

  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer asks for the size only when Size is 0. With a size given it is a bad argument,
  // even though 4 would also be too small.
  Size = 4;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
  EFI_HII_HANDLE NoStrings = Registered(List(kOtherGuid, Package(EFI_HII_PACKAGE_FORMS, {}) + EndPackage()));
  Size = 0;
  EXPECT_EQ(Str->GetLanguages(Str, NoStrings, nullptr, &Size), EFI_NOT_FOUND);
}

// The language is compared without regard to case but as a whole, so "FR-fr" matches and "en" does
// not. For an absent language the id decides: id 3 exists in French, so the language is at fault,
// while id 9 exists nowhere and is not found.
TEST_F(HiiDatabaseTest, StringsByLanguageAndId) {
  EFI_HII_HANDLE Handle = Registered(TwoLanguages());
  struct {
    const char *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"en-US", 2, EFI_SUCCESS, u"Title"},
      {"fr-FR", 2, EFI_SUCCESS, u"Titre"},
      {"FR-fr", 1, EFI_SUCCESS, u"Fran\u00E7ais"},
      {"en-US", 3, EFI_NOT_FOUND, u""},  // fr-FR has it, en-US not
      {"de-DE", 3, EFI_INVALID_LANGUAGE, u""},
      {"de-DE", 9, EFI_NOT_FOUND, u""},
      {"en-US", 0, EFI_NOT_FOUND, u""},
      {"en", 1, EFI_INVALID_LANGUAGE, u""},
  };
  for (const auto &Case : Cases) {
    std::u16string Text;
    EXPECT_EQ(String(Handle, Case.Language, Case.Id, &Text), Case.Status) << Case.Language << " " << Case.Id;
    EXPECT_EQ(Text, Case.Text) << Case.Language << " " << Case.Id;
  }
}

TEST_F(HiiDatabaseTest, StringsWithTheSizeProtocol) {
  EFI_HII_HANDLE Handle = Registered(TwoLanguages());
  UINTN Size = 0;
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 2, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"Title"));
  CHAR16 Buffer[6] = {u'*', u'*', u'*', u'*', u'*', u'*'};
  // The buffer fits "Title" and its terminator exactly, at 12 bytes. With 11 nothing may be
  // written, and the call puts the needed 12 into Size for the next attempt.
  Size = sizeof(Buffer) - 1;
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 2, Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], u'*');
  // Starts as a non-null value, its own address, so the null check below proves that the call has
  // written it.
  EFI_FONT_INFO *Font = reinterpret_cast<EFI_FONT_INFO *>(&Font);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 2, Buffer, &Size, &Font), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"Title");
  EXPECT_EQ(Font, nullptr);

  EXPECT_EQ(Str->GetString(Str, nullptr, Handle, 2, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 2, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Size is still 12 from the calls above, so a null buffer here is an error and not a question
  // about the size.
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 2, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, MembersNotOfferedAnswerUnsupported) {
  EFI_HII_HANDLE Handle = Registered(TwoLanguages());
  EXPECT_EQ(Db->UpdatePackageList(Db, Handle, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Str->SetString(Str, Handle, 1, "en-US", nullptr, nullptr), EFI_UNSUPPORTED);
  // The machine notes calls to members it does not offer by name and in order, so a test can see
  // that code under test has used one.
  EXPECT_EQ(M.UnexpectedCalls(), (std::vector<std::string>{"UpdatePackageList", "SetString"}));
}

}  // namespace

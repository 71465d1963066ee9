// HiiAddPackages, HiiRemovePackages and HiiGetString against the simulated HII database.
#include <gtest/gtest.h>

#include "platform/Firmware.h"
#include "platform/kit/Hii.h"
#include "tests/platform/HiiFixture.h"
#include "tests/sim/HiiPackageBytes.h"

namespace {

using namespace hii_test;

class KitHiiTest : public HiiMachine {
 protected:
  // The word the tests look up is string 2 in both languages, so the text that comes back tells
  // which language was chosen.
  Bytes English = PackageBlock(TextPackage("en-US", {u"English", u"Yes"}));
  // This block holds two packages, so a block cannot be taken for a single package when the list
  // is put together.
  Bytes FrenchAndForms =
      PackageBlock(TextPackage("fr-FR", {u"Fran\u00E7ais", u"Oui"}) + Package(EFI_HII_PACKAGE_FORMS, Bytes(10)));
  EFI_HII_HANDLE Add(const Bytes &Block) { return HiiAddPackages(&kListGuid, M.ImageHandle(), Block.data(), NULL); }
  EFI_HII_HANDLE AddBoth() {
    return HiiAddPackages(&kListGuid, M.ImageHandle(), English.data(), FrenchAndForms.data(), NULL);
  }
};

TEST_F(KitHiiTest, PackagesOfAllBlocksMakeOneListWithItsHeaderAndEnd) {
  EFI_HII_HANDLE Handle = AddBoth();
  ASSERT_NE(Handle, nullptr);
  const sim::HiiPackageList *List = Hii.Find(Handle);
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(sim::SameGuid(List->Guid, kListGuid));
  EXPECT_EQ(List->DriverHandle, M.ImageHandle());
  EXPECT_EQ(List->PackageTypes,
            (std::vector<UINT8>{EFI_HII_PACKAGE_STRINGS, EFI_HII_PACKAGE_STRINGS, EFI_HII_PACKAGE_FORMS}));
  // Index 1 is the string package of the second block: the blocks keep the order of the arguments.
  EXPECT_EQ(List->StringPackages.at(1).Strings.at(2), u"Oui");
  // The kit's list is freed; what is left is the database's copy: header, packages, end package.
  ASSERT_EQ(M.Memory().Live().size(), 1u);
  // 20 bytes are the list header, a GUID and a length. Each block loses its own 4-byte length, and
  // the last 4 bytes are the end package.
  EXPECT_EQ(M.Memory().Live()[0].Size, 20 + (English.size() - 4) + (FrenchAndForms.size() - 4) + 4);

  HiiRemovePackages(Handle);
  EXPECT_TRUE(Hii.Lists().empty());
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(KitHiiTest, WithoutBlocksTheListHoldsOnlyItsEnd) {
  // The first NULL is the driver handle, the second ends the list of blocks before it has begun.
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, NULL, NULL);
  ASSERT_NE(Handle, nullptr);
  EXPECT_TRUE(Hii.Find(Handle)->PackageTypes.empty());
  EXPECT_EQ(Hii.Find(Handle)->DriverHandle, nullptr);
}

TEST_F(KitHiiTest, RegistrationFailuresAnswerNullAndLeaveNothing) {
  // A block opens with its length, lowest byte first. A length of 3 is less than the 4 bytes of
  // the length field itself.
  Bytes TooShort = {3, 0, 0, 0};
  EXPECT_EQ(Add(TooShort), nullptr);
  EXPECT_EQ(HiiAddPackages(NULL, M.ImageHandle(), English.data(), NULL), nullptr);
  // The database refuses after the kit has built its list, so the kit must still free that list.
  // EFI_SUCCESS below turns the refusal off again.
  Hii.FailNewPackageList(EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Add(English), nullptr);
  Hii.FailNewPackageList(EFI_SUCCESS);
  EXPECT_TRUE(Hii.Lists().empty());
  EXPECT_TRUE(M.Memory().Live().empty());

  EFI_HII_DATABASE_PROTOCOL *Database = gHiiDatabase;
  gHiiDatabase = NULL;
  EXPECT_EQ(Add(English), nullptr);
  // Any non-null pointer serves as a handle here, as it must not be followed.
  HiiRemovePackages(&Database);  // no database: nothing to call
  gHiiDatabase = Database;
  HiiRemovePackages(NULL);
  EXPECT_TRUE(M.UnexpectedCalls().empty());
}

TEST_F(KitHiiTest, NoAllocationFailureLeaks) {
  // When an allocation fails, AddBoth can answer NULL, which HiiRemovePackages accepts. When none
  // does, the removal gives back the database's copy, so each attempt ends where it began.
  ExpectNoLeakWhenAnyAllocationFails(M.Memory(), [&] { HiiRemovePackages(AddBoth()); });
  // Registered outside the attempts, so its memory is part of the state each one is compared with.
  EFI_HII_HANDLE Handle = AddBoth();
  SetPlatformLanguage("fr-FR");
  ExpectNoLeakWhenAnyAllocationFails(M.Memory(), [&] { Take(HiiGetString(Handle, 2, NULL)); });
}

TEST_F(KitHiiTest, TheLanguageArgumentComesBeforeThePlatformLanguage) {
  EFI_HII_HANDLE Handle = AddBoth();
  SetPlatformLanguage("en-US");
  EXPECT_EQ(Take(HiiGetString(Handle, 2, "fr-FR")), u"Oui");
  // "de-DE" is not in the list, so the platform language decides; changing it to French below
  // changes the answer to the same request.
  EXPECT_EQ(Take(HiiGetString(Handle, 2, "de-DE")), u"Yes");
  SetPlatformLanguage("fr-FR");
  EXPECT_EQ(Take(HiiGetString(Handle, 2, "de-DE")), u"Oui");
}

TEST_F(KitHiiTest, WithoutAMatchTheListsFirstLanguage) {
  // French comes first here, so that the list's first language cannot be confused with a built-in
  // preference for English.
  Bytes FrenchFirst =
      PackageBlock(TextPackage("fr-FR", {u"Fran\u00E7ais", u"Oui"}) + TextPackage("en-US", {u"English", u"Yes"}));
  EFI_HII_HANDLE Handle = Add(FrenchFirst);
  // No platform language is set yet. One that matches nothing, as below, leads to the same answer.
  EXPECT_EQ(Take(HiiGetString(Handle, 2, NULL)), u"Oui");
  SetPlatformLanguage("de-DE");
  EXPECT_EQ(Take(HiiGetString(Handle, 2, NULL)), u"Oui");
  SetPlatformLanguage("en-US");
  EXPECT_EQ(Take(HiiGetString(Handle, 2, NULL)), u"Yes");
}

TEST_F(KitHiiTest, APlatformLanguageWithoutItsNulIsReadSafely) {
  EFI_HII_HANDLE Handle = AddBoth();
  // The variable's five bytes have no end mark, so the reader has to bound the text by the
  // variable's size.
  SetPlatformLanguage("fr-FR", false);
  EXPECT_EQ(Take(HiiGetString(Handle, 2, NULL)), u"Oui");
  SetPlatformLanguage("", false);
  EXPECT_EQ(Take(HiiGetString(Handle, 2, NULL)), u"Yes");
}

TEST_F(KitHiiTest, LookupsThatCannotSucceedAnswerNull) {
  EFI_HII_HANDLE Handle = AddBoth();
  // The packages hold strings 1 and 2; 3 is past the end and 0 names no string.
  EXPECT_EQ(Take(HiiGetString(Handle, 3, NULL)), std::nullopt);
  EXPECT_EQ(Take(HiiGetString(Handle, 0, NULL)), std::nullopt);
  EXPECT_EQ(Take(HiiGetString(NULL, 1, NULL)), std::nullopt);
  EFI_HII_STRING_PROTOCOL *Strings = gHiiString;
  gHiiString = NULL;
  EXPECT_EQ(Take(HiiGetString(Handle, 1, NULL)), std::nullopt);
  gHiiString = Strings;
  HiiRemovePackages(Handle);
  // The handle is stale now and must be looked up in the database, not followed.
  EXPECT_EQ(Take(HiiGetString(Handle, 1, NULL)), std::nullopt);
  EXPECT_TRUE(M.Memory().Live().empty());
}

}  // namespace

// The menu's texts looked up in the platform language, as the menu fetches them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/RunState.h"
#include "tests/platform/HiiFixture.h"
#include "ui/StringPackages.h"

namespace {

using hii_test::Take;

// The two help texts differ, which lets a lookup show the package it was answered from.
constexpr char16_t kEnglishVdiHelp[] = u"Open Windows VDI Boot Service menu.";
constexpr char16_t kFrenchVdiHelp[] = u"Open Windows VDI Boot Serivre menu.";

class StringLookupTest : public hii_test::HiiMachine {
 protected:
  StringLookupTest() {
    gAppImageHandle = M.ImageHandle();
    // The handle is a global that outlives each test's machine, so it is reset before registering.
    gHiiHandle = NULL;
    RegisterStringPackages();
  }
  // Runs before the base class is destroyed, while the machine and its database still exist.
  ~StringLookupTest() override { RemoveStringPackages(); }

  std::optional<std::u16string> Text(EFI_STRING_ID Id) { return Take(HiiGetString(gHiiHandle, Id, NULL)); }
};

TEST_F(StringLookupTest, ThePlatformLanguageChoosesThePackage) {
  // A bare "fr" gives en-US: RFC 4646 lookup shortens the requested tag, never the supported one.
  struct {
    const char *PlatformLang;  // NULL: the variable is absent
    bool French;
  } Cases[] = {
      {NULL, false}, {"en-US", false},       {"fr-FR", true}, {"de-DE", false},
      {"fr", false}, {"fr-FR-x-menu", true}, {"FR-FR", true}, {"", false},
  };
  // The language set by one case stays for the next, and nothing here deletes the variable, so the
  // absent case has to come first.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.PlatformLang == NULL ? "(absent)" : Case.PlatformLang);
    if (Case.PlatformLang != NULL) SetPlatformLanguage(Case.PlatformLang);
    // The tag fr-FR-x-menu is shortened until fr-FR matches, FR-FR matches without regard to case,
    // and de-DE falls back to the first package.
    EXPECT_EQ(Text(STR_LANGUAGE_NAME), Case.French ? u"Fran\u00E7ais" : u"English");
    EXPECT_EQ(Text(STR_HELP_VDI), Case.French ? kFrenchVdiHelp : kEnglishVdiHelp);
    EXPECT_EQ(Text(STR_ENTRY_VDI), u"Windows VDI Boot Service");  // the same in both
    EXPECT_EQ(Text(STR_ENTRY_NOTICES), u"Other Software Licenses");
  }
  EXPECT_TRUE(M.UnexpectedCalls().empty());
}

TEST_F(StringLookupTest, AChangeOfThePlatformLanguageShowsAtTheNextLookup) {
  EXPECT_EQ(Text(STR_HELP_VDI), kEnglishVdiHelp);
  SetPlatformLanguage("fr-FR");
  // No registration lies between the two lookups: the language is read at each one.
  EXPECT_EQ(Text(STR_HELP_VDI), kFrenchVdiHelp);
}

TEST_F(StringLookupTest, IdsOutsideThePackagesGiveNull) {
  EXPECT_EQ(Text(0), std::nullopt);
  // The packages hold ids 1 to 16, so 0 and 17 are the nearest ids outside.
  EXPECT_EQ(Text(17), std::nullopt);
  EXPECT_EQ(Text(0xFFFF), std::nullopt);
  EXPECT_EQ(Text(16), u"Other Software Licenses");
}

TEST_F(StringLookupTest, AfterAFailedRegistrationEveryLookupGivesNull) {
  // The constructor has already registered the packages; they are removed so that the failing
  // attempt starts without a handle.
  RemoveStringPackages();
  Hii.FailNewPackageList(EFI_DEVICE_ERROR);
  RegisterStringPackages();
  ASSERT_EQ(gHiiHandle, nullptr);
  for (EFI_STRING_ID Id = 1; Id <= 16; Id++) EXPECT_EQ(Text(Id), std::nullopt) << Id;
}

TEST_F(StringLookupTest, NoAllocationFailureLeaks) {
  SetPlatformLanguage("fr-FR");
  hii_test::ExpectNoLeakWhenAnyAllocationFails(M.Memory(), [&] {
    std::optional<std::u16string> Help = Text(STR_HELP_VDI);
    // Without memory for the platform language the first package is the answer.
    if (Help) EXPECT_TRUE(*Help == kFrenchVdiHelp || *Help == kEnglishVdiHelp);
  });
}

}  // namespace

// The menu's string packages: the built block read byte by byte, and its registration with
// the firmware's HII database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/RunState.h"
#include "platform/Firmware.h"
#include "tests/platform/HiiFixture.h"
#include "ui/StringPackageBlock.h"
#include "ui/StringPackages.h"

namespace {

// In id order: element 0 is id 1 and element 15 is id 16. A text added in the middle would shift
// the ids of all that follow.
const std::vector<std::u16string> kEnglish = {
    u"English",
    u"Morvex Cloud Services",
    u"Version 1.8.004AD",
    u"ENTER to select option. F6 to exit.",
    u"Please have your customer key ready prior to clicking the link.",
    u"Open Windows VDI Boot Service menu.",
    u"Select for Morvex BIOS Field Service.",
    u"Update your machine's BIOS over the cloud.",
    u"Read Software License terms and conditions.",
    u"Morvex Cloud Rebuild Recovery (Ethernet Only)",
    u"Morvex Cloud Rebuild Recovery (Ethernet or Wireless)",
    u"Windows VDI Boot Service",
    u"Morvex Service",
    u"BIOS/Firmware Update Service",
    u"License Agreement",
    u"Other Software Licenses",
};

// The French package repeats the English texts except for ids 1 and 6.
std::vector<std::u16string> French() {
  std::vector<std::u16string> Texts = kEnglish;
  Texts[0] = u"Fran\u00E7ais";
  Texts[5] = u"Open Windows VDI Boot Serivre menu.";
  return Texts;
}

// Little-endian reads from the block, each checked against its length.
class BlockReader {
 public:
  BlockReader(const UINT8 *Bytes, size_t Length) : bytes_(Bytes), length_(Length) {}
  // Puts the bytes together lowest first: 34 00 00 00 gives 0x34, which is 52. EXPECT_LE only
  // records a failure and goes on, so the loop has its own bound; bytes past the end count as
  // zero.
  uint32_t Number(size_t Size) {
    EXPECT_LE(at_ + Size, length_) << "read past the block at " << at_;
    uint32_t Value = 0;
    for (size_t Index = 0; Index < Size && at_ < length_; Index++) Value |= uint32_t{bytes_[at_++]} << (8 * Index);
    return Value;
  }
  std::u16string Text() {
    std::u16string Out;
    // The terminating zero is consumed but not added, which leaves the reader on the next block.
    // The test of at_ ends the loop when the text runs to the end without a zero.
    for (uint32_t Char = Number(2); Char != 0 && at_ < length_; Char = Number(2)) Out += static_cast<char16_t>(Char);
    return Out;
  }
  std::string Ascii() {
    std::string Out;
    for (uint32_t Char = Number(1); Char != 0 && at_ < length_; Char = Number(1)) Out += static_cast<char>(Char);
    return Out;
  }
  size_t At() const { return at_; }

 private:
  const UINT8 *bytes_;
  size_t length_;
  size_t at_ = 0;
};

// Reads one package from the reader's position and leaves the reader just behind it, so that calls
// in a row check consecutive packages.
void ExpectPackage(BlockReader &Block, const std::string &Language, const std::vector<std::u16string> &Texts) {
  SCOPED_TRACE(Language);
  size_t Start = Block.At();
  uint32_t Header = Block.Number(4);
  // The low 24 bits are the length and the top 8 the type: 0x04000234 would be a strings package
  // of 0x234 = 564 bytes.
  uint32_t Length = Header & 0xFFFFFF;
  EXPECT_EQ(Header >> 24, 0x04u) << "EFI_HII_PACKAGE_STRINGS";
  EXPECT_EQ(Block.Number(4), 52u) << "HdrSize";
  EXPECT_EQ(Block.Number(4), 52u) << "StringInfoOffset";
  for (int Index = 0; Index < 16; Index++) EXPECT_EQ(Block.Number(2), 0u) << "LanguageWindow[" << Index << "]";
  EXPECT_EQ(Block.Number(2), 1u) << "LanguageName";
  EXPECT_EQ(Block.Ascii(), Language);
  // Three 4-byte fields, 16 window entries of 2 bytes and the 2-byte name id make 46; a
  // five-character tag with its zero adds 6, giving 52.
  EXPECT_EQ(Block.At() - Start, 52u);
  // Ids are not stored in these blocks; the position alone gives them, counting from 1.
  for (size_t Id = 1; Id <= Texts.size(); Id++) {
    EXPECT_EQ(Block.Number(1), 0x14u) << "EFI_HII_SIBT_STRING_UCS2 of id " << Id;
    EXPECT_EQ(Block.Text(), Texts[Id - 1]) << "id " << Id;
  }
  EXPECT_EQ(Block.Number(1), 0x00u) << "EFI_HII_SIBT_END";
  // The length counts from the package header through the end block.
  EXPECT_EQ(Block.At() - Start, Length) << "the package's length";
}

TEST(StringPackageBlockTest, TwoStringPackagesEnglishFirstByteForByte) {
  uint32_t Length;
  // The total length is needed before a bounded reader can be made. It is copied out because a
  // byte array need not be aligned for a 32-bit read.
  std::memcpy(&Length, gStringPackageBlock, sizeof(Length));
  BlockReader Block(gStringPackageBlock, Length);
  EXPECT_EQ(Block.Number(4), Length);
  ExpectPackage(Block, "en-US", kEnglish);
  ExpectPackage(Block, "fr-FR", French());
  EXPECT_EQ(Block.At(), Length) << "nothing follows the two packages";
}

class StringPackagesTest : public hii_test::HiiMachine {
 protected:
  StringPackagesTest() {
    gAppImageHandle = M.ImageHandle();
    gHiiHandle = NULL;
  }
};

TEST_F(StringPackagesTest, TheFirmwareTakesBothPackagesWithAllTexts) {
  RegisterStringPackages();
  ASSERT_NE(gHiiHandle, nullptr);
  const sim::HiiPackageList *List = Hii.Find(gHiiHandle);
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(sim::SameGuid(List->Guid, gAppPackageListGuid));
  EXPECT_EQ(List->DriverHandle, M.ImageHandle());
  ASSERT_EQ(List->StringPackages.size(), 2u);
  const std::vector<std::u16string> Expected[] = {kEnglish, French()};
  for (size_t Index = 0; Index < 2; Index++) {
    const sim::HiiStringPackage &Package = List->StringPackages[Index];
    EXPECT_EQ(Package.Language, Index == 0 ? "en-US" : "fr-FR");
    EXPECT_EQ(Package.LanguageName, STR_LANGUAGE_NAME);
    ASSERT_EQ(Package.Strings.size(), 16u);
    for (EFI_STRING_ID Id = 1; Id <= 16; Id++) EXPECT_EQ(Package.Strings.at(Id), Expected[Index][Id - 1]);
  }

  RemoveStringPackages();
  EXPECT_EQ(gHiiHandle, nullptr);
  EXPECT_TRUE(Hii.Lists().empty());
  EXPECT_TRUE(M.Memory().Live().empty());
  RemoveStringPackages();  // nothing registered: nothing to do
  EXPECT_TRUE(M.UnexpectedCalls().empty());
}

TEST_F(StringPackagesTest, EachRegistrationHasANewHandleAndTheLastOneIsGone) {
  RegisterStringPackages();
  // Kept because removal sets the global handle to NULL.
  EFI_HII_HANDLE First = gHiiHandle;
  RemoveStringPackages();
  RegisterStringPackages();
  EXPECT_NE(gHiiHandle, nullptr);
  EXPECT_NE(gHiiHandle, First);
  EXPECT_EQ(Hii.Find(First), nullptr);
  EXPECT_EQ(HiiGetString(First, STR_MENU_TITLE, NULL), nullptr);
}

// The database refuses a list of the same GUID and driver while one is registered.
TEST_F(StringPackagesTest, ARegistrationOverAnUnremovedOneReplacesIt) {
  RegisterStringPackages();
  EFI_HII_HANDLE First = gHiiHandle;
  RegisterStringPackages();
  ASSERT_NE(gHiiHandle, nullptr);
  EXPECT_NE(gHiiHandle, First);
  ASSERT_EQ(Hii.Lists().size(), 1u);
  EXPECT_EQ(Hii.Lists()[0]->Handle, gHiiHandle);
}

TEST_F(StringPackagesTest, FailedRegistrationsLeaveNoHandleAndNoMemory) {
  Hii.FailNewPackageList(EFI_OUT_OF_RESOURCES);
  RegisterStringPackages();
  EXPECT_EQ(gHiiHandle, nullptr);
  // Lifts the refusal; otherwise the rounds below would all take the path of a refused list.
  Hii.FailNewPackageList(EFI_SUCCESS);
  // Registering and removing in the same round lets rounds that succeed end with nothing allocated
  // as well.
  hii_test::ExpectNoLeakWhenAnyAllocationFails(M.Memory(), [] {
    RegisterStringPackages();
    RemoveStringPackages();
  });
  EXPECT_TRUE(M.Memory().Live().empty());
}

// Uses a bare machine and not the HII fixture, so there is no database for the registration to
// find.
TEST(StringPackagesWithoutHiiTest, NoDatabaseNoHandle) {
  sim::Machine M;
  M.Attach();
  gHiiHandle = NULL;
  RegisterStringPackages();
  EXPECT_EQ(gHiiHandle, nullptr);
  EXPECT_EQ(HiiGetString(gHiiHandle, STR_MENU_TITLE, NULL), nullptr);
  RemoveStringPackages();
  EXPECT_TRUE(M.Memory().Live().empty());
}

}  // namespace

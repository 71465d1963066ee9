/*
 * Holds the kit's string functions to the same expectations in UCS-2 and ASCII. The tables keep
 * their texts in ASCII, a template runner widens them with OfWidth, and overloads chosen by
 * character type call the function of that width. Copy and append cases start from a known
 * destination and demand either the exact result or an untouched buffer; number cases check value,
 * status and stopping point. Separate tests place unterminated texts before an inaccessible page
 * to catch reads past a limit, and cover null arguments, overlap, lengths, comparison, search and
 * conversion between the widths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/String.h"
#include "tests/platform/KitTestText.h"

namespace {

using kit_test::OfWidth;

// The safe-string functions of one width under the same names, so that one table serves both.
EFI_STATUS CopyS(CHAR16 *D, UINTN M, const CHAR16 *S) { return StrCpyS(D, M, S); }
EFI_STATUS CopyS(CHAR8 *D, UINTN M, const CHAR8 *S) { return AsciiStrCpyS(D, M, S); }
EFI_STATUS CopyNS(CHAR16 *D, UINTN M, const CHAR16 *S, UINTN L) { return StrnCpyS(D, M, S, L); }
EFI_STATUS CopyNS(CHAR8 *D, UINTN M, const CHAR8 *S, UINTN L) { return AsciiStrnCpyS(D, M, S, L); }
EFI_STATUS CatS(CHAR16 *D, UINTN M, const CHAR16 *S) { return StrCatS(D, M, S); }
EFI_STATUS CatS(CHAR8 *D, UINTN M, const CHAR8 *S) { return AsciiStrCatS(D, M, S); }
EFI_STATUS CatNS(CHAR16 *D, UINTN M, const CHAR16 *S, UINTN L) { return StrnCatS(D, M, S, L); }
EFI_STATUS CatNS(CHAR8 *D, UINTN M, const CHAR8 *S, UINTN L) { return AsciiStrnCatS(D, M, S, L); }
// The text is const but the end pointer is not, as with strtoul, so the overloads keep that mix of
// types.
EFI_STATUS Decimal(const CHAR16 *S, CHAR16 **E, UINTN *D) { return StrDecimalToUintnS(S, E, D); }
EFI_STATUS Decimal(const CHAR8 *S, CHAR8 **E, UINTN *D) { return AsciiStrDecimalToUintnS(S, E, D); }
EFI_STATUS Hex(const CHAR16 *S, CHAR16 **E, UINTN *D) { return StrHexToUintnS(S, E, D); }
EFI_STATUS Hex(const CHAR8 *S, CHAR8 **E, UINTN *D) { return AsciiStrHexToUintnS(S, E, D); }

// The two with N take a Length as well, which limits how much of the source is used.
enum class Op { Copy, CopyN, Cat, CatN };

// DestMax counts characters with the terminator, not bytes. "hello" needs 6, so CopyExactlyFits
// passes with 6 and CopyTooSmall fails with 5. For the operations with N, what counts is the
// shorter of Length and the source: "hello" with Length 3 fits a DestMax of 4.
struct SafeCase {
  const char *Label;
  Op Operation;
  UINTN DestMax;
  const char *Source;  // nullptr: a NULL Source
  UINTN Length;        // for CopyN and CatN
  EFI_STATUS Expected;
  const char *Result;  // nullptr: the destination is unmodified
};

void PrintTo(const SafeCase &Case, std::ostream *Out) { *Out << Case.Label; }

// One above the limit, used both as DestMax and as Length. The real destination has 16 characters,
// so the call has to refuse the number before it relies on it.
const UINTN kTooLong = MAX_UNICODE_STRING_LENGTH + 1;

// The destination starts as "xy", a terminator and filler.
const SafeCase kSafeCases[] = {
    {"CopyFits", Op::Copy, 8, "hello", 0, EFI_SUCCESS, "hello"},
    {"CopyExactlyFits", Op::Copy, 6, "hello", 0, EFI_SUCCESS, "hello"},
    {"CopyEmpty", Op::Copy, 1, "", 0, EFI_SUCCESS, ""},
    {"CopyTooSmall", Op::Copy, 5, "hello", 0, EFI_BUFFER_TOO_SMALL, nullptr},
    {"CopyDestMaxZero", Op::Copy, 0, "a", 0, EFI_INVALID_PARAMETER, nullptr},
    {"CopyDestMaxTooLong", Op::Copy, kTooLong, "a", 0, EFI_INVALID_PARAMETER, nullptr},
    {"CopyNullSource", Op::Copy, 8, nullptr, 0, EFI_INVALID_PARAMETER, nullptr},
    {"CopyNPrefix", Op::CopyN, 8, "hello", 3, EFI_SUCCESS, "hel"},
    {"CopyNLengthBelowDestMax", Op::CopyN, 4, "hello", 3, EFI_SUCCESS, "hel"},
    {"CopyNLengthAtDestMax", Op::CopyN, 4, "hello", 4, EFI_BUFFER_TOO_SMALL, nullptr},
    {"CopyNLengthBeyondSource", Op::CopyN, 8, "hi", 6, EFI_SUCCESS, "hi"},
    {"CopyNLengthZero", Op::CopyN, 8, "hello", 0, EFI_SUCCESS, ""},
    {"CopyNLengthTooLong", Op::CopyN, 8, "hello", kTooLong, EFI_INVALID_PARAMETER, nullptr},
    {"CatFits", Op::Cat, 8, "abc", 0, EFI_SUCCESS, "xyabc"},
    {"CatExactlyFits", Op::Cat, 6, "abc", 0, EFI_SUCCESS, "xyabc"},
    {"CatTooSmall", Op::Cat, 5, "abc", 0, EFI_BUFFER_TOO_SMALL, nullptr},
    {"CatNoTerminatorWithinDestMax", Op::Cat, 2, "a", 0, EFI_BAD_BUFFER_SIZE, nullptr},
    {"CatDestMaxZero", Op::Cat, 0, "a", 0, EFI_INVALID_PARAMETER, nullptr},
    {"CatNullSource", Op::Cat, 8, nullptr, 0, EFI_INVALID_PARAMETER, nullptr},
    {"CatNPrefix", Op::CatN, 8, "abcdef", 2, EFI_SUCCESS, "xyab"},
    {"CatNFitsThroughLength", Op::CatN, 4, "abc", 1, EFI_SUCCESS, "xya"},
    {"CatNTooSmall", Op::CatN, 4, "abc", 3, EFI_BUFFER_TOO_SMALL, nullptr},
    {"CatNNoTerminatorWithinDestMax", Op::CatN, 2, "a", 1, EFI_BAD_BUFFER_SIZE, nullptr},
    {"CatNLengthTooLong", Op::CatN, 8, "a", kTooLong, EFI_INVALID_PARAMETER, nullptr},
};

// Runs one row in one width. The destination is rebuilt for each row, so rows do not depend on
// their order.
template <typename CHAR_TYPE>
void RunSafeCase(const SafeCase &Case) {
  // The explicit length keeps the embedded terminator and the filler behind it; without it the
  // string would end after "xy". The 16 characters cover the largest DestMax that is meant to be
  // written to, which is 8.
  std::basic_string<CHAR_TYPE> Initial = OfWidth<CHAR_TYPE>(std::string("xy\0ZZZZZZZZZZZZZ", 16));
  std::basic_string<CHAR_TYPE> Dest = Initial;
  std::basic_string<CHAR_TYPE> Source = OfWidth<CHAR_TYPE>(Case.Source == nullptr ? "" : Case.Source);
  // A null source is kept apart from an empty one: the first is an invalid parameter, while the
  // second is copied as an empty string.
  const CHAR_TYPE *SourcePointer = Case.Source == nullptr ? nullptr : Source.c_str();
  EFI_STATUS Status = 0;
  switch (Case.Operation) {
    case Op::Copy:
      Status = CopyS(&Dest[0], Case.DestMax, SourcePointer);
      break;
    case Op::CopyN:
      Status = CopyNS(&Dest[0], Case.DestMax, SourcePointer, Case.Length);
      break;
    // Appending starts behind "xy", so "abc" needs 2 + 3 + 1 = 6 characters: DestMax 6 succeeds
    // and 5 is too small. With DestMax 2 the terminator at index 2 lies outside the limit, which
    // gives EFI_BAD_BUFFER_SIZE instead.
    case Op::Cat:
      Status = CatS(&Dest[0], Case.DestMax, SourcePointer);
      break;
    case Op::CatN:
      Status = CatNS(&Dest[0], Case.DestMax, SourcePointer, Case.Length);
      break;
  }
  EXPECT_EQ(Status, Case.Expected);
  // A refused call must leave all 16 characters as they were, the first one and the filler
  // included.
  if (Case.Result == nullptr) {
    EXPECT_EQ(Dest, Initial) << "destination modified";
  } else {
    // Compared through c_str(), which ends at the terminator; Dest itself is always 16 characters
    // long.
    EXPECT_EQ(Dest.c_str(), OfWidth<CHAR_TYPE>(Case.Result));
    // Nothing is written past the terminator.
    size_t End = std::char_traits<CHAR_TYPE>::length(Dest.c_str()) + 1;
    // Starts behind the new terminator, but no earlier than index 3, where the filler begins. For
    // an empty result End is 1, and what remains of the old "xy" is left out of the comparison.
    EXPECT_EQ(Dest.substr(std::max<size_t>(End, 3)), Initial.substr(std::max<size_t>(End, 3)));
  }
}

class SafeStringTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeStringTest, Ucs2) { RunSafeCase<CHAR16>(GetParam()); }
TEST_P(SafeStringTest, Ascii) { RunSafeCase<CHAR8>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, SafeStringTest, testing::ValuesIn(kSafeCases),
                         [](const testing::TestParamInfo<SafeCase> &Info) { return Info.param.Label; });

// The table runner passes a real destination each time, so null is tried here. TEST does not use
// the parameterized fixture of the same name; the table's tests run under the prefix Table.
TEST(SafeStringTest, NullDestination) {
  EXPECT_EQ(StrCpyS(nullptr, 8, u"a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrnCpyS(nullptr, 8, u"a", 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrCatS(nullptr, 8, "a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrnCatS(nullptr, 8, "a", 1), EFI_INVALID_PARAMETER);
}

TEST(SafeStringTest, OverlappingBuffersAreRefused) {
  CHAR16 Buffer[16] = u"abcdef";
  // The length is given so that the units behind the terminator are compared as well.
  const std::u16string Before(Buffer, 16);
  // The destination range starts inside the source text. In the next call it is the source that
  // starts inside the destination, so both directions are covered.
  EXPECT_EQ(StrCpyS(Buffer + 2, 8, Buffer), EFI_ACCESS_DENIED);
  EXPECT_EQ(StrCpyS(Buffer, 8, Buffer + 2), EFI_ACCESS_DENIED);
  EXPECT_EQ(StrCatS(Buffer, 16, Buffer + 1), EFI_ACCESS_DENIED);
  EXPECT_EQ(StrnCpyS(Buffer + 1, 4, Buffer, 2), EFI_ACCESS_DENIED);
  EXPECT_EQ(std::u16string(Buffer, 16), Before);

  // Adjacent is not overlapping.
  CHAR8 Narrow[12] = "....abc";
  // DestMax 4 covers indexes 0 to 3 and the source starts at 4. "abc" with its terminator fills
  // the destination exactly.
  EXPECT_EQ(AsciiStrCpyS(Narrow, 4, Narrow + 4), EFI_SUCCESS);
  EXPECT_STREQ(Narrow, "abc");
}

// Each source ends at an inaccessible page without a terminator: a read beyond the limit faults.
TEST(SafeStringTest, SourceIsReadNoFurtherThanTheLimit) {
  kit_test::GuardedBuffer Guard;
  const CHAR16 *Wide = Guard.Unterminated<CHAR16>("abcd");
  CHAR16 Dest[10] = u"xy";
  EXPECT_EQ(StrnLenS(Wide, 4), 4u);
  // The size includes a terminator even though none was found within the limit: (4 + 1) * 2 = 10
  // bytes.
  EXPECT_EQ(StrnSizeS(Wide, 4), 10u);
  // Four characters and no terminator already show that the text cannot fit in 4, so the answer
  // has to come without reading a fifth.
  EXPECT_EQ(StrCpyS(Dest, 4, Wide), EFI_BUFFER_TOO_SMALL);
  // "xy" leaves 4 of the 6 places, so again no more than four source characters may be read.
  EXPECT_EQ(StrCatS(Dest, 6, Wide), EFI_BUFFER_TOO_SMALL);
  // Length ends the read here, not a terminator. The result also shows that the two refused calls
  // above left "xy" in place.
  EXPECT_EQ(StrnCatS(Dest, 10, Wide, 4), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Dest), u"xyabcd");
  EXPECT_EQ(StrnCpyS(Dest, 10, Wide, 4), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Dest), u"abcd");
  EXPECT_EQ(StrnCmp(Wide, u"abcd", 4), 0);

  const CHAR8 *Narrow = Guard.Unterminated<CHAR8>("abcd");
  CHAR8 NarrowDest[10] = "";
  EXPECT_EQ(AsciiStrnLenS(Narrow, 4), 4u);
  EXPECT_EQ(AsciiStrCpyS(NarrowDest, 4, Narrow), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(AsciiStrnCpyS(NarrowDest, 10, Narrow, 3), EFI_SUCCESS);
  EXPECT_STREQ(NarrowDest, "abc");
  CHAR16 Widened[8];
  // The conversion keeps the same limit as the copy: four characters read, then refused for want
  // of a terminator.
  EXPECT_EQ(AsciiStrToUnicodeStrS(Narrow, Widened, 4), EFI_BUFFER_TOO_SMALL);

  // A destination without a terminator within DestMax is not read past it either.
  CHAR8 *Full = Guard.Unterminated<CHAR8>("full");
  // The search for the end of the destination has to stop at DestMax, since the next byte is on
  // the inaccessible page.
  EXPECT_EQ(AsciiStrCatS(Full, 4, "x"), EFI_BAD_BUFFER_SIZE);
}

TEST(StringTest, Lengths) {
  // Null counts as an empty text here and gives no error.
  EXPECT_EQ(StrnLenS(nullptr, 10), 0u);
  EXPECT_EQ(StrnLenS(u"abc", 0), 0u);
  EXPECT_EQ(StrnLenS(u"abc", 2), 2u);
  EXPECT_EQ(StrnLenS(u"abc", 10), 3u);
  // Sizes are in bytes with the terminator, but null or a limit of 0 gives 0. An empty string is
  // different and has the size of its terminator, as StrSize shows below.
  EXPECT_EQ(StrnSizeS(nullptr, 10), 0u);
  EXPECT_EQ(StrnSizeS(u"abc", 0), 0u);
  EXPECT_EQ(StrnSizeS(u"abc", 10), 8u);
  // The limit cuts the text to 2 characters, and the terminator is added on top.
  EXPECT_EQ(AsciiStrnSizeS("abc", 2), 3u);
  EXPECT_EQ(StrLen(u"hello"), 5u);
  EXPECT_EQ(StrSize(u"hello"), 12u);
  EXPECT_EQ(StrSize(u""), 2u);
  EXPECT_EQ(AsciiStrLen("hello"), 5u);
  EXPECT_EQ(AsciiStrSize("hello"), 6u);
}

TEST(StringTest, Comparisons) {
  EXPECT_EQ(StrCmp(u"abc", u"abc"), 0);
  EXPECT_LT(StrCmp(u"abc", u"abd"), 0);
  EXPECT_GT(StrCmp(u"abcd", u"abc"), 0);
  // The low byte 0x2D is smaller than 0x61 for the letter a, so this holds only if whole 16-bit
  // units are compared.
  EXPECT_GT(StrCmp(u"\u4e2d", u"a"), 0);
  EXPECT_EQ(StrnCmp(u"abcX", u"abcY", 3), 0);
  EXPECT_NE(StrnCmp(u"abcX", u"abcY", 4), 0);
  // With a length of 0 nothing is compared, and different texts count as equal.
  EXPECT_EQ(StrnCmp(u"a", u"b", 0), 0);
  EXPECT_EQ(AsciiStrCmp("same", "same"), 0);
  EXPECT_GT(AsciiStrCmp("\xe9", "a"), 0);  // bytes compare unsigned
  EXPECT_LT(AsciiStrnCmp("ab", "abc", 3), 0);
  EXPECT_EQ(AsciiStriCmp("Content-LENGTH", "content-length"), 0);
  // The raw codes are 0x61 and 0x42 and would order the other way; folding the case first puts a
  // before b.
  EXPECT_LT(AsciiStriCmp("a", "B"), 0);
  // These two are 0x20 apart, just like the two cases of a letter, so folding by that bit alone
  // would make them equal.
  EXPECT_NE(AsciiStriCmp("[", "{"), 0);  // only letters fold
}

TEST(StringTest, Search) {
  const CHAR16 *Text = u"aababc";
  // The text first matches "ab" at index 1 and then fails. The search has to go on from the
  // following character to find the match at 3.
  EXPECT_EQ(StrStr(Text, u"abc"), Text + 3);
  // An empty search string is found at the very start.
  EXPECT_EQ(StrStr(Text, u""), Text);
  EXPECT_EQ(StrStr(Text, u"abcd"), nullptr);
  EXPECT_EQ(StrStr(u"", u"a"), nullptr);
  const CHAR8 *Narrow = "Host: x\r\n\r\nbody";
  EXPECT_EQ(AsciiStrStr(Narrow, "\r\n\r\n"), Narrow + 7);
  EXPECT_EQ(AsciiStrStr(Narrow, "\n\n"), nullptr);
}

TEST(StringTest, WidthConversions) {
  CHAR16 Wide[8] = u"ZZZZZZZ";
  // Four characters and the terminator take all 5 places. The byte 0xE9 becomes 0x00E9, without
  // sign extension.
  EXPECT_EQ(AsciiStrToUnicodeStrS("caf\xe9", Wide, 5), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Wide), u"caf\u00e9");
  EXPECT_EQ(AsciiStrToUnicodeStrS("toolong", Wide, 7), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(AsciiStrToUnicodeStrS("a", Wide, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToUnicodeStrS(nullptr, Wide, 8), EFI_INVALID_PARAMETER);
  // The three refused conversions left the earlier text alone.
  EXPECT_EQ(std::u16string(Wide), u"caf\u00e9");

  CHAR8 Narrow[8] = "ZZZZZZZ";
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"caf\u00e9", Narrow, 5), EFI_SUCCESS);
  EXPECT_STREQ(Narrow, "caf\xe9");
  // A character that does not fit in a byte is refused, whereas the print functions keep its low
  // byte. The check at the end shows that the "a" before it was not stored either.
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"a\u263a", Narrow, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"toolong", Narrow, 7), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"a", nullptr, 8), EFI_INVALID_PARAMETER);
  EXPECT_STREQ(Narrow, "caf\xe9");
}

// End counts characters from the start of Text, so skipped blanks and a hex prefix are included: "
// 42abc" stops at 4.
struct NumberCase {
  const char *Label;
  const char *Text;
  bool IsHex;
  EFI_STATUS Expected;
  UINTN Value;
  size_t End;  // offset of *EndPointer
};

void PrintTo(const NumberCase &Case, std::ostream *Out) { *Out << Case.Label; }

// On overflow the value is MAX_UINTN and the end is the first digit that no longer fits:
// 18446744073709551616 stops at 19, its last digit. Without any digits the end is 0, even after
// blanks. A hex prefix counts only with a digit behind it, so "0xg" reads the 0 as a number and
// stops at the x, offset 1.
const NumberCase kNumberCases[] = {
    {"LeadingBlanks", "  42abc", false, EFI_SUCCESS, 42, 4},
    {"Empty", "", false, EFI_SUCCESS, 0, 0},
    {"NoDigits", "abc", false, EFI_SUCCESS, 0, 0},
    {"OnlyBlanks", " \t ", false, EFI_SUCCESS, 0, 0},
    {"Tab", "\t 9", false, EFI_SUCCESS, 9, 3},
    {"LeadingZeros", "0007", false, EFI_SUCCESS, 7, 4},
    {"ManyLeadingZeros", "000000000000000000000000018446744073709551615", false, EFI_SUCCESS, MAX_UINTN, 45},
    {"Max", "18446744073709551615", false, EFI_SUCCESS, MAX_UINTN, 20},
    {"OverflowByOne", "18446744073709551616", false, EFI_UNSUPPORTED, MAX_UINTN, 19},
    {"OverflowByDigits", "123456789012345678901", false, EFI_UNSUPPORTED, MAX_UINTN, 20},
    {"SignNotAccepted", "-1", false, EFI_SUCCESS, 0, 0},
    {"DecimalStopsAtHexDigit", "12ab", false, EFI_SUCCESS, 12, 2},
    {"HexPrefix", "0x1F", true, EFI_SUCCESS, 31, 4},
    {"HexPrefixUpperMixedDigits", "  0XfF z", true, EFI_SUCCESS, 255, 6},
    {"HexWithoutPrefix", "1f:", true, EFI_SUCCESS, 31, 2},
    {"HexPrefixWithoutDigits", "0xg", true, EFI_SUCCESS, 0, 1},
    {"HexPrefixAtEnd", "0x", true, EFI_SUCCESS, 0, 1},
    {"HexNoDigits", "x1", true, EFI_SUCCESS, 0, 0},
    {"HexMax", "ffffffffffffffff", true, EFI_SUCCESS, MAX_UINTN, 16},
    {"HexOverflow", "0x10000000000000000", true, EFI_UNSUPPORTED, MAX_UINTN, 18},
};

template <typename CHAR_TYPE>
void RunNumberCase(const NumberCase &Case) {
  std::basic_string<CHAR_TYPE> Text = OfWidth<CHAR_TYPE>(Case.Text);
  CHAR_TYPE *End = nullptr;
  // No row expects 12345, so a call that does not write Value is noticed.
  UINTN Value = 12345;
  EFI_STATUS Status = Case.IsHex ? Hex(Text.c_str(), &End, &Value) : Decimal(Text.c_str(), &End, &Value);
  EXPECT_EQ(Status, Case.Expected);
  EXPECT_EQ(Value, Case.Value);
  EXPECT_EQ(End - Text.c_str(), static_cast<ptrdiff_t>(Case.End));
  // The end pointer is optional.
  Value = 12345;
  // Value was set back first, so the second call has to store the result itself. Leaving out the
  // end pointer must change neither the status nor the number.
  Status = Case.IsHex ? Hex(Text.c_str(), nullptr, &Value) : Decimal(Text.c_str(), nullptr, &Value);
  EXPECT_EQ(Status, Case.Expected);
  EXPECT_EQ(Value, Case.Value);
}

class StringToNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(StringToNumberTest, Ascii) { RunNumberCase<CHAR8>(GetParam()); }
TEST_P(StringToNumberTest, Ucs2) { RunNumberCase<CHAR16>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, StringToNumberTest, testing::ValuesIn(kNumberCases),
                         [](const testing::TestParamInfo<NumberCase> &Info) { return Info.param.Label; });

// The text and the result are required, unlike the end pointer. In the last call both pointers are
// null, and the null text is what makes it invalid.
TEST(StringToNumberTest, NullArguments) {
  UINTN Value = 0;
  CHAR8 *End = nullptr;
  EXPECT_EQ(AsciiStrDecimalToUintnS(nullptr, &End, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrDecimalToUintnS("1", &End, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrHexToUintnS(nullptr, nullptr, &Value), EFI_INVALID_PARAMETER);
}

}  // namespace

/*
 * Runs the kit's print functions in three forms, which differ in the width of the output and of
 * the format, and holds them to common results. Printer makes one call, widens the output to UCS-2
 * and records the returned length, the termination and the state of the bytes behind the buffer;
 * its accessors describe the latest call, so a call has to come first. A table of formats is
 * crossed with the forms it suits, and further tests sweep small buffers, huge fields and random
 * formats. The last tests call the functions directly for high bytes, null arguments and
 * unterminated strings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/kit/Print.h"
#include "platform/kit/String.h"
#include "tests/platform/KitTestText.h"

namespace {

using kit_test::OfWidth;
using kit_test::Readable;

// Output width and format width split these differently: the first two write UCS-2, while the last
// two read an ASCII format.
enum class Variant { Unicode, UnicodeAsciiFormat, Ascii };

const char *VariantName(Variant Kind) {
  switch (Kind) {
    case Variant::Unicode:
      return "Unicode";
    case Variant::UnicodeAsciiFormat:
      return "UnicodeAsciiFormat";
    case Variant::Ascii:
      return "Ascii";
  }
  // Reached only with a value outside the enumeration, since each enumerator returns above.
  return "?";
}

void PrintTo(Variant Kind, std::ostream *Out) { *Out << VariantName(Kind); }

// This is about the format, not the output: UnicodeAsciiFormat writes UCS-2 and still gives false.
// The width of the format also decides which string %s takes.
bool HasUcs2Format(Variant Kind) { return Kind == Variant::Unicode; }

// One call of the print function of a variant, the format given in ASCII. The output is
// kept as UCS-2 (ASCII output widened byte by byte); the result must be its length.
class Printer {
 public:
  explicit Printer(Variant Kind, size_t BufferSize = 512) : kind_(Kind), bufferSize_(BufferSize) {}

  // The arguments can be walked once: Run hands Marker to a single print call, and VA_END follows
  // before the text is returned.
  std::u16string operator()(const char *Format, ...) {
    VA_LIST Marker;
    VA_START(Marker, Format);
    std::u16string Output = Run(Format, Marker);
    VA_END(Marker);
    return Output;
  }

  std::u16string Run(const char *Format, VA_LIST Marker) {
    // Sentinels after BufferSize bytes show any write past it.
    std::vector<unsigned char> Bytes(bufferSize_ + 16, 0xA5);
    std::u16string Output;
    if (kind_ == Variant::Ascii) {
      auto *Buffer = reinterpret_cast<CHAR8 *>(Bytes.data());
      returned_ = AsciiVSPrint(Buffer, bufferSize_, Format, Marker);
      // With a size of 0 there is nothing to read back, and Output stays empty. The length search
      // below is bounded by the buffer, so output without a terminator comes back at full capacity
      // instead of running into the sentinels.
      if (bufferSize_ > 0) {
        Output = OfWidth<char16_t>(std::string(Buffer, AsciiStrnLenS(Buffer, bufferSize_)));
      }
    } else {
      // Aligned storage for the UCS-2 text.
      std::vector<CHAR16> Wide((bufferSize_ + 16) / 2 + 1, 0xA5A5);
      // The extra unit covers odd sizes. For 11 bytes the vector has (11 + 16) / 2 + 1 = 14 units
      // or 28 bytes, enough for the 27 bytes copied out below.
      auto *Buffer = Wide.data();
      std::u16string Format16 = OfWidth<char16_t>(Format);
      returned_ = kind_ == Variant::Unicode ? UnicodeVSPrint(Buffer, bufferSize_, Format16.c_str(), Marker)
                                            : UnicodeVSPrintAsciiFormat(Buffer, bufferSize_, Format, Marker);
      // A single byte holds no whole UCS-2 unit, so sizes 0 and 1 both leave Output empty.
      if (bufferSize_ >= 2) {
        Output = std::u16string(Buffer, StrnLenS(Buffer, bufferSize_ / 2));
      }
      // Copied back as bytes so that one check of the sentinels serves both widths. Wide was
      // filled with 0xA5A5, which gives the same 0xA5 in each byte.
      std::memcpy(Bytes.data(), Wide.data(), Bytes.size());
    }
    // A text as long as the capacity means that no terminator was found. A capacity of 0 gives 0 <
    // 0, so such a buffer counts as not terminated.
    terminated_ = Output.size() < CharacterCapacity();
    sentinelsIntact_ = true;
    for (size_t Index = bufferSize_; Index < Bytes.size(); Index++) {
      sentinelsIntact_ = sentinelsIntact_ && Bytes[Index] == 0xA5;
    }
    return Output;
  }

  // Counts characters with the terminator included: 64 bytes are 64 for ASCII and 32 for UCS-2,
  // leaving 63 and 31 for text.
  size_t CharacterCapacity() const { return bufferSize_ / (kind_ == Variant::Ascii ? 1 : 2); }
  UINTN Returned() const { return returned_; }
  bool Terminated() const { return terminated_; }
  bool SentinelsIntact() const { return sentinelsIntact_; }

 private:
  Variant kind_;
  size_t bufferSize_;
  UINTN returned_ = 0;
  bool terminated_ = false;
  bool sentinelsIntact_ = false;
};

// Rows with %s need this, because that conversion takes a string of the format's own width and a
// literal has just one. Rows that name the width by %a, %ls or %S run with both.
enum class FormatWidths { Both, Ucs2Only, AsciiOnly };

// A variable argument list cannot be stored in a table, so a row keeps a function that makes the
// whole call with its arguments.
struct PrintCase {
  const char *Label;
  const char *Expected;
  std::u16string (*Call)(Printer &);
  FormatWidths Widths;
};

void PrintTo(const PrintCase &Case, std::ostream *Out) { *Out << Case.Label; }

// The lambda captures nothing and so converts to the plain function pointer in PrintCase. The
// format comes first in the variable part, after the expected text.
#define PRINT_CASE_OF(Widths, Label, Expected, ...) \
  PrintCase { Label, Expected, [](Printer &P) { return P(__VA_ARGS__); }, Widths }
#define PRINT_CASE(Label, Expected, ...) PRINT_CASE_OF(FormatWidths::Both, Label, Expected, __VA_ARGS__)

// Without l or L the integer conversions take the low 32 bits: 0x100000001 prints as 1, and
// EFI_ABORTED, 0x8000000000000015, prints as 21 with %d but in full with %lx. Widths and
// precisions given by a star are passed as UINTN, hence the casts. A precision or a minus sign
// cancels zero padding, so %05.3d of 7 gives two blanks and 007. An unknown type prints its own
// letter, and a conversion cut off by the end of the format prints nothing.
const PrintCase kPrintCases[] = {
    PRINT_CASE("Literal", "plain text", "plain text"),
    PRINT_CASE("Decimal", "42", "%d", 42),
    PRINT_CASE("DecimalNegative", "-5", "%d", -5),
    PRINT_CASE("DecimalI", "-17", "%i", -17),
    PRINT_CASE("DecimalInt32Min", "-2147483648", "%d", INT32_MIN),
    PRINT_CASE("DecimalAllOnes32", "-1", "%d", 0xFFFFFFFFu),
    PRINT_CASE("Zeros", "0 0 0 0", "%d %u %x %ld", 0, 0u, 0u, INT64_C(0)),
    PRINT_CASE("Unsigned32Max", "4294967295", "%u", 0xFFFFFFFFu),
    PRINT_CASE("UnsignedTakes32Bits", "1", "%u", UINT64_C(0x100000001)),
    PRINT_CASE("HexLower", "beef", "%x", 0xBEEFu),
    PRINT_CASE("HexUpper", "BEEF", "%X", 0xBEEFu),
    PRINT_CASE("HexTakes32Bits", "23456789", "%x", UINT64_C(0x123456789)),
    PRINT_CASE("HexLong", "123456789abcdef0", "%lx", UINT64_C(0x123456789ABCDEF0)),
    PRINT_CASE("HexLongCapitalL", "FFFFFFFFFFFFFFFF", "%LX", UINT64_MAX),
    PRINT_CASE("DecimalLongMin", "-9223372036854775808", "%ld", INT64_MIN),
    PRINT_CASE("UnsignedLongMax", "18446744073709551615", "%lu", UINT64_MAX),
    PRINT_CASE("HexLongWidth", "             abc", "%16lx", UINT64_C(0xABC)),
    PRINT_CASE("HexZeroPad", "05", "%02x", 5u),
    PRINT_CASE("HexZeroPadOverflowsWidth", "1ff", "%02x", 0x1FFu),
    PRINT_CASE("DecimalWidth", " 7|12|123", "%2d|%2d|%2d", 7, 12, 123),
    PRINT_CASE("DecimalLeft", "7   |", "%-4d|", 7),
    PRINT_CASE("LeftOverridesZero", "7   |", "%-04d|", 7),
    PRINT_CASE("ZeroPadAfterSign", "-0042", "%05d", -42),
    PRINT_CASE("PlusSign", "+5 -5", "%+d %+d", 5, -5),
    PRINT_CASE("BlankSign", " 5", "% d", 5),
    PRINT_CASE("Precision", "007", "%.3d", 7),
    PRINT_CASE("PrecisionPadsWithBlanks", "  007", "%05.3d", 7),
    PRINT_CASE("Commas", "1,234,567 -1,234 123", "%,d %,d %,d", 1234567, -1234, 123),
    PRINT_CASE("CommasLong", "18,446,744,073,709,551,615", "%,lu", UINT64_MAX),
    PRINT_CASE("CommasNotInHex", "12345", "%,x", 0x12345u),
    PRINT_CASE("StarWidth", "   42", "%*d", static_cast<UINTN>(5), 42),
    PRINT_CASE("StarWidthLeft", "42   |", "%-*d|", static_cast<UINTN>(5), 42),
    PRINT_CASE("StarPrecision", "abc", "%.*a", static_cast<UINTN>(3), "abcdef"),
    PRINT_CASE("Char", "A", "%c", u'A'),
    PRINT_CASE("CharWidth", "  A|A  |", "%3c|%-3c|", u'A', u'A'),
    PRINT_CASE("AsciiString", "narrow", "%a", "narrow"),
    PRINT_CASE("AsciiStringWidth", "    ab|ab    |", "%6a|%-6a|", "ab", "ab"),
    PRINT_CASE("AsciiStringPrecision", "ab|  ab", "%.2a|%4.2a", "abcdef", "abcdef"),
    PRINT_CASE("WideStringLs", "wide", "%ls", u"wide"),
    PRINT_CASE("WideStringS", "wide", "%S", u"wide"),
    PRINT_CASE("NullAsciiString", "<null string>", "%a", static_cast<const char *>(nullptr)),
    PRINT_CASE("NullWideString", "<null string>|<null string>", "%S|%ls", static_cast<const CHAR16 *>(nullptr),
               static_cast<const CHAR16 *>(nullptr)),
    PRINT_CASE("Pointer", "000000000000BEEF", "%p", reinterpret_cast<void *>(0xBEEF)),
    PRINT_CASE("Percent", "100% 5%", "100%% %d%%", 5),
    PRINT_CASE("UnknownType", "q|y", "%q|%5y"),
    PRINT_CASE("LoneTrailingPercent", "abc", "abc%"),
    PRINT_CASE("UnfinishedConversion", "abc", "abc%-08l"),
    PRINT_CASE("StatusAbortedDecimal", "21", "%d", EFI_ABORTED),
    PRINT_CASE("StatusUnsupportedDecimal", "3", "%d", EFI_UNSUPPORTED),
    PRINT_CASE("StatusAbortedHex", "15", "%x", EFI_ABORTED),
    PRINT_CASE("StatusAbortedLongHex", "8000000000000015", "%lx", EFI_ABORTED),
    PRINT_CASE("StatusThenString", "Status 3, next ok", "Status %d, next %a", EFI_UNSUPPORTED, "ok"),
    PRINT_CASE("BytesCounter", "bytes=1024-", "bytes=%d-", 1024),
    PRINT_CASE("Mixed", "key=val;7;wide", "%a=%a;%u;%ls", "key", "val", 7u, u"wide"),
    PRINT_CASE_OF(FormatWidths::Ucs2Only, "OwnWidthStringUcs2", "wide|  wi", "%s|%4.2s", u"wide", u"wide"),
    PRINT_CASE_OF(FormatWidths::AsciiOnly, "OwnWidthStringAscii", "narrow|  na", "%s|%4.2s", "narrow", "narrow"),
};

const Variant kVariants[] = {Variant::Unicode, Variant::UnicodeAsciiFormat, Variant::Ascii};

// Every case with every variant whose format width it is written for.
std::vector<std::tuple<PrintCase, Variant>> ConversionRuns() {
  std::vector<std::tuple<PrintCase, Variant>> Runs;
  for (const PrintCase &Case : kPrintCases) {
    for (Variant Kind : kVariants) {
      // A Ucs2Only row runs with Unicode alone and an AsciiOnly row with the other two. Any other
      // pairing would make %s read a string of the wrong width.
      if ((Case.Widths == FormatWidths::Ucs2Only && !HasUcs2Format(Kind)) ||
          (Case.Widths == FormatWidths::AsciiOnly && HasUcs2Format(Kind))) {
        continue;
      }
      Runs.emplace_back(Case, Kind);
    }
  }
  return Runs;
}

class PrintConversionTest : public testing::TestWithParam<std::tuple<PrintCase, Variant>> {};

TEST_P(PrintConversionTest, FormatsAsExpected) {
  const PrintCase &Case = std::get<0>(GetParam());
  // The default of 512 bytes holds 256 UCS-2 characters, far more than the longest row needs, so
  // truncation plays no part here.
  Printer P(std::get<1>(GetParam()));
  std::u16string Output = Case.Call(P);
  EXPECT_EQ(Readable(Output), Case.Expected);
  EXPECT_EQ(P.Returned(), Output.size());
  EXPECT_TRUE(P.SentinelsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, PrintConversionTest, testing::ValuesIn(ConversionRuns()),
                         [](const testing::TestParamInfo<PrintConversionTest::ParamType> &Info) {
                           // GoogleTest needs distinct names within a suite, and a label alone
                           // would recur for each variant.
                           return std::string(std::get<0>(Info.param).Label) + "_" +
                                  VariantName(std::get<1>(Info.param));
                         });

class PrintVariantTest : public testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(AllVariants, PrintVariantTest, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant> &Info) { return VariantName(Info.param); });

// The result counts the characters stored, not those the full text would need as with snprintf. At
// 7 bytes ASCII keeps "abcdef" and returns 6, while UCS-2 has 3 units, keeps "ab" and returns 2.
// ASCII has the whole of "abcdef78" from 9 bytes on.
TEST_P(PrintVariantTest, TruncatesAtBufferSizeAndTerminates) {
  size_t CharSize = GetParam() == Variant::Ascii ? 1 : 2;
  for (size_t BufferSize = 0; BufferSize <= 12; BufferSize++) {
    SCOPED_TRACE(testing::Message() << "BufferSize " << BufferSize);
    Printer P(GetParam(), BufferSize);
    std::u16string Output = P("%a%d", "abcdef", 78);
    size_t Capacity = BufferSize / CharSize;
    // Capacity is unsigned, so without the test for 0 the subtraction would wrap and ask for the
    // whole text.
    std::string Expected = std::string("abcdef78").substr(0, Capacity == 0 ? 0 : Capacity - 1);
    EXPECT_EQ(Readable(Output), Expected);
    EXPECT_EQ(P.Returned(), Expected.size());
    EXPECT_EQ(P.Terminated(), Capacity > 0);
    EXPECT_TRUE(P.SentinelsIntact());
  }
}

TEST_P(PrintVariantTest, NothingWrittenWithoutRoomForTerminator) {
  size_t CharSize = GetParam() == Variant::Ascii ? 1 : 2;
  // CharSize - 1 is the largest size below one character: 0 for ASCII, 1 for UCS-2. The functions
  // are called directly so that the whole buffer can be compared, including the one byte a UCS-2
  // call was offered.
  std::vector<CHAR16> Buffer(4, 0x5A5A);
  UINTN Written = 0;
  switch (GetParam()) {
    case Variant::Unicode:
      Written = UnicodeSPrint(Buffer.data(), CharSize - 1, u"abc");
      break;
    case Variant::UnicodeAsciiFormat:
      Written = UnicodeSPrintAsciiFormat(Buffer.data(), CharSize - 1, "abc");
      break;
    case Variant::Ascii:
      Written = AsciiSPrint(reinterpret_cast<CHAR8 *>(Buffer.data()), CharSize - 1, "abc");
      break;
  }
  EXPECT_EQ(Written, 0u);
  EXPECT_EQ(Buffer, std::vector<CHAR16>(4, 0x5A5A));
}

// Fields far wider than any buffer are cut to it, quickly, and the value still ends the text.
TEST_P(PrintVariantTest, HugeFieldsAreClampedToTheBuffer) {
  // Fill is the padding expected in front and Value the last character. Widths and precisions come
  // both as digits in the format and as star arguments, since the two reach the formatter by
  // different ways.
  struct HugeCase {
    const char *Label;
    std::u16string (*Call)(Printer &);
    char16_t Fill;
    char16_t Value;
  };
  const HugeCase Cases[] = {
      {"Width", [](Printer &P) { return P("%999999999d", 7); }, u' ', u'7'},
      {"ZeroWidth", [](Printer &P) { return P("%0999999999d", 7); }, u'0', u'7'},
      {"Precision", [](Printer &P) { return P("%.999999999d", 7); }, u'0', u'7'},
      {"WidthBeyondUintn", [](Printer &P) { return P("%99999999999999999999999999999d", 7); }, u' ', u'7'},
      // 2^64 + 4: a width parsed without care wraps round to 4.
      {"WidthWrappingUintn", [](Printer &P) { return P("%18446744073709551620d", 7); }, u' ', u'7'},
      {"StarWidthMax", [](Printer &P) { return P("%*d", MAX_UINTN, 7); }, u' ', u'7'},
      {"StarPrecisionMax", [](Printer &P) { return P("%.*d", MAX_UINTN, 7); }, u'0', u'7'},
      {"StringWidth", [](Printer &P) { return P("%999999999a", "x"); }, u' ', u'x'},
      {"StarStringWidthAndPrecisionMax", [](Printer &P) { return P("%*.*a", MAX_UINTN, MAX_UINTN, "x"); }, u' ',
       u'x'},
  };
  for (const HugeCase &Case : Cases) {
    SCOPED_TRACE(Case.Label);
    Printer P(GetParam(), 64);
    std::u16string Output = Case.Call(P);
    // Here the terminator is taken off: 64 bytes leave 63 characters in ASCII and 31 in UCS-2, so
    // 62 or 30 fills come before the value.
    size_t Capacity = P.CharacterCapacity() - 1;
    EXPECT_EQ(Readable(Output), Readable(std::u16string(Capacity - 1, Case.Fill) + Case.Value));
    EXPECT_EQ(P.Returned(), Capacity);
    EXPECT_TRUE(P.SentinelsIntact());
  }
  Printer P(GetParam(), 64);
  std::u16string Output = P("%-999999999d|", 7);
  // Aligned left, the value comes first and the blanks take the rest of the buffer, so the bar
  // after the field is cut off.
  EXPECT_EQ(Readable(Output), Readable(u"7" + std::u16string(P.CharacterCapacity() - 2, u' ')));
}

// Random formats with every flag and type: the output stays inside the buffer and the
// result is always its length. Every argument is a pointer to a string valid at both widths.
TEST_P(PrintVariantTest, SurvivesRandomFormats) {
  // Read as UCS-2 this is "xy". Read as bytes on a little-endian machine it is "x" and a zero, so
  // %s, %a and %S all find a terminator.
  static const CHAR16 kSafe[] = u"xy";
  const void *A = kSafe;
  // The percent sign is repeated, 6 of the 29 characters, so that conversions are frequent.
  const char kAlphabet[] = "%%%%%-+ 0,*.19lLdixXucpsSa%qz";
  // The fixed seed makes each run try the same formats, so a failure can be repeated.
  std::mt19937 Random(20240607);
  for (int Round = 0; Round < 20000; Round++) {
    std::string Format;
    // A format has at most 13 characters and cannot consume more arguments than that, even with
    // stars, so the long list of pointers below always suffices.
    size_t Length = Random() % 14;
    for (size_t Index = 0; Index < Length; Index++) {
      Format += kAlphabet[Random() % (sizeof(kAlphabet) - 1)];
    }
    // Sizes run from 1 to 48. A size of 1 leaves UCS-2 without room for a terminator, which is why
    // the last check compares with the capacity instead of expecting true.
    Printer P(GetParam(), 1 + Random() % 48);
    std::u16string Output = P(Format.c_str(), A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A,
                              A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A);
    ASSERT_TRUE(P.SentinelsIntact()) << Format;
    ASSERT_EQ(P.Returned(), Output.size()) << Format;
    ASSERT_EQ(P.Terminated(), P.CharacterCapacity() > 0) << Format;
  }
}

TEST(PrintTest, WideCharactersKeepOrLoseTheirHighByte) {
  CHAR16 Wide[16];
  EXPECT_EQ(UnicodeSPrint(Wide, sizeof(Wide), u"%c%ls", 0x263A, u"\u00e9\u4e2d"), 3u);
  EXPECT_EQ(std::u16string(Wide), u"\u263a\u00e9\u4e2d");

  // ASCII output keeps the low byte of each character: 0x263A becomes 0x3A, 0x4E2D becomes 0x2D,
  // and the count stays at 3.
  CHAR8 Narrow[16];
  EXPECT_EQ(AsciiSPrint(Narrow, sizeof(Narrow), "%c%ls", 0x263A, u"\u00e9\u4e2d"), 3u);
  EXPECT_EQ(std::string(Narrow), "\x3a\xe9\x2d");
  // A low byte of 0 would end the text early and make the result disagree with it.
  EXPECT_EQ(AsciiSPrint(Narrow, sizeof(Narrow), "%c|%ls", 0x4100, u"\u4100x"), 2u);
  // Both 0x4100 characters are dropped and not counted, which leaves the bar and the x.
  EXPECT_EQ(std::string(Narrow), "|x");

  // A CHAR8 above 0x7F widens without sign extension.
  EXPECT_EQ(UnicodeSPrint(Wide, sizeof(Wide), u"%a", "\xe9"), 1u);
  // Sign extension would have given 0xFFE9.
  EXPECT_EQ(Wide[0], 0x00E9);
}

TEST(PrintTest, NullBufferOrFormat) {
  EXPECT_EQ(UnicodeSPrint(nullptr, 64, u"abc"), 0u);
  EXPECT_EQ(AsciiSPrint(nullptr, 64, "abc"), 0u);
  CHAR8 Narrow[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(AsciiSPrint(Narrow, sizeof(Narrow), nullptr), 0u);
  // With a usable buffer a null format still gives an empty string, so a caller can read the
  // buffer afterwards.
  EXPECT_EQ(Narrow[0], '\0');
}

// A string precision bounds the read, so a buffer without a terminator can be printed.
TEST(PrintTest, StringPrecisionBoundsTheRead) {
  kit_test::GuardedBuffer Guard;
  CHAR16 Wide[32];
  CHAR8 Narrow[32];
  const CHAR8 *Ascii = Guard.Unterminated<CHAR8>("abcd");
  // The precision limits what is read before the width pads it: 4 + 1 + 6 + 1 + 6 + 1 = 19
  // characters.
  EXPECT_EQ(UnicodeSPrint(Wide, sizeof(Wide), u"%.4a|%6.4a|%-6.4a|", Ascii, Ascii, Ascii), 19u);
  EXPECT_EQ(std::u16string(Wide), u"abcd|  abcd|abcd  |");
  const CHAR16 *Unicode = Guard.Unterminated<CHAR16>("wxyz");
  // The same for UCS-2 strings in ASCII output, 4 + 1 + 8 = 13.
  EXPECT_EQ(AsciiSPrint(Narrow, sizeof(Narrow), "%.4ls|%8.4S", Unicode, Unicode), 13u);
  EXPECT_EQ(std::string(Narrow), "wxyz|    wxyz");
}

}  // namespace

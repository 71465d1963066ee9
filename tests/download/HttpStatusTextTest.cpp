/*
 * Pins the text that GetHttpStatusText returns for an HTTP status index, which is a position in
 * the firmware's enumeration and not the three-digit code. The first test compares the complete
 * table, plus indexes beyond its end, with literal strings. The second ties those positions to the
 * HTTP_STATUS_ constants, so a table and an enumeration that drift apart are caught even where the
 * literals still match. Adding a status means extending the literal table and moving the upper
 * bound used in both tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "download/HttpStatusText.h"
#include "platform/uefi/Http.h"

namespace {

TEST(HttpStatusText, EachIndexHasItsTextAndAnythingAboveTheTableIsUnknown) {
  struct Case {
    // Position in the enumeration: code 200 is index 3 and code 404 is index 21.
    UINT32 Index;
    const char16_t *Text;
  };
  // Every row, character for character: a status text shown to the user is fixed.
  constexpr Case Cases[] = {
      {0, u"ERROR 0 (HTTP_STATUS_UNSUPPORTED_STATUS)"},
      {1, u"INFO (HTTP_STATUS_100_CONTINUE)"},
      {2, u"INFO (HTTP_STATUS_101_SWITCHING_PROTOCOLS)"},
      {3, u"SUCCESS (HTTP_STATUS_200_OK)"},
      {4, u"SUCCESS (HTTP_STATUS_201_CREATED)"},
      {5, u"SUCCESS (HTTP_STATUS_202_ACCEPTED)"},
      {6, u"SUCCESS (HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION)"},
      {7, u"SUCCESS (HTTP_STATUS_204_NO_CONTENT)"},
      {8, u"SUCCESS (HTTP_STATUS_205_RESET_CONTENT)"},
      {9, u"SUCCESS (HTTP_STATUS_206_PARTIAL_CONTENT)"},
      {10, u"ERROR (HTTP_STATUS_300_MULTIPLE_CHOICES)"},
      {11, u"ERROR (HTTP_STATUS_301_MOVED_PERMANENTLY)"},
      {12, u"ERROR (HTTP_STATUS_302_FOUND)"},
      {13, u"ERROR (HTTP_STATUS_303_SEE_OTHER)"},
      {14, u"ERROR (HTTP_STATUS_304_NOT_MODIFIED)"},
      {15, u"ERROR (HTTP_STATUS_305_USE_PROXY)"},
      {16, u"ERROR (HTTP_STATUS_307_TEMPORARY_REDIRECT)"},
      {17, u"ERROR (HTTP_STATUS_400_BAD_REQUEST)"},
      {18, u"ERROR (HTTP_STATUS_401_UNAUTHORIZED)"},
      {19, u"ERROR (HTTP_STATUS_402_PAYMENT_REQUIRED)"},
      {20, u"ERROR (ForHTTP_STATUS_403_FORBIDDENbidden)"},
      {21, u"ERROR (HTTP_STATUS_404_NOT_FOUND)"},
      {22, u"ERROR (HTTP_STATUS_405_METHOD_NOT_ALLOWED)"},
      {23, u"ERROR (HTTP_STATUS_406_NOT_ACCEPTABLE)"},
      {24, u"ERROR (HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED)"},
      {25, u"ERROR (HTTP_STATUS_408_REQUEST_TIME_OUT)"},
      {26, u"ERROR (HTTP_STATUS_409_CONFLICT)"},
      {27, u"ERROR (HTTP_STATUS_410_GONE)"},
      {28, u"ERROR (HTTP_STATUS_411_LENGTH_REQUIRED)"},
      {29, u"ERROR (HTTP_STATUS_412_PRECONDITION_FAILED)"},
      {30, u"ERROR (HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE)"},
      {31, u"ERROR (HTTP_STATUS_414_REQUEST_URI_TOO_LARGE)"},
      {32, u"ERROR (HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE)"},
      {33, u"ERROR (HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED)"},
      {34, u"ERROR (HTTP_STATUS_417_EXPECTATION_FAILED)"},
      {35, u"ERROR (HTTP_STATUS_500_INTERNAL_SERVER_ERROR)"},
      {36, u"ERROR (HTTP_STATUS_501_NOT_IMPLEMENTED)"},
      {37, u"ERROR (HTTP_STATUS_502_BAD_GATEWAY)"},
      {38, u"ERROR (HTTP_STATUS_503_SERVICE_UNAVAILABLE)"},
      {39, u"ERROR (HTTP_STATUS_504_GATEWAY_TIME_OUT)"},
      {40, u"ERROR (HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED)"},
      {41, u"ERROR (HTTP_STATUS_308_PERMANENT_REDIRECT)"},
      {42, u"HTTP Unknown Error"},
      {0x80000000u, u"HTTP Unknown Error"},  // not a negative index
      {0xFFFFFFFFu, u"HTTP Unknown Error"},
  };

  // Index 41 is the last known row and 42 the first unknown one; the two large values check that
  // the bound holds over the whole unsigned range.
  for (const Case &C : Cases) {
    // Wrapping the result in a u16string compares characters; two bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(GetHttpStatusText(C.Index)), C.Text) << "index " << C.Index;
  }
}

TEST(HttpStatusText, TheIndexesAreThoseOfTheFirmwareEnumeration) {
  // Checked at compile time. Code 308 sits at 41, after 505 at 40, so the rows do not follow
  // numeric order throughout.
  static_assert(HTTP_STATUS_200_OK == 3 && HTTP_STATUS_206_PARTIAL_CONTENT == 9 && HTTP_STATUS_403_FORBIDDEN == 20 &&
                HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED == 33 && HTTP_STATUS_308_PERMANENT_REDIRECT == 41);
  // Every row names its own code (row 20 garbled around it), so a shifted row shows.
  const char16_t *Names[] = {u"100_CONTINUE", u"302_FOUND", u"404_NOT_FOUND", u"505_HTTP_VERSION_NOT_SUPPORTED"};
  const UINT32 Indexes[] = {HTTP_STATUS_100_CONTINUE, HTTP_STATUS_302_FOUND, HTTP_STATUS_404_NOT_FOUND,
                            HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED};
  for (size_t I = 0; I < std::size(Names); I++) {
    EXPECT_NE(std::u16string(GetHttpStatusText(Indexes[I])).find(Names[I]), std::u16string::npos) << Indexes[I];
  }
  // The inclusive bound works because 308 has the highest index of the table, 41.
  for (UINT32 Index = 0; Index <= HTTP_STATUS_308_PERMANENT_REDIRECT; Index++) {
    std::u16string Text = GetHttpStatusText(Index);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The unknown
    // text starts with "HTTP" and would fail here, so a known index cannot fall through to it.
    EXPECT_TRUE(Text.rfind(u"ERROR ", 0) == 0 || Text.rfind(u"INFO ", 0) == 0 || Text.rfind(u"SUCCESS ", 0) == 0)
        << Index;
    EXPECT_EQ(Text.back(), u')');
  }
}

}  // namespace

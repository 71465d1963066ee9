#include <gtest/gtest.h>

#include <string>

#include "download/HttpStatusText.h"
#include "platform/uefi/Http.h"

namespace {

TEST(HttpStatusText, EachIndexHasItsTextAndAnythingAboveTheTableIsUnknown) {
  struct Case {
    UINT32 Index;
    const char16_t *Text;
  };
  constexpr Case Cases[] = {
      {HTTP_STATUS_UNSUPPORTED_STATUS, u"ERROR 0 (HTTP_STATUS_UNSUPPORTED_STATUS)"},
      {HTTP_STATUS_200_OK, u"SUCCESS (HTTP_STATUS_200_OK)"},
      {HTTP_STATUS_206_PARTIAL_CONTENT, u"SUCCESS (HTTP_STATUS_206_PARTIAL_CONTENT)"},
      {HTTP_STATUS_403_FORBIDDEN, u"ERROR (ForHTTP_STATUS_403_FORBIDDENbidden)"},
      {HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, u"ERROR (HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED)"},
      {HTTP_STATUS_308_PERMANENT_REDIRECT, u"ERROR (HTTP_STATUS_308_PERMANENT_REDIRECT)"},
      {42, u"HTTP Unknown Error"},
      {0x80000000u, u"HTTP Unknown Error"},  // not a negative index
      {0xFFFFFFFFu, u"HTTP Unknown Error"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(std::u16string(GetHttpStatusText(C.Index)), C.Text) << "index " << C.Index;
  }
}

TEST(HttpStatusText, TheIndexesAreThoseOfTheFirmwareEnumeration) {
  static_assert(HTTP_STATUS_200_OK == 3 && HTTP_STATUS_206_PARTIAL_CONTENT == 9 && HTTP_STATUS_403_FORBIDDEN == 20 &&
                HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED == 33 && HTTP_STATUS_308_PERMANENT_REDIRECT == 41);
  // Every row names its own code (row 20 garbled around it), so a shifted row shows.
  const char16_t *Names[] = {u"100_CONTINUE", u"302_FOUND", u"404_NOT_FOUND", u"505_HTTP_VERSION_NOT_SUPPORTED"};
  const UINT32 Indexes[] = {HTTP_STATUS_100_CONTINUE, HTTP_STATUS_302_FOUND, HTTP_STATUS_404_NOT_FOUND,
                            HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED};
  for (size_t I = 0; I < std::size(Names); I++) {
    EXPECT_NE(std::u16string(GetHttpStatusText(Indexes[I])).find(Names[I]), std::u16string::npos) << Indexes[I];
  }
  for (UINT32 Index = 0; Index <= HTTP_STATUS_308_PERMANENT_REDIRECT; Index++) {
    std::u16string Text = GetHttpStatusText(Index);
    EXPECT_TRUE(Text.rfind(u"ERROR ", 0) == 0 || Text.rfind(u"INFO ", 0) == 0 || Text.rfind(u"SUCCESS ", 0) == 0)
        << Index;
    EXPECT_EQ(Text.back(), u')');
  }
}

}  // namespace

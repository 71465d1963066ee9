/*
 * Checks that each page of the two documents fills a 25-row screen exactly, with its prompt on the
 * last two rows. TakeApart splits the page text into body lines, filling line feeds and prompt,
 * and these parts give the expected rows. The page is then printed alone on the simulated console
 * and compared row by row, so a line that wraps or a page that scrolls shows up as shifted rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/PagerFixture.h"
#include "ui/Documents.h"

namespace {

using test::PromptOf;
using test::ScreenRow;

struct Document {
  const char *Name;
  const CHAR16 *const *Pages;
  size_t Count;
};

// A page text taken apart the way the console will run it: body lines separated by "\n\r",
// a run of line feeds, one carriage return, the two prompt lines.
struct PageParts {
  std::vector<std::string> Body;
  size_t LineFeeds = 0;
  bool EndsWithPrompt = false;
};

// Works from the end: the prompt must match first, then the line feeds before it are counted, and
// what is left is split into lines. Without the prompt the other parts stay empty, so the caller
// has to check EndsWithPrompt before using them.
PageParts TakeApart(const std::string &Text, const test::PagePrompt &Prompt) {
  PageParts Parts;
  std::string Tail = "\r" + Prompt.Question + "\n\r" + Prompt.Keys;
  if (Text.size() < Tail.size() || Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) != 0) {
    return Parts;
  }
  Parts.EndsWithPrompt = true;
  std::string Body = Text.substr(0, Text.size() - Tail.size());
  while (!Body.empty() && Body.back() == '\n') {
    Body.pop_back();
    Parts.LineFeeds++;
  }
  for (size_t Start = 0;;) {
    size_t End = Body.find("\n\r", Start);
    // For the last line End is npos, and the huge length makes substr take all that is left.
    // "A\n\rB" gives "A" and then "B".
    Parts.Body.push_back(Body.substr(Start, End - Start));
    if (End == std::string::npos) {
      break;
    }
    Start = End + 2;
  }
  return Parts;
}

class DocumentLayoutTest : public test::PagerMachine, public ::testing::WithParamInterface<Document> {};

TEST_P(DocumentLayoutTest, EveryPageFillsOneScreenWithoutScrollingOrWrapping) {
  const Document &Doc = GetParam();
  for (size_t Index = 0; Index < Doc.Count; Index++) {
    SCOPED_TRACE("page " + std::to_string(Index + 1));
    const CHAR16 *Page = Doc.Pages[Index];
    ASSERT_NE(Page, nullptr);
    // Only printable ASCII and the two line characters may occur, so each printed character takes
    // exactly one cell and the text's length is its width.
    for (const CHAR16 *Char = Page; *Char != 0; Char++) {
      ASSERT_TRUE((*Char >= 0x20 && *Char <= 0x7E) || *Char == u'\n' || *Char == u'\r') << "character " << *Char;
    }
    test::PagePrompt Prompt = PromptOf(Index + 1, Doc.Count);
    PageParts Parts = TakeApart(test::Ascii(Page), Prompt);
    ASSERT_TRUE(Parts.EndsWithPrompt);
    ASSERT_GE(Parts.LineFeeds, 1u);
    bool HasText = false;
    for (const std::string &Line : Parts.Body) {
      HasText = HasText || Line.find_first_not_of(' ') != std::string::npos;
    }
    EXPECT_TRUE(HasText);

    ShowAlone(Page);

    // Every body line on a row of its own from the top, blank rows down to the prompt.
    for (size_t Row = 0; Row < 23; Row++) {
      std::string Expected = Row < Parts.Body.size() ? Parts.Body[Row] : "";
      EXPECT_EQ(Screen.RowAscii(Row), ScreenRow(Expected)) << "row " << Row;
    }
    EXPECT_EQ(Screen.RowAscii(23), ScreenRow(Prompt.Question));
    EXPECT_EQ(Screen.RowAscii(24), ScreenRow(Prompt.Keys));
    EXPECT_EQ(Screen.CursorRow(), 24);
    // The cursor stays right behind the last prompt line; a line break there would scroll the
    // page.
    EXPECT_EQ(Screen.CursorColumn(), (INT32)Prompt.Keys.size());
  }
}

// The page counts are written by hand and must match the tables: they bound the loop and also go
// into the prompt expected on each page.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentLayoutTest,
                         ::testing::Values(Document{"LicenseAgreement", gLicenseAgreementPages, 10},
                                           Document{"OpenSourceNotices", gOpenSourceNoticesPages, 13}),
                         [](const ::testing::TestParamInfo<Document> &Info) { return std::string(Info.param.Name); });

}  // namespace

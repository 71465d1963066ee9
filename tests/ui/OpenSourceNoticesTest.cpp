/*
 * Shows every page of the notices through the pager and reads the text back from the screen.
 * License file and screen text are both reduced to words with single blanks, so that line breaks,
 * padding and page breaks do not affect the search. Each test draws the pages anew on its own
 * machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/ui/PagerFixture.h"
#include "ui/Documents.h"

namespace {

// The license text as Debian ships it (base-files).
constexpr const char *kApacheLicenseFile = "/usr/share/common-licenses/Apache-2.0";

// Words separated by single blanks.
std::string Words(const std::string &Text) {
  std::istringstream In(Text);
  std::string Out;
  for (std::string Word; In >> Word;) {
    Out += (Out.empty() ? "" : " ") + Word;
  }
  return Out;
}

class OpenSourceNoticesTest : public test::PagerMachine {
 protected:
  // The body rows of every page, as the screen showed them.
  std::string ShownText() {
    std::string Text;
    for (const CHAR16 *Page : gOpenSourceNoticesPages) {
      ShowAlone(Page);
      // Rows 23 and 24 hold the pager's prompt, which would otherwise land between the words of
      // two pages and break the match.
      for (UINTN Row = 0; Row < 23; Row++) {
        Text += Screen.RowAscii(Row) + "\n";
      }
    }
    return Text;
  }
};

TEST_F(OpenSourceNoticesTest, HoldTheApacheLicenseWordForWord) {
  std::ifstream File(kApacheLicenseFile);
  ASSERT_TRUE(File) << kApacheLicenseFile;
  std::stringstream License;
  License << File.rdbuf();
  std::string LicenseWords = Words(License.str());
  // An empty search text is found in any string, so a file that read as nothing would pass.
  ASSERT_GT(LicenseWords.size(), 10000u);

  EXPECT_NE(Words(ShownText()).find(LicenseWords), std::string::npos);
}

TEST_F(OpenSourceNoticesTest, HoldTheCopyrightNoticeOfOpenSsl) {
  std::string Shown = Words(ShownText());
  EXPECT_NE(Shown.find("Copyright (c) 1995-1998 Eric A. Young, Tim J. Hudson"), std::string::npos);
  EXPECT_NE(Shown.find("The OpenSSL Project"), std::string::npos);
  EXPECT_NE(Shown.find("Copyright (c) 1998-"), std::string::npos);
}

}  // namespace

// GetBestLanguage: RFC 4646 lookup over a list of candidates.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/BestLanguage.h"
#include "platform/kit/Memory.h"
#include "tests/sim/MachineFixture.h"

namespace {

class KitBestLanguageTest : public AttachedMachine {
 protected:
  // The choice as text, "(none)" for NULL; the copy is freed.
  template <typename... CANDIDATES>
  std::string Best(const char *Supported, CANDIDATES... Candidates) {
    // Best ends the candidates itself. The cast passes a full pointer through the variadic call,
    // where a bare NULL may go as a narrower integer.
    CHAR8 *Chosen = GetBestLanguage(Supported, Candidates..., static_cast<const CHAR8 *>(NULL));
    std::string Text = Chosen == NULL ? "(none)" : Chosen;
    // The text is copied before this because the chosen tag dies here. A NULL answer comes through
    // as well, which FreePool passes over.
    FreePool(Chosen);
    return Text;
  }
};

TEST_F(KitBestLanguageTest, TheFirstCandidateThatMatchesDecides) {
  const char *Supported = "en-US;fr-FR";
  struct {
    const char *Requested;
    const char *Expected;
    const char *Why;
  } Cases[] = {
      {"fr-FR", "fr-FR", "the same tag"},
      {"FR-fr", "fr-FR", "tags compare without case; the answer is spelt as supported"},
      {"fr-FR-x-private", "fr-FR", "subtags go from the end, a singleton with the subtag after it"},
      {"en-US-posix", "en-US", "one subtag less"},
      {"fr", "en-US", "a shorter request never matches a longer tag: the fallback"},
      {"fr-CA", "en-US", "\"fr\" is tried and is not supported either"},
      {"de-DE", "en-US", "no match: the fallback"},
      {"", "en-US", "an empty request matches nothing"},
      {"de-DE;fr-FR", "fr-FR", "a candidate list's tags in order"},
      {"fr-FR;en-US", "fr-FR", "the first tag of a list that matches"},
      {";;fr-FR", "fr-FR", "empty tags in a list are passed over"},
  };
  for (const auto &Case : Cases) {
    // Supported is also the last candidate, so its own first tag is the fallback: "de-DE" matches
    // nothing, then "en-US;fr-FR" is walked and "en-US" is found at once.
    EXPECT_EQ(Best(Supported, Case.Requested, Supported), Case.Expected) << Case.Requested << ": " << Case.Why;
  }
}

TEST_F(KitBestLanguageTest, WithoutAMatchThereIsNone) {
  // No candidate repeats the supported list here, so nothing can act as the fallback.
  EXPECT_EQ(Best("en-US;fr-FR", "", "de-DE", "fr"), "(none)");
  EXPECT_EQ(Best("en-US", ""), "(none)");
  EXPECT_EQ(Best(""), "(none)");
  EXPECT_EQ(GetBestLanguage(NULL, "en-US", NULL), nullptr);
  EXPECT_EQ(Best("fr;fr-FR", "fr-BE"), "fr");  // a shorter supported tag does match
}

TEST_F(KitBestLanguageTest, NoMemoryNoAnswer) {
  // The tag does match, but the answer is a pool copy and its allocation is the one that fails, so
  // the caller gets NULL.
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(Best("en-US", "en-US"), "(none)");
  EXPECT_TRUE(M.Memory().Live().empty());
}

}  // namespace

// The owner of traced pool memory: its two trace lines, each with its own text, the buffer
// freed on the way out in the reverse order of the owners' declarations, and nothing traced
// or freed for a buffer handed on.
#include <regex>
#include <string>

#include "base/TracedPool.h"
#include "platform/kit/Memory.h"
#include "tests/base/LogFixture.h"

namespace {

class TracedPoolTest : public test::AttachedMachine {
 protected:
  // The log with every address replaced by "#", a failed allocation's 0 kept.
  std::string Log() {
    return std::regex_replace(Stick.ReadFile(test::kLogFile), std::regex(" [0-9a-f]*[1-9a-f][0-9a-f]*\n"), " #\n");
  }
  sim::Volume &Stick = test::AddLogStick(Machine);
};

TEST_F(TracedPoolTest, TracesEachEndByItsOwnTextAndFreesInReverseDeclarationOrder) {
  size_t LiveBefore = Machine.Memory().Live().size();
  {
    TracedPool<UINT8> Zeroed(TracedAs(u"F() Zeroed"), 16);
    ASSERT_TRUE(Zeroed);
    EXPECT_EQ(Zeroed.Get()[15], 0);
    TracedPool<CHAR16> Handed(POOL_TRACE{u"Maker() *String", u"F() Handed"},
                              static_cast<CHAR16 *>(AllocatePool(8)));
    // Made and traced elsewhere: only its free is traced here.
    TracedPool<VOID> Filled(FreeTracedAs(u"F() Filled"));
    *Filled.OutPointer() = AllocatePool(4);
    TracedPool<VOID> Later(TracedAs(u"F() Later"));
    Later.Allocate(4);
  }
  EXPECT_EQ(Log(),
            "Allocate: F() Zeroed #\n"
            "Allocate: Maker() *String #\n"
            "Allocate: F() Later #\n"
            "Free: F() Later #\n"
            "Free: F() Filled #\n"
            "Free: F() Handed #\n"
            "Free: F() Zeroed #\n");
  EXPECT_EQ(Machine.Memory().Live().size(), LiveBefore);
}

TEST_F(TracedPoolTest, AFailedAllocationIsTracedAsZeroAndNothingIsFreedForItOrForWhatWasHandedOn) {
  VOID *Kept = NULL;
  {
    TracedPool<VOID> Empty(TracedAs(u"F() Empty"));
    Machine.Memory().FailNthAllocation(Machine.Memory().AllocationCount() + 1);
    TracedPool<VOID> Failed(TracedAs(u"F() Failed"), 4);
    EXPECT_FALSE(Failed);
    TracedPool<VOID> Given(TracedAs(u"F() Given"), 4);
    Kept = Given.Release();
  }
  EXPECT_EQ(Log(),
            "Allocate: F() Failed 0\n"
            "Allocate: F() Given #\n");
  FreePool(Kept);
}

}  // namespace

/*
 * Runs the memory map dump against maps set on a simulated machine and reads the result back from
 * the log file on a stick. Each test sets the map or an allocation failure first, calls the dump
 * once, and then compares the text it appended.
 */
#include <string>

#include "base/DebugLog.h"
#include "tests/base/LogFixture.h"

namespace {

class MemoryMapDumpTest : public test::AttachedMachine {
 protected:
  void SetUp() override {
    test::AttachedMachine::SetUp();
    Stick = &test::AddLogStick(Machine);
  }
  std::string Log() { return Stick->ReadFile(test::kLogFile); }
  sim::Volume *Stick = nullptr;
};

TEST_F(MemoryMapDumpTest, ListsEveryDescriptorAndTheConventionalMemoryBelowFourGiB) {
  // Descriptors 48 bytes apart, as real firmware reports them.
  Machine.SetMemoryMap({{EfiConventionalMemory, 0x40000000, 0x100, 0xF},
                        {EfiBootServicesData, 0x40100000, 0x10, 0xF},
                        {EfiConventionalMemory, 0xFFFF0000, 0x20, 0x8},  // reaches past 4 GiB: counts whole
                        {EfiConventionalMemory, 0x100000000, 0x1000, 0x8},
                        {EfiRuntimeServicesData, 0x13FFF0000, 0x1, 0x800000000000000FULL}},
                       48);

  DebugMemoryMapOut();

  // The local variable hides the method of the same name even in its own initializer, hence the
  // explicit this.
  std::string Log = this->Log();
  // END is START plus PAGE times 0x1000: 0x40000000 + 0x100 * 0x1000 = 0x40100000. The last row
  // prints its attribute as f although bit 63 is set in the map, so the column does not show the
  // upper bits.
  const std::string Expected =
      "DEBUG_MEMORY_MAP: DescriptorVersion[1] Count[5]\n"
      "___________START______________PAGE_______________END_TYPE_ATTRIB\n"
      "        40000000               100          40100000     7       f\n"
      "        40100000                10          40110000     4       f\n"
      "        ffff0000                20         100010000     7       8\n"
      "       100000000              1000         101000000     7       8\n"
      "       13fff0000                 1         13fff1000     6       f\n";
  ASSERT_NE(Log.find(Expected), std::string::npos) << Log;
  // Two descriptors count, 0x100 + 0x20 = 0x120 pages, which is 288 * 4096 = 1179648 bytes. The
  // boot services data is left out for its type, and the last conventional range because it starts
  // at 4 GiB.
  EXPECT_NE(Log.find("DEBUG_MEMORY_MAP: Available ConventionalMemory Total (<4GB)[1179648]\n"), std::string::npos)
      << Log;
  EXPECT_NE(Log.find("Allocate: DebugMemoryMapOut() MemoryMap "), std::string::npos);
  EXPECT_NE(Log.find("Free: DebugMemoryMapOut() MemoryMap "), std::string::npos);
  EXPECT_TRUE(Machine.Memory().Live().empty());
}

TEST_F(MemoryMapDumpTest, RoomForTheDescriptorsTheMapBufferAdds) {
  Machine.SetMemoryMap({{EfiConventionalMemory, 0x40000000, 0x100, 0xF}}, 48);
  // Allocating the map buffer adds three descriptors after the size was asked for, so the one set
  // above becomes the Count[4] expected below.
  Machine.SetMemoryMapGrowthOnAllocate(3);
  DebugMemoryMapOut();
  std::string Log = this->Log();
  EXPECT_NE(Log.find("DEBUG_MEMORY_MAP: DescriptorVersion[1] Count[4]\n"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("ERROR"), std::string::npos) << Log;
}

TEST_F(MemoryMapDumpTest, NoMemoryForTheMapIsLoggedWithTheStatusOfTheSizeQuery) {
  Machine.Memory().FailNthAllocation(1);
  DebugMemoryMapOut();
  std::string Log = this->Log();
  // The 5 is EFI_BUFFER_TOO_SMALL, the normal answer to a size query, and not the 9 of
  // EFI_OUT_OF_RESOURCES. The trace line still appears, with 0 as the address.
  EXPECT_NE(Log.find("Allocate: DebugMemoryMapOut() MemoryMap 0\n"
                     "DEBUG: DebugMemoryMapOut(): ERROR: AllocatePool failed [5]\n"),
            std::string::npos)
      << Log;
  EXPECT_EQ(Log.find("DEBUG_MEMORY_MAP:"), std::string::npos);
}

}  // namespace

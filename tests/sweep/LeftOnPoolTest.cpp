// The sweep's judgement of what a run may leave on the pool, on lists made by the registry
// and the discovery themselves.
#include "download/DownloadRegistry.h"
#include "platform/kit/Memory.h"
#include "net/InterfaceList.h"
#include "sim/DevicePathText.h"
#include "sim/Network.h"
#include "tests/base/LogFixture.h"
#include "tests/sweep/LeftOnPool.h"

namespace {

// Each test puts download records or interfaces on the machine's pool and asks LeftOnPool which
// live allocations nothing keeps. SetUp creates the registry first, because LeftOnPool takes the
// first live allocation of a record's size as the head. TearDown empties the registry before
// freeing its head, then cleans up the interface list if a test made one.
class LeftOnPoolTest : public test::AttachedMachine {
 protected:
  void SetUp() override {
    AttachedMachine::SetUp();
    gDebugMode = FALSE;
    ASSERT_EQ(CreateDownloadRegistry(), EFI_SUCCESS);
  }
  void TearDown() override {
    LIST_ENTRY *Head = &ListheadFileData->Link;
    // Takes the first record each time, so the loop ends only because a release unlinks its
    // record.
    while (Head->ForwardLink != Head) {
      ReleaseDownloadFileData(&gExecutableFileOwner, BASE_CR(Head->ForwardLink, DOWNLOAD_FILE_DATA, Link));
    }
    FreePool(ListheadFileData);
    ListheadFileData = NULL;
    if (PrivateIfConfig != NULL) PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
    AttachedMachine::TearDown();
  }

  DOWNLOAD_FILE_DATA *Record(const DOWNLOAD_FILE_OWNER *Owner, const CHAR16 *Name, UINT32 Type) {
    DOWNLOAD_FILE_DATA *Created = NULL;
    EXPECT_EQ(CreateDownloadFileData(Owner, Name, u"https://dl.example/", "dl.example", Type, &Created), EFI_SUCCESS);
    // Gives the record a second allocation, which is kept or reported along with it.
    Created->FileBuffer = AllocateZeroPool(100);
    return Created;
  }
  std::vector<sim::AllocationRecord> Leaked() { return test::LeftOnPool(Machine.Memory().Live()).Leaked(); }
};

TEST_F(LeftOnPoolTest, KeepsTheHeadApplicationRecordsAndTheInterfaceList) {
  Record(&gExecutableFileOwner, u"vdi.efi", DOWNLOAD_FILE_TYPE_EFI_APPLICATION);
  sim::AddNic(Machine, sim::NicOptions());
  sim::InstallDevicePathText(Machine);
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  EXPECT_TRUE(Leaked().empty()) << test::DescribeLive(Leaked());
}

TEST_F(LeftOnPoolTest, ARecoveryRecordAndAnythingElseAreLeaks) {
  DOWNLOAD_FILE_DATA *Image = Record(&gIsoImageFileOwner, u"VKR.ISO", DOWNLOAD_FILE_TYPE_ISO_IMAGE);
  // Seven bytes match neither record size, so no list walk can take this for a node.
  VOID *Stray = AllocatePool(7);
  std::vector<sim::AllocationRecord> Found = Leaked();
  // The record, its buffer and the stray, in allocation order; the registry head is kept and not
  // counted.
  ASSERT_EQ(Found.size(), 3u) << test::DescribeLive(Found);
  EXPECT_EQ(Found[0].Address, Image);
  EXPECT_EQ(Found[1].Address, Image->FileBuffer);
  EXPECT_EQ(Found[2].Address, Stray);
  // On no list, so TearDown would not free it.
  FreePool(Stray);
}

}  // namespace

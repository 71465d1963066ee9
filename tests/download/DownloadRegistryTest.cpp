// The registry of downloads: its head, and the look-up, creation and release every flow shares.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "download/DownloadRegistry.h"
#include "platform/kit/Memory.h"
#include "tests/base/LogFixture.h"

namespace {

// Each test starts with a registry made by SetUp, holding the head and no records. Besides the
// records themselves, the tests compare the exact log lines and the allocations still live on the
// pool, so the wording of a log line and the order of allocations and frees are part of what they
// hold fixed.
class DownloadRegistryTest : public test::AttachedMachine {
 protected:
  void SetUp() override {
    AttachedMachine::SetUp();
    ASSERT_EQ(CreateDownloadRegistry(), EFI_SUCCESS);
    // The mark goes past the head's own allocation line, so the first NewLog() of a test gives
    // only what the test itself caused.
    LogMark = Log().size();
  }

  // While there is no log file yet the text is empty, which lets the mark start at 0.
  std::string Log() { return Stick.Exists(test::kLogFile) ? Stick.ReadFile(test::kLogFile) : ""; }
  // What was logged since the last call (or since the registry was made).
  std::string NewLog() {
    // Each call moves the mark to the end, so a call whose result is dropped discards the lines so
    // far. substr needs a mark no greater than the size, which holds while the log only grows.
    std::string All = Log();
    std::string Text = All.substr(LogMark);
    LogMark = All.size();
    return Text;
  }

  // The owner decides which function and variable names appear in the log lines. A failed creation
  // is reported by EXPECT and the helper still returns, because ASSERT cannot be used in a
  // function that returns a value.
  DOWNLOAD_FILE_DATA *Create(const CHAR16 *Name, const DOWNLOAD_FILE_OWNER &Owner = gExecutableFileOwner) {
    DOWNLOAD_FILE_DATA *Record = NULL;
    EXPECT_EQ(CreateDownloadFileData(&Owner, Name, kUrl, kHost, DOWNLOAD_FILE_TYPE_EFI_APPLICATION, &Record),
              EFI_SUCCESS);
    return Record;
  }

  // Walks the links from the head until it is back at the head, so the result is in list order and
  // the head is not in it. An empty list links the head to itself and gives an empty vector.
  // BASE_CR gets from the embedded Link to the record around it.
  std::vector<const DOWNLOAD_FILE_DATA *> Records() {
    std::vector<const DOWNLOAD_FILE_DATA *> Result;
    LIST_ENTRY *Head = &ListheadFileData->Link;
    for (LIST_ENTRY *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) {
      Result.push_back(BASE_CR(Node, DOWNLOAD_FILE_DATA, Link));
    }
    return Result;
  }

  // Only the head is live on the pool.
  void ExpectOnlyTheHeadLive() {
    // The count is asserted before Live[0] is read. Any buffer or record left over from the test
    // makes it more than one, so this also serves as the leak check.
    std::vector<sim::AllocationRecord> Live = Machine.Memory().Live();
    ASSERT_EQ(Live.size(), 1u) << test::DescribeLive(Live);
    EXPECT_EQ(Live[0].Address, ListheadFileData);
  }

  static constexpr const CHAR16 *kUrl = u"https://download.example/pcfiles/crebuild/vdiboot/efi_staging/arm/";
  static constexpr const CHAR8 *kHost = "download.example";
  // Set up while the fixture is constructed, before SetUp runs, so that the log stick is already
  // there when the registry writes its first line.
  sim::Volume &Stick = test::AddLogStick(Machine);
  size_t LogMark = 0;
};

// The whole log is matched here, not NewLog(), since the head's line lies before the mark. The
// address differs from run to run, hence the pattern for hexadecimal digits.
TEST_F(DownloadRegistryTest, TheHeadIsANamedZeroedRecordWithAnEmptyList) {
  EXPECT_TRUE(std::regex_match(Log(), std::regex("Allocate: UefiMain\\(\\) ListheadFileData [0-9a-f]+\n")));
  EXPECT_EQ(std::u16string(ListheadFileData->Filename), u"ListHead");
  EXPECT_TRUE(IsListEmpty(&ListheadFileData->Link));
  EXPECT_EQ(ListheadFileData->DownloadUrl, nullptr);
  EXPECT_EQ(ListheadFileData->Host, nullptr);
  EXPECT_EQ(ListheadFileData->ContentLength, 0u);
  EXPECT_EQ(ListheadFileData->Downloaded, 0u);
  EXPECT_EQ(ListheadFileData->DownloadCompleted, FALSE);
  EXPECT_EQ(ListheadFileData->FileBuffer, nullptr);
  EXPECT_EQ(ListheadFileData->WritePointer, nullptr);
  EXPECT_EQ(ListheadFileData->FileType, 0u);
  ExpectOnlyTheHeadLive();
}

// SetUp has already made a head, so a null ListheadFileData after the failure shows that the
// global is overwritten with the failed result and does not keep its earlier value.
TEST_F(DownloadRegistryTest, AHeadThatCannotBeAllocatedIsReported) {
  // The number counts from this call on: 1 fails the very next allocation, and 0 turns the failing
  // off.
  Machine.Memory().FailNthAllocation(1);
  gDebugMode = FALSE;  // the log's own allocations would come first
  EXPECT_EQ(CreateDownloadRegistry(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(ListheadFileData, nullptr);

  // With the log on: the allocation line with 0, then the error.
  gDebugMode = TRUE;
  NewLog();
  // With the log on, an unknown number of its allocations comes before the head's. The loop fails
  // the first, then the second and so on, until the one that fails is the head's own. In the
  // rounds before that, the log loses an allocation but the registry must still be created.
  for (uint64_t Failing = 1;; Failing++) {
    Machine.Memory().FailNthAllocation(Failing);
    uint64_t FailedBefore = Machine.Memory().FailedCount();
    EFI_STATUS Status = CreateDownloadRegistry();
    // Turned off before anything else runs, so that a failure not yet used up cannot hit the
    // allocations of the checks below.
    Machine.Memory().FailNthAllocation(0);
    if (Status == EFI_OUT_OF_RESOURCES) {
      EXPECT_EQ(ListheadFileData, nullptr);
      // The text is searched for and not compared whole, because it also holds the lines of the
      // earlier rounds that succeeded.
      EXPECT_NE(NewLog().find("Allocate: UefiMain() ListheadFileData 0\n"
                              "DEBUG: UefiMain(): ERROR: DOWNLOAD_FILE_DATA could not allocate pool resources\n"),
                std::string::npos);
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    // Proves that this round really failed an allocation. Without it, a number beyond the last
    // allocation would pass as a success and the loop would test nothing.
    ASSERT_EQ(Machine.Memory().FailedCount(), FailedBefore + 1) << "the log failed and the head was made";
    ASSERT_LT(Failing, 100u);
  }
}

// The log patterns show what an owner supplies: the executable's lines name RunEFISequence2 and
// ExecutableFile, those of the ISO image RunISOBootSequence2 and IsoImageFile. The "Create" line
// comes before the allocation line.
TEST_F(DownloadRegistryTest, RecordsAreAppendedInCreationOrderWithNothingDownloaded) {
  DOWNLOAD_FILE_DATA *First = Create(u"vdi.efi");
  EXPECT_TRUE(std::regex_match(NewLog(), std::regex("DEBUG: RunEFISequence2\\(\\): Create DOWNLOAD_FILE_DATA for \\[vdi\\.efi\\]\n"
                                                    "Allocate: RunEFISequence2\\(\\) ExecutableFile [0-9a-f]+\n")));
  DOWNLOAD_FILE_DATA *Second = Create(u"VKR_WinPE_ARM64.ISO", gIsoImageFileOwner);
  EXPECT_TRUE(std::regex_match(NewLog(), std::regex("DEBUG: RunISOBootSequence2\\(\\): Create DOWNLOAD_FILE_DATA for "
                                                    "\\[VKR_WinPE_ARM64\\.ISO\\]\n"
                                                    "Allocate: RunISOBootSequence2\\(\\) IsoImageFile [0-9a-f]+\n")));
  DOWNLOAD_FILE_DATA *Third = Create(u"FwUpdateA.efi");

  EXPECT_EQ(Records(), (std::vector<const DOWNLOAD_FILE_DATA *>{First, Second, Third}));
  const CHAR16 *Name = u"RbService.efi";
  DOWNLOAD_FILE_DATA *Record = NULL;
  ASSERT_EQ(CreateDownloadFileData(&gSignatureFileOwner, Name, kUrl, kHost, DOWNLOAD_FILE_TYPE_SIGNATURE, &Record),
            EFI_SUCCESS);
  // Both sides are pointers, so this compares addresses and not text. The strings handed in must
  // therefore outlive the record, as literals and static constants do.
  EXPECT_EQ(Record->Filename, Name) << "the caller's strings are kept, not copied";
  EXPECT_EQ(Record->DownloadUrl, kUrl);
  EXPECT_EQ(Record->Host, kHost);
  EXPECT_EQ(Record->FileType, (UINT32)DOWNLOAD_FILE_TYPE_SIGNATURE);
  EXPECT_EQ(Record->ContentLength, 0u);
  EXPECT_EQ(Record->Downloaded, 0u);
  EXPECT_EQ(Record->DownloadCompleted, FALSE);
  EXPECT_EQ(Record->FileBuffer, nullptr);
  EXPECT_EQ(Record->WritePointer, nullptr);
  EXPECT_EQ(Records().back(), Record);
}

// As with the head, the failing allocation is moved on one by one until it hits the record's own.
// A round in which only the log failed makes a real record, which has to be released again before
// the next round.
TEST_F(DownloadRegistryTest, ARecordThatCannotBeAllocatedLeavesTheRegistryAsItWas) {
  DOWNLOAD_FILE_DATA *Existing = Create(u"vdi.efi");
  NewLog();
  bool Reported = false;
  for (uint64_t Failing = 1; !Reported; Failing++) {
    ASSERT_LT(Failing, 100u);
    Machine.Memory().FailNthAllocation(Failing);
    // Starts as a valid pointer, so that the null expected after the failure can only come from
    // the function clearing it.
    DOWNLOAD_FILE_DATA *Record = Existing;
    EFI_STATUS Status =
        CreateDownloadFileData(&gExecutableFileOwner, u"FwUpdateA.efi", kUrl, kHost, 1, &Record);
    Machine.Memory().FailNthAllocation(0);
    if (Status == EFI_SUCCESS) {
      ReleaseDownloadFileData(&gExecutableFileOwner, Record);  // only the log missed its allocation
      NewLog();
      continue;
    }
    ASSERT_EQ(Status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Record, nullptr);
    EXPECT_EQ(Records(), (std::vector<const DOWNLOAD_FILE_DATA *>{Existing})) << "nothing linked";
    EXPECT_NE(NewLog().find("Allocate: RunEFISequence2() ExecutableFile 0\n"
                            "DEBUG: RunEFISequence2(): ERROR: Could not allocate pool resources\n"),
              std::string::npos);
    Reported = true;
  }
  // With the last record gone only the head may remain, which shows that neither the failed round
  // nor the successful ones left anything behind.
  ReleaseDownloadFileData(&gExecutableFileOwner, Existing);
  ExpectOnlyTheHeadLive();
}

// The expected log lines trace the search: it goes through the records in creation order, logs
// each match, remembers the latest incomplete one and stops at a completed one.
TEST_F(DownloadRegistryTest, LookUpFindsACompletedRecordBeforeAnIncompleteOne) {
  DOWNLOAD_FILE_DATA *Vdi = Create(u"vdi.efi");
  DOWNLOAD_FILE_DATA *Service = Create(u"RbService.efi");
  Service->DownloadCompleted = TRUE;
  // Two incomplete records and a completed one of the same name, as no flow makes them.
  DOWNLOAD_FILE_DATA *IsoFirst = Create(u"VKR_WinPE_ARM64.ISO");
  DOWNLOAD_FILE_DATA *IsoSecond = Create(u"VKR_WinPE_ARM64.ISO");
  DOWNLOAD_FILE_DATA *Update = Create(u"FwUpdateA.efi");
  DOWNLOAD_FILE_DATA *UpdateDone = Create(u"FwUpdateA.efi");
  UpdateDone->DownloadCompleted = TRUE;
  // Comes after the completed record of the same name and is never reached: the expected log has
  // two "Found" lines for this name, not three.
  Create(u"FwUpdateA.efi");
  NewLog();

  const std::string FoundVdi = "DEBUG: RunEFISequence2(): Found DOWNLOAD_FILE_DATA already exists [vdi.efi]\n";
  // The log is compared exactly, so the blank before the line break in the "already completed"
  // line counts.
  const std::string FoundService = "DEBUG: RunEFISequence2(): Found DOWNLOAD_FILE_DATA already exists [RbService.efi]\n"
                                   "DEBUG: RunEFISequence2(): Download for [RbService.efi] already completed \n";
  const std::string FoundIso = "DEBUG: RunEFISequence2(): Found DOWNLOAD_FILE_DATA already exists [VKR_WinPE_ARM64.ISO]\n";
  const std::string FoundUpdate = "DEBUG: RunEFISequence2(): Found DOWNLOAD_FILE_DATA already exists [FwUpdateA.efi]\n";
  struct Case {
    const CHAR16 *Name;
    const DOWNLOAD_FILE_DATA *Expected;
    std::string Log;
  };
  const Case Cases[] = {
      {u"vdi.efi", Vdi, FoundVdi},
      {u"RbService.efi", Service, FoundService},
      {u"VKR_WinPE_ARM64.ISO", IsoSecond, FoundIso + FoundIso},  // the last incomplete one
      {u"FwUpdateA.efi", UpdateDone,
       FoundUpdate + FoundUpdate + "DEBUG: RunEFISequence2(): Download for [FwUpdateA.efi] already completed \n"},
      {u"VDI.efi", nullptr, ""},   // letter case counts
      {u"vdi.ef", nullptr, ""},
      {u"ListHead", nullptr, ""},  // the head never matches
      {u"", nullptr, ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Log.empty() ? "no match" : C.Log));
    EXPECT_EQ(FindDownloadFileData(&gExecutableFileOwner, C.Name), C.Expected);
    EXPECT_EQ(NewLog(), C.Log);
  }
  (void)IsoFirst;
  (void)Update;

  // The flow's name is the caller's.
  EXPECT_EQ(FindDownloadFileData(&gSignatureFileOwner, u"vdi.efi"), Vdi);
  EXPECT_EQ(NewLog(), "DEBUG: RunISOBootSequence2(): Found DOWNLOAD_FILE_DATA already exists [vdi.efi]\n");
}

// The second look-up uses the head's own name: even with no records the head is not taken for a
// match.
TEST_F(DownloadRegistryTest, AnEmptyRegistryFindsNothing) {
  EXPECT_EQ(FindDownloadFileData(&gExecutableFileOwner, u"vdi.efi"), nullptr);
  EXPECT_EQ(FindDownloadFileData(&gExecutableFileOwner, u"ListHead"), nullptr);
  EXPECT_EQ(NewLog(), "");
}

// The image is the middle one of three records, so its release has to join the neighbours on both
// sides.
TEST_F(DownloadRegistryTest, ReleaseFreesTheBufferThenUnlinksAndFreesTheRecord) {
  DOWNLOAD_FILE_DATA *Signature = Create(u"VKR_WinPE_ARM64.ISO.RSIG", gSignatureFileOwner);
  DOWNLOAD_FILE_DATA *Image = Create(u"VKR_WinPE_ARM64.ISO", gIsoImageFileOwner);
  DOWNLOAD_FILE_DATA *Application = Create(u"vdi.efi");
  // A download broken off after 16 of 64 bytes. WritePointer points into FileBuffer and owns
  // nothing, so two frees are expected, one for the buffer and one for the record.
  Image->ContentLength = 64;
  Image->FileBuffer = AllocateZeroPool(Image->ContentLength);
  Image->WritePointer = static_cast<UINT8 *>(Image->FileBuffer) + 16;
  Image->Downloaded = 16;
  NewLog();

  // The expected text is put together before the release, because afterwards the record and its
  // FileBuffer field may no longer be read.
  char Expected[200];
  // %x shows the low 32 bits of an address.
  std::snprintf(Expected, sizeof(Expected),
                "Free: RunISOBootSequence2() IsoImageFile->FileBuffer %x\nFree: RunISOBootSequence2() IsoImageFile %x\n",
                (UINT32)(UINTN)Image->FileBuffer, (UINT32)(UINTN)Image);
  ReleaseDownloadFileData(&gIsoImageFileOwner, Image);
  EXPECT_EQ(NewLog(), Expected);
  EXPECT_EQ(Records(), (std::vector<const DOWNLOAD_FILE_DATA *>{Signature, Application}));
  EXPECT_EQ(FindDownloadFileData(&gIsoImageFileOwner, u"VKR_WinPE_ARM64.ISO"), nullptr);

  // Without a buffer: the record's line alone.
  ReleaseDownloadFileData(&gSignatureFileOwner, Signature);
  EXPECT_TRUE(std::regex_match(NewLog(), std::regex("Free: RunISOBootSequence2\\(\\) SignatureFile [0-9a-f]+\n")));
  ReleaseDownloadFileData(&gExecutableFileOwner, Application);
  EXPECT_TRUE(IsListEmpty(&ListheadFileData->Link));

  // Nothing and the head are left alone.
  NewLog();
  // Neither call may log or free anything. Freeing the head would leave the global pointing at
  // released memory, and every later look-up starts from it.
  ReleaseDownloadFileData(&gExecutableFileOwner, NULL);
  ReleaseDownloadFileData(&gExecutableFileOwner, ListheadFileData);
  EXPECT_EQ(NewLog(), "");
  ExpectOnlyTheHeadLive();
}

// The function needs only the two sizes, so a record on the stack that was never linked will do.
TEST_F(DownloadRegistryTest, RoomLeftNeverGoesPastContentLength) {
  struct Case {
    UINTN ContentLength, Downloaded, Room;
  };
  // In the last case 150 bytes are counted against a length of 100. The sizes are unsigned, so a
  // plain subtraction would wrap to a huge number, where 0 is expected.
  constexpr Case Cases[] = {{0, 0, 0}, {100, 0, 100}, {100, 60, 40}, {100, 100, 0}, {100, 150, 0}};
  for (const Case &C : Cases) {
    DOWNLOAD_FILE_DATA Record = {};
    Record.ContentLength = C.ContentLength;
    Record.Downloaded = C.Downloaded;
    EXPECT_EQ(DownloadFileRoomLeft(&Record), C.Room) << C.ContentLength << " " << C.Downloaded;
  }
}

}  // namespace

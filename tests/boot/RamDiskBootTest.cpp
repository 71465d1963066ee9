// The RAM disk of a recovery image and the boot of its loader, on an attached machine whose
// RAM disk driver exposes the file systems of registered disk images. After each test the
// disk is unregistered and the image's buffer freed: nothing may be left on the pool, no disk
// registered, no image loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/RunState.h"
#include "boot/RamDiskBoot.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathFromText.h"
#include "sim/DevicePathText.h"
#include "sim/Guid.h"
#include "sim/Images.h"
#include "sim/RamDisk.h"
#include "tests/ui/ConsoleFixture.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

// Has no leading backslash, unlike the name the file is written under on the volumes; the file
// node of the load path keeps this spelling.
constexpr const CHAR16 *kLoaderPath = u"EFI\\BOOT\\BOOTAA64.efi";
constexpr EFI_GUID kVendor = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// For ASCII text only: a character beyond one byte would be cut down to its low byte.
std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }
std::string AsText(const Bytes &B) { return std::string(B.begin(), B.end()); }

// A test fills IsoImageFile through Downloaded or DownloadedWithLoader, calls CreateRamDisk, and
// then boots or unregisters. The registered loader runs no code of its own: starting it stores the
// device it was loaded from in LoaderDevice and answers LoaderAnswer.
class RamDiskBootTest : public test::ConsoleMachine {
 protected:
  void SetUp() override {
    ConsoleMachine::SetUp();
    gAppImageHandle = Machine.ImageHandle();
    // These globals outlive a single test, so the flag and the text left by the previous one are
    // cleared here.
    gRamDiskRegistered = FALSE;
    gTextBootDeviceNode[0] = 0;
    sim::ImageOptions Options;
    Options.Name = "loader";
    // LoaderAnswer is read when the image starts, not when it is registered, so a test may still
    // change it after SetUp.
    Options.Run = [this](sim::StartedImage &Started) {
      LoaderDevice = Started.LoadedImage->DeviceHandle;
      return LoaderAnswer;
    };
    sim::RegisterImage(Machine, Loader, Options);
    // Taken last, so that whatever the setup itself leaves allocated is part of the baseline
    // TearDown compares with.
    LiveAtStart = Machine.Memory().Live().size();
  }

  void TearDown() override {
    // The disk goes before its buffer: it was registered over that memory in place, and freeing
    // first would leave a disk lying on freed pool.
    UnregisterRamDisk();
    FreePool(IsoImageFile.FileBuffer);
    EXPECT_TRUE(sim::RamDisks(Machine).empty());
    for (const std::string &Fault : sim::RamDiskFaults(Machine)) ADD_FAILURE() << "RAM disk: " << Fault;
    EXPECT_TRUE(sim::LiveImages(Machine).empty());
    EXPECT_EQ(Machine.Memory().Live().size(), LiveAtStart) << test::DescribeLive(Machine.Memory().Live());
    ConsoleMachine::TearDown();
  }

  // The completed download of Iso, as the downloader leaves it in the image's record.
  void Downloaded(const Bytes &Iso) {
    // TearDown frees this one buffer. A second download in the same test would overwrite the
    // pointer and show up there as a leaked block.
    IsoImageFile.FileBuffer = AllocatePool(Iso.size());
    std::memcpy(IsoImageFile.FileBuffer, Iso.data(), Iso.size());
    IsoImageFile.ContentLength = IsoImageFile.Downloaded = Iso.size();
    IsoImageFile.DownloadCompleted = TRUE;
    IsoImageFile.Verified = TRUE;  // as a passing signature check leaves it
  }
  // A downloaded image holding the loader, one file system per entry of Entries.
  void DownloadedWithLoader(size_t FileSystems = 1) {
    std::vector<sim::VolumeContent> Entries;
    for (size_t Index = 0; Index < FileSystems; Index++) {
      Entries.push_back([this](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", AsText(Loader)); });
    }
    sim::RegisterDiskImage(Machine, Iso, Entries);
    Downloaded(Iso);
  }

  uint64_t Start() const { return reinterpret_cast<uintptr_t>(IsoImageFile.FileBuffer); }
  Bytes DiskPath() const {
    // The end address is inclusive: 65536 bytes from 0x10000 end at 0x1FFFF, hence the minus one.
    // The path depends on the buffer's address, so it has meaning only after Downloaded.
    return DevicePathBuilder().RamDisk(Start(), Start() + Iso.size() - 1, gEfiPersistentVirtualCdGuid).End();
  }
  // The form gTextBootDeviceNode is compared with. The paths of file systems are compared in the
  // form of Text, which passes false for the last flag.
  std::u16string DiskText() const { return *sim::DevicePathToText(DiskPath(), false, true); }
  std::u16string Text(const VOID *Path) const {
    return *sim::DevicePathToText(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path), false, false);
  }
  // A substring search over the whole log: it tells neither when a line was written nor how often.
  bool Logged(const std::string &Line) const { return Log().find(Line) != std::string::npos; }
  EFI_DEVICE_PATH_PROTOCOL *PathOf(sim::RamDiskInfo &Disk) {
    // The result points into Disk's own vector, so Disk must outlive every use of it.
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Disk.DevicePath.data());
  }
  EFI_RAM_DISK_PROTOCOL *RamDisk() {
    VOID *Interface = nullptr;
    // A failed lookup is recorded but does not stop the test, and null is returned; callers need
    // the protocol installed.
    EXPECT_EQ(Machine.SystemTable()->BootServices->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, &Interface),
              EFI_SUCCESS);
    return static_cast<EFI_RAM_DISK_PROTOCOL *>(Interface);
  }

  DOWNLOAD_FILE_DATA IsoImageFile{};
  // 64 * 1024 is the 65536 that the disk size trace is checked for.
  Bytes Iso = sim::MakeImageBytes("recovery iso", 64 * 1024);
  Bytes Loader = sim::MakeImageBytes("loader", 8192);
  EFI_STATUS LoaderAnswer = EFI_SUCCESS;
  EFI_HANDLE LoaderDevice = nullptr;
  size_t LiveAtStart = 0;
};

// --- CreateRamDisk ---------------------------------------------------------------------

TEST_F(RamDiskBootTest, CreateRamDiskRegistersTheBufferInPlaceAsAPersistentVirtualCd) {
  DownloadedWithLoader();
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);

  EXPECT_TRUE(gRamDiskRegistered);
  EXPECT_EQ(std::u16string(gTextBootDeviceNode), DiskText());
  ASSERT_EQ(sim::RamDisks(Machine).size(), 1u);
  sim::RamDiskInfo Disk = sim::RamDisks(Machine)[0];
  EXPECT_EQ(Disk.Start, Start()) << "the buffer itself, nothing copied";
  EXPECT_EQ(Disk.Size, Iso.size());
  EXPECT_TRUE(sim::SameGuid(Disk.Type, gEfiPersistentVirtualCdGuid));
  EXPECT_EQ(Disk.FileSystems.size(), 1u);
  std::string Text = Narrow(DiskText());
  EXPECT_TRUE(Logged("DEBUG: CreateRamDisk(): RAMDisk Created: DevicePath=" + Text + "\n"));
  EXPECT_TRUE(Logged("DEBUG: CreateRamDisk(): Disk Size =65536 Bytes\n"));
  EXPECT_TRUE(Logged("DEBUG: CreateRamDisk(): RAMDisk Created: gTextBootDeviceNode=" + Text + "\n"));
  EXPECT_TRUE(Logged("Free: CreateRamDisk() TextDevicePath "));

  // Clears the flag, so the call in TearDown finds nothing left to do.
  EXPECT_EQ(UnregisterRamDisk(), EFI_SUCCESS);
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_TRUE(sim::RamDisks(Machine).empty());
  EXPECT_EQ(std::u16string(gTextBootDeviceNode), DiskText()) << "kept across selections";
}

// A record can be incomplete in two ways: a full buffer whose completed flag is clear, or both
// flags set over a null buffer of length zero. Each answers EFI_SUCCESS, so the status alone does
// not tell a caller that a disk exists; gRamDiskRegistered does.
TEST_F(RamDiskBootTest, AnIncompleteRecordRegistersNothing) {
  Downloaded(Iso);
  IsoImageFile.DownloadCompleted = FALSE;
  EXPECT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  DOWNLOAD_FILE_DATA Empty{};
  Empty.DownloadCompleted = TRUE;
  Empty.Verified = TRUE;
  EXPECT_EQ(CreateRamDisk(&Empty), EFI_SUCCESS);
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), 0u);
}

TEST_F(RamDiskBootTest, AWholeImageNeverVerifiedIsRefused) {
  DownloadedWithLoader();
  // Everything but this flag is as after a good download, so the refusal can come from nothing
  // else. Unlike an incomplete record, it is reported as an error.
  IsoImageFile.Verified = FALSE;
  EXPECT_EQ(CreateRamDisk(&IsoImageFile), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), 0u);
  EXPECT_TRUE(Logged("DEBUG: CreateRamDisk(): ERROR: Image not verified, not registered\n"));
}

TEST_F(RamDiskBootTest, AlreadyStartedIsTakenAsSuccessWithThePathItAnswers) {
  Downloaded(Iso);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  // Registering the same range by hand makes the driver answer EFI_ALREADY_STARTED to
  // CreateRamDisk. The existing disk is then adopted: there is still one, and the flag is set so
  // that it gets unregistered.
  ASSERT_EQ(
      RamDisk()->Register(Start(), Iso.size(), const_cast<EFI_GUID *>(&gEfiPersistentVirtualCdGuid), nullptr, &Path),
      EFI_SUCCESS);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  EXPECT_TRUE(gRamDiskRegistered);
  EXPECT_EQ(std::u16string(gTextBootDeviceNode), DiskText());
  EXPECT_EQ(sim::RamDisks(Machine).size(), 1u);
}

TEST_F(RamDiskBootTest, WithoutItsProtocolsOrWhenRegisterFailsNothingIsRegistered) {
  Downloaded(Iso);
  // Break and Mend enclose a single attempt, because the cases share one machine and one download.
  // The refused registration needs no mending, as the one Register call uses it up.
  struct Case {
    const char *What;
    std::function<void()> Break, Mend;
    EFI_STATUS Expected;
    const char *Trace;
  } Cases[] = {
      {"no RAM disk protocol", [this] { sim::RemoveRamDiskProtocol(Machine); },
       [this] { sim::InstallRamDisk(Machine); }, EFI_NOT_FOUND,
       "DEBUG: CreateRamDisk(): ERROR: RAM Disk Protocol Not found\n"},
      {"no text protocol", [this] { sim::RemoveDevicePathText(Machine); },
       [this] { sim::InstallDevicePathText(Machine); }, EFI_NOT_FOUND,
       "DEBUG: CreateRamDisk(): ERROR: Device2TextProtocol Not Found.\n"},
      {"register refused", [this] { sim::FailNextRamDiskRegister(Machine, EFI_OUT_OF_RESOURCES); }, [] {},
       EFI_OUT_OF_RESOURCES, "DEBUG: CreateRamDisk(): ERROR: RAMDisk Register Failed.\n"},
  };
  for (const Case &C : Cases) {
    C.Break();
    EXPECT_EQ(CreateRamDisk(&IsoImageFile), C.Expected) << C.What;
    C.Mend();
    // Each case has its own trace, so a line left by an earlier case cannot satisfy a later one.
    EXPECT_TRUE(Logged(C.Trace)) << C.What;
    EXPECT_FALSE(gRamDiskRegistered) << C.What;
    EXPECT_TRUE(sim::RamDisks(Machine).empty()) << C.What;
  }
}

// A driver whose disks hang under a vendor node long enough that the disk's text has Length
// characters.
class LongDiskTextTest : public RamDiskBootTest {
 protected:
  // Searches for a fitting prefix by trying them out. A byte of vendor data prints as two hex
  // digits, so data alone reaches only every second length; the PCI device prints as 0x1 or 0x1F,
  // one character apart, which gives the lengths between.
  void PrefixForTextLength(size_t Length) {
    for (size_t Data = 0; Data < 100; Data++) {
      for (uint8_t Device : {1, 0x1F}) {
        Bytes Prefix = DevicePathBuilder().Vendor(kVendor, Bytes(Data, 0xAB)).Pci(Device, 0).End();
        // DiskPath contains the buffer's address, whose printed length counts too, so Downloaded
        // must have run before the search.
        if (sim::DevicePathToText(DevicePathBuilder().Append(Prefix).Append(DiskPath()).End())->size() == Length) {
          sim::SetRamDiskPathPrefix(Machine, Prefix);
          return;
        }
      }
    }
    // Ends only this helper: the calling test goes on without a prefix, with the failure recorded.
    FAIL() << "no prefix gives " << Length;
  }
};

TEST_F(LongDiskTextTest, ATextOf200CharactersOrMoreFailsTheCopyButTheDiskIsStillUnregistered) {
  Downloaded(Iso);
  // Exactly at the limit no room is left for the terminator: 200 characters need 201 units, while
  // the 199 of the next test need 200.
  PrefixForTextLength(TEXT_DEVICE_PATH_CHARACTERS);
  EXPECT_EQ(CreateRamDisk(&IsoImageFile), EFI_BUFFER_TOO_SMALL);
  // The disk was registered before the copy failed, so the flag has to be set in spite of the
  // error, or the disk would never be unregistered.
  EXPECT_TRUE(gRamDiskRegistered);
  EXPECT_EQ(gTextBootDeviceNode[0], 0) << "left as it was";
  EXPECT_TRUE(Logged("DEBUG: CreateRamDisk(): ERROR: StrnCpyS failed [5]\n"));
  ASSERT_EQ(sim::RamDisks(Machine).size(), 1u);

  UnregisterRamDisk();
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_TRUE(sim::RamDisks(Machine).empty()) << "by the path Register answered";
  EXPECT_EQ(sim::RamDiskUnregisterCalls(Machine), 1u);
}

TEST_F(LongDiskTextTest, ATextOf199CharactersFits) {
  Downloaded(Iso);
  PrefixForTextLength(TEXT_DEVICE_PATH_CHARACTERS - 1);
  EXPECT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  EXPECT_EQ(StrLen(gTextBootDeviceNode), TEXT_DEVICE_PATH_CHARACTERS - 1);
}

// --- UnregisterRamDisk -----------------------------------------------------------------

TEST_F(RamDiskBootTest, UnregisterRamDiskWithTheFlagClearTouchesNothing) {
  Downloaded(Iso);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  // Only the flag is cleared; the disk itself stays registered, which is what the checks below
  // look for.
  gRamDiskRegistered = FALSE;
  std::string LogBefore = Log();
  // Counts the allocations made, not the blocks alive: a text converted and freed again would
  // leave the live blocks unchanged.
  uint64_t Allocations = Machine.Memory().AllocationCount();
  UnregisterRamDisk();
  EXPECT_EQ(sim::RamDiskUnregisterCalls(Machine), 0u);
  EXPECT_EQ(sim::RamDisks(Machine).size(), 1u);
  EXPECT_EQ(Machine.Memory().AllocationCount(), Allocations) << "no text converted";
  EXPECT_EQ(Log(), LogBefore);
  gRamDiskRegistered = TRUE;  // the teardown's UnregisterRamDisk
}

TEST_F(RamDiskBootTest, WithoutAKeptPathTheDiskIsUnregisteredByItsText) {
  Downloaded(Iso);
  Machine.Memory().FailNthAllocation(1);  // the copy of the path Register answered
  // Losing that copy is not fatal: creation still succeeds, and unregistering falls back on
  // gTextBootDeviceNode.
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  UnregisterRamDisk();
  EXPECT_TRUE(sim::RamDisks(Machine).empty());
}

TEST_F(RamDiskBootTest, WithoutTheRamDiskProtocolUnregisterRamDiskStillClearsTheFlag) {
  Downloaded(Iso);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  sim::RemoveRamDiskProtocol(Machine);
  EXPECT_EQ(UnregisterRamDisk(), EFI_NOT_FOUND) << "the disk may still be there";
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_TRUE(Logged("ERROR: RAM Disk Protocol Not found\n"));
  sim::InstallRamDisk(Machine);
  // With the flag already clear, TearDown would pass this disk by, so it is unregistered through
  // the driver by the path the driver lists for it.
  sim::RamDiskInfo Disk = sim::RamDisks(Machine).at(0);
  RamDisk()->Unregister(PathOf(Disk));
}

// --- GetBootDevicePath and BootIsoImage ------------------------------------------------

TEST_F(RamDiskBootTest, TheLoaderIsLoadedFromTheDisksFileSystemAndStarted) {
  DownloadedWithLoader();
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  // The loader has to come from this handle, the file system on the disk, and the text looked for
  // in the log is that of its path.
  EFI_HANDLE FileSystem = sim::RamDisks(Machine)[0].FileSystems[0];
  std::u16string FileSystemText = Text(Machine.FindProtocol(FileSystem, gEfiDevicePathProtocolGuid));

  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_SUCCESS);

  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(sim::StartedImages(Machine)[0].Name, "loader");
  EXPECT_EQ(LoaderDevice, FileSystem);
  const sim::LoadImageRecord &Load = sim::LoadImageCalls(Machine).back();
  EXPECT_FALSE(Load.BootPolicy);
  EXPECT_EQ(Load.Parent, gAppImageHandle);
  EXPECT_FALSE(Load.FromBuffer);
  // The file node is appended to the file system's path: the slash separates the nodes, the
  // backslashes belong to the file name.
  EXPECT_EQ(Narrow(*sim::DevicePathToText(Load.DevicePath)), Narrow(FileSystemText) + "/EFI\\BOOT\\BOOTAA64.efi");
  EXPECT_TRUE(Logged("DEBUG: GetBootDevicePath(): Found devce LoopVar [1]\n")) << "after the log stick";
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): NewTextBootDevicePath is " + Narrow(FileSystemText) + "\n"));
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): Device Path Text of Boot Device Node: \n" + Narrow(FileSystemText) +
                     "/EFI\\BOOT\\BOOTAA64.efi\nDEBUG: BootIsoImage(): LoadImage() start\n"));
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): StartImage() start\n"));
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage() returns [0]\n"));
}

TEST_F(RamDiskBootTest, ALoaderThatReturnsGivesItsStatus) {
  DownloadedWithLoader();
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  LoaderAnswer = EFI_ABORTED;
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_ABORTED);
  // The trace shows the status without its error bit: EFI_ABORTED is 21, as EFI_NOT_FOUND is 14
  // and EFI_BUFFER_TOO_SMALL is 5 in the other tests.
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): ERROR: StartImage Failed. Status = 21\n"));
  UnregisterRamDisk();
  EXPECT_TRUE(sim::RamDisks(Machine).empty()) << "the sequence's end unregisters the disk";
}

TEST_F(RamDiskBootTest, OfTwoFileSystemsOnTheDiskTheFirstListedIsUsed) {
  DownloadedWithLoader(2);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  sim::RamDiskInfo Disk = sim::RamDisks(Machine)[0];
  CHAR16 Found[TEXT_DEVICE_PATH_CHARACTERS] = {};
  ASSERT_EQ(GetBootDevicePath(gTextBootDeviceNode, Found), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Found), Text(Machine.FindProtocol(Disk.FileSystems[0], gEfiDevicePathProtocolGuid)));

  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_SUCCESS);
  // Both file systems hold the same loader, so a successful start would not tell them apart; the
  // device handle does.
  EXPECT_EQ(LoaderDevice, Disk.FileSystems[0]);
}

TEST_F(RamDiskBootTest, ADiskWithoutAFileSystemLoadsNothing) {
  Downloaded(Iso);  // bytes of no disk image: nothing the firmware can read
  // Registration succeeds whatever the bytes contain; that no file system came of them shows only
  // at the boot.
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged("DEBUG: GetBootDevicePath(): ERROR: Boot Device Path Not Found\n"));
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): ERROR: GetBootDevicePath returned Error.\n"));
  EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
}

TEST_F(RamDiskBootTest, AMissingLoaderFailsTheLoadAndItsStatusIsReturned) {
  sim::RegisterDiskImage(Machine, Iso, [](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\OTHER.efi", "x"); });
  Downloaded(Iso);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_NOT_FOUND);
  // The status equals that of a disk without a file system, so this line is what proves that the
  // search succeeded and the load failed.
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): ERROR: LoadImage Failed. Status = 14\n"));
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
}

TEST_F(RamDiskBootTest, ALoaderLoadedButRefusedByTheFirmwareIsUnloadedAgain) {
  sim::ImageOptions Options;
  Options.Signed = false;
  Bytes Unsigned = sim::MakeImageBytes("unsigned loader", 4096);
  sim::RegisterImage(Machine, Unsigned, Options);
  sim::RegisterDiskImage(Machine, Iso,
                         [&](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", AsText(Unsigned)); });
  sim::SetSecureBoot(Machine, true);
  Downloaded(Iso);
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  // LoadImage answers EFI_SECURITY_VIOLATION for such an image but still creates its handle. An
  // error from it therefore does not mean that there is nothing to unload.
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
  EXPECT_EQ(sim::UnloadImageCalls(Machine), 1u) << "the handle LoadImage made";
}

TEST_F(RamDiskBootTest, WhatBootIsoImageCannotStartFromIsAnError) {
  DownloadedWithLoader();
  // Must come before CreateRamDisk, which fills the text that SetUp emptied; the later calls are
  // then past this check and reach their own.
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_NOT_FOUND) << "nothing registered yet";
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): ERROR: gTextBootDeviceNode is NULL\n"));
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  EXPECT_EQ(BootIsoImage(u""), EFI_INVALID_PARAMETER);
  sim::RemoveDevicePathFromText(Machine);
  EXPECT_EQ(BootIsoImage(kLoaderPath), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged("DEBUG: BootIsoImage(): ERROR: DevicePathFromTextProtocol Not Found.\n"));
  EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
}

TEST_F(RamDiskBootTest, GetBootDevicePathRefusesAnEmptyOrUnterminatedText) {
  CHAR16 Found[TEXT_DEVICE_PATH_CHARACTERS] = {};
  // As many characters as the limit, so the terminator that c_str() supplies lies just beyond it
  // and a search within the limit finds none.
  std::u16string Long(TEXT_DEVICE_PATH_CHARACTERS, u'x');
  EXPECT_EQ(GetBootDevicePath(u"", Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetBootDevicePath(Long.c_str(), Found), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("DEBUG: GetBootDevicePath(): ERROR: RamDiskDevicePath is invalid\n"));
}

// Every pool allocation of the attempt failing in turn: each failure ends it with an error and
// frees what it made, until the loader starts.
TEST_F(RamDiskBootTest, AnAllocationFailingAnywhereLeavesNothingBehind) {
  DownloadedWithLoader();
  ASSERT_EQ(CreateRamDisk(&IsoImageFile), EFI_SUCCESS);
  // Measured after CreateRamDisk, since what the registered disk keeps on the pool stays there
  // through every round.
  size_t Live = Machine.Memory().Live().size();
  // Each round fails one allocation later than the round before, until the loader starts; the
  // bound of 100 ends the loop if it never does.
  for (uint64_t Nth = 1; sim::StartedImages(Machine).empty(); Nth++) {
    ASSERT_LT(Nth, 100u);
    Machine.Memory().FailNthAllocation(Nth);
    EFI_STATUS Status = BootIsoImage(kLoaderPath);
    // Disarms a failure the attempt did not reach, so that it cannot strike in a later call.
    Machine.Memory().FailNthAllocation(0);
    // The round that starts the loader is exempt, since it is the one meant to succeed; the leak
    // checks below apply to it as well.
    if (sim::StartedImages(Machine).empty()) EXPECT_TRUE(EFI_ERROR(Status)) << "allocation " << Nth;
    EXPECT_EQ(Machine.Memory().Live().size(), Live) << "allocation " << Nth;
    EXPECT_TRUE(sim::LiveImages(Machine).empty()) << "allocation " << Nth;
  }
}

}  // namespace

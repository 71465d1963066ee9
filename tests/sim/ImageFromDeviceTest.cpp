// LoadImage without a source buffer: the image is the file its device path names on a
// simple file system of the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/Images.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

// Built from iterators, so zero bytes inside an image are kept and do not end the text.
std::string AsText(const Bytes &B) { return std::string(B.begin(), B.end()); }

class ImageFromDeviceTest : public AttachedMachine {
 protected:
  // Loader and Disk are declared further down but are initialised before this body runs.
  // Registering the bytes is what makes them loadable; the text of notes.txt is never registered
  // and serves as the file that is no image.
  ImageFromDeviceTest() {
    sim::ImageOptions Options;
    Options.Name = "loader";
    sim::RegisterImage(M, Loader, Options);
    Disk.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", AsText(Loader));
    Disk.WriteFile("\\notes.txt", "not an image");
  }

  // The null source and size 0 make LoadImage find the file through the path. Path must stay alive
  // during the call, because its bytes are passed by pointer.
  EFI_STATUS Load(const Bytes &Path, EFI_HANDLE *Handle) {
    return Bs->LoadImage(FALSE, M.ImageHandle(),
                         reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Path.data())), nullptr, 0,
                         Handle);
  }
  Bytes OnDisk(const std::u16string &File) {
    return DevicePathBuilder().Append(Disk.DevicePath()).FilePath(File).End();
  }

  Bytes Loader = sim::MakeImageBytes("loader", 8192);
  sim::Volume &Disk = M.AddDiskVolume("disk");
};

TEST_F(ImageFromDeviceTest, TheFileNamedAfterAFileSystemsPathIsLoaded) {
  // Three spellings of one file: without a leading backslash, in other capitals, and split over
  // two file path nodes that have to be joined with a separator.
  for (const Bytes &Path :
       {OnDisk(u"EFI\\BOOT\\BOOTAA64.efi"), OnDisk(u"\\efi\\boot\\bootaa64.EFI"),
        Bytes(
            DevicePathBuilder().Append(Disk.DevicePath()).FilePath(u"\\EFI").FilePath(u"BOOT\\BOOTAA64.efi").End())}) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Load(Path, &Handle), EFI_SUCCESS);
    auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(M.FindProtocol(Handle, gEfiLoadedImageProtocolGuid));
    ASSERT_NE(Image, nullptr);
    // The image must name the volume it came from, since a loader finds its other files through
    // this handle.
    EXPECT_EQ(Image->DeviceHandle, Disk.Handle());
    EXPECT_EQ(Image->ImageSize, Loader.size());
    EXPECT_EQ(sim::LoadImageCalls(M).back().Name, "loader");
    EXPECT_FALSE(sim::LoadImageCalls(M).back().FromBuffer);
    EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  }
  EXPECT_EQ(Disk.OpenHandles(), 0u) << "the firmware closes what it opened";
}

// Both volumes match the start of the requested path and hold a file of the same name, so the
// image's registered name tells which volume was read.
TEST_F(ImageFromDeviceTest, TheLongestFileSystemPathWins) {
  // A second file system whose path continues the disk's, holding another image of that name.
  Bytes Inner = sim::MakeImageBytes("inner loader", 4096);
  sim::ImageOptions Options;
  Options.Name = "inner";
  sim::RegisterImage(M, Inner, Options);
  sim::Volume Partition("partition", M.NewHandle(), DevicePathBuilder().Append(Disk.DevicePath()).HardDrive(1).End(),
                        [] { return EFI_TIME{}; });
  Partition.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", AsText(Inner));
  // The handle needs its device path as well as its file system: the first is matched against the
  // request, the second opens the file.
  M.InstallProtocol(Partition.Handle(), gEfiDevicePathProtocolGuid,
                    const_cast<uint8_t *>(Partition.DevicePath().data()));
  M.InstallProtocol(Partition.Handle(), gEfiSimpleFileSystemProtocolGuid, Partition.Protocol());

  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      Load(DevicePathBuilder().Append(Partition.DevicePath()).FilePath(u"EFI\\BOOT\\BOOTAA64.efi").End(), &Handle),
      EFI_SUCCESS);
  EXPECT_EQ(sim::LoadImageCalls(M).back().Name, "inner");
  Bs->UnloadImage(Handle);
  // The handle refers to the path and protocol of a local volume, so it is removed before that
  // volume goes out of scope.
  M.RemoveHandle(Partition.Handle());
}

// A path that leads to no file gives EFI_NOT_FOUND, while a file that can be read but holds no
// registered image gives EFI_LOAD_ERROR.
TEST_F(ImageFromDeviceTest, WhatCannotBeReadOrIsNoImageIsRefused) {
  struct Case {
    const char *What;
    Bytes Path;
    EFI_STATUS Expected;
  } Cases[] = {
      {"a missing file", OnDisk(u"EFI\\BOOT\\MISSING.efi"), EFI_NOT_FOUND},
      {"no file system under the path", DevicePathBuilder().PciRoot(7).FilePath(u"EFI\\BOOT\\BOOTAA64.efi").End(),
       EFI_NOT_FOUND},
      {"the file system itself", DevicePathBuilder().Append(Disk.DevicePath()).End(), EFI_NOT_FOUND},
      {"a file of no image", OnDisk(u"notes.txt"), EFI_LOAD_ERROR},
  };
  for (const Case &C : Cases) {
    // Starts as a value other than null, so the null afterwards proves that LoadImage cleared it.
    EFI_HANDLE Handle = reinterpret_cast<EFI_HANDLE>(1);
    EXPECT_EQ(Load(C.Path, &Handle), C.Expected) << C.What;
    EXPECT_EQ(Handle, nullptr) << C.What;
  }
  // This file exists and loads in the other tests, so the status can come from the failed read
  // alone. It is passed on unchanged, and the file must still be closed.
  Disk.FailNext(sim::FileOperation::Read, EFI_DEVICE_ERROR);
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Load(OnDisk(u"EFI\\BOOT\\BOOTAA64.efi"), &Handle), EFI_DEVICE_ERROR) << "a failure of the file system";
  EXPECT_EQ(Disk.OpenHandles(), 0u);
  EXPECT_TRUE(sim::LiveImages(M).empty());
}

}  // namespace

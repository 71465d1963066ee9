// A volume on its own, used through its protocols the way the application's code does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/RealTimeClock.h"
#include "sim/DevicePathBuilder.h"
#include "sim/Volume.h"

inline constexpr UINT64 kRead = EFI_FILE_MODE_READ;
inline constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
inline constexpr UINT64 kCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

inline std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }
inline bool operator==(const EFI_TIME &A, const EFI_TIME &B) { return std::memcmp(&A, &B, sizeof(EFI_TIME)) == 0; }

class VolumeTest : public ::testing::Test {
 protected:
  static EFI_TIME Time(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
    return sim::CalendarTime(Year, Month, Day, Hour, Minute, Second);
  }

  EFI_TIME Clock = Time(2024, 5, 6, 7, 8, 9);
  sim::Volume Vol{"MORVEX", reinterpret_cast<EFI_HANDLE>(0x1000),
                  sim::DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).HardDrive(1).End(), [this] { return Clock; }};

  // A new root handle (NULL, the test failed, when there is none).
  EFI_FILE_PROTOCOL *Root() {
    EFI_FILE_PROTOCOL *R = nullptr;
    EXPECT_EQ(Vol.Protocol()->OpenVolume(Vol.Protocol(), &R), EFI_SUCCESS);
    return R;
  }

  // Path opened from a root handle that is closed again; NULL (the test failed) on an error.
  EFI_FILE_PROTOCOL *OpenPath(const char16_t *Path, UINT64 Mode, UINT64 Attributes = 0) {
    EFI_FILE_PROTOCOL *R = Root();
    if (R == nullptr) return nullptr;
    EFI_FILE_PROTOCOL *File = nullptr;
    EXPECT_EQ(R->Open(R, &File, Path, Mode, Attributes), EFI_SUCCESS) << "opening " << Narrow(Path);
    R->Close(R);
    return File;
  }

  static std::string ReadAll(EFI_FILE_PROTOCOL *File) {
    std::string Bytes;
    char Chunk[7];  // small, so that reads end mid-file
    for (;;) {
      UINTN Size = sizeof(Chunk);
      EFI_STATUS Status = File->Read(File, &Size, Chunk);
      EXPECT_EQ(Status, EFI_SUCCESS);
      if (Status != EFI_SUCCESS || Size == 0) return Bytes;
      Bytes.append(Chunk, Size);
    }
  }

  static EFI_STATUS Write(EFI_FILE_PROTOCOL *File, const std::string &Bytes) {
    UINTN Size = Bytes.size();
    EFI_STATUS Status = File->Write(File, &Size, Bytes.data());
    if (Status == EFI_SUCCESS) EXPECT_EQ(Size, Bytes.size());
    return Status;
  }

  // GetInfo in two steps: the size, then the record.
  static std::vector<uint8_t> Info(EFI_FILE_PROTOCOL *File, const EFI_GUID &Type) {
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Record(Size);
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, Record.data()), EFI_SUCCESS);
    EXPECT_EQ(Size, Record.size());
    return Record;
  }
  static const EFI_FILE_INFO &AsFileInfo(const std::vector<uint8_t> &Record) {
    return *reinterpret_cast<const EFI_FILE_INFO *>(Record.data());
  }

  // The names a directory handle lists from its position on.
  static std::vector<std::u16string> ReadDirectory(EFI_FILE_PROTOCOL *Directory) {
    std::vector<std::u16string> Names;
    std::vector<uint8_t> Entry(512);
    for (;;) {
      UINTN Size = Entry.size();
      EFI_STATUS Status = Directory->Read(Directory, &Size, Entry.data());
      EXPECT_EQ(Status, EFI_SUCCESS);
      if (Status != EFI_SUCCESS || Size == 0) return Names;
      Names.push_back(AsFileInfo(Entry).FileName);
    }
  }
};

// An in-memory file system volume of the simulated machine, with the semantics of a FAT
// volume behind the simple file system protocol: names compared without regard to case,
// paths with backslashes, files that grow when written past their end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

enum class FileOperation { OpenVolume, Open, Close, Read, Write, GetInfo, SetInfo, SetPosition, GetPosition, Flush, Delete };

class Volume {
 public:
  // Paths are absolute within the volume, with '\' (or '/') separators: "\\MorvexLog\\boot.log".
  void AddDirectory(const std::string &Path);       // parents are made as needed
  void WriteFile(const std::string &Path, const std::string &Content);
  bool Exists(const std::string &Path) const;
  bool IsDirectory(const std::string &Path) const;
  std::string ReadFile(const std::string &Path) const;  // empty when absent
  std::vector<std::string> List(const std::string &Directory) const;

  // A removed medium: OpenVolume answers EFI_NO_MEDIA and open handles EFI_NO_MEDIA.
  void SetMediaPresent(bool Present);
  void SetWriteProtected(bool Protected);
  // The next Count calls of Operation (on any handle of this volume; for Open, only those
  // whose path ends with PathSuffix when it is not empty) answer Status and do nothing.
  void FailNext(FileOperation Operation, EFI_STATUS Status, unsigned Count = 1, const std::string &PathSuffix = "");
  size_t OpenHandles() const;   // file and directory handles open now
  size_t CallCount(FileOperation Operation) const;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Protocol();
  EFI_HANDLE Handle() const;
  const std::vector<uint8_t> &DevicePath() const;
  const std::string &Name() const;

  // Made by Machine::AddUsbVolume / AddDiskVolume.
  Volume(std::string Name, EFI_HANDLE Handle, std::vector<uint8_t> DevicePath, std::function<EFI_TIME()> Clock);
  ~Volume();
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;
  struct State;

 private:
  State *state_;
};

}  // namespace sim

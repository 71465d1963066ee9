// An in-memory file system volume of the simulated machine, with the semantics of a FAT
// volume behind the simple file system protocol: names compared without regard to case,
// paths with backslashes, files that grow when written past their end, "." and ".." entries
// in the listing of every directory but the root.
//
// SetInfo with EFI_FILE_INFO changes the size, name (a rename or a move within the volume),
// attributes and non-zero times of a file; EFI_FILE_SYSTEM_INFO (the volume label) cannot be
// changed: EFI_UNSUPPORTED.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

enum class FileOperation {
  OpenVolume, Open, Close, Read, Write, GetInfo, SetInfo, SetPosition, GetPosition, Flush, Delete
};

class Volume {
 public:
  // Paths are absolute within the volume, with '\' (or '/') separators: "\\MorvexLog\\boot.log".
  // Parents are made as needed; a path whose parent is a file throws std::invalid_argument.
  void AddDirectory(const std::string &Path);
  void WriteFile(const std::string &Path, const std::string &Content);  // any bytes
  bool Exists(const std::string &Path) const;
  bool IsDirectory(const std::string &Path) const;
  std::string ReadFile(const std::string &Path) const;  // empty when absent
  std::vector<std::string> List(const std::string &Directory) const;  // names in creation order

  // A removed medium: OpenVolume answers EFI_NO_MEDIA and open handles EFI_NO_MEDIA. Handles
  // opened before the medium was removed answer EFI_MEDIA_CHANGED once it is back.
  void SetMediaPresent(bool Present);
  // The volume's file system stopped, as when its device is pulled (Machine::PullVolume): the
  // handles open now stay until they are closed and answer as the firmware's do for a stick
  // that is gone (measured on AAVMF): GetInfo, GetPosition and SetPosition from what the file
  // system still knows, Write takes the bytes into a cache that never reaches the medium,
  // Flush and the others answer EFI_NO_MEDIA. OpenVolume answers EFI_NO_MEDIA.
  void Detach();
  void SetWriteProtected(bool Protected);
  // The read-only attribute of the file or directory at Path (which must exist).
  void SetReadOnly(const std::string &Path, bool ReadOnly);
  // VolumeSize of EFI_FILE_SYSTEM_INFO (64 MiB unless set); what does not fit: EFI_VOLUME_FULL.
  void SetCapacity(uint64_t Bytes);
  // The next Count calls of Operation (on any handle of this volume; for Open, only those
  // whose path ends with PathSuffix when it is not empty) answer Status and do nothing.
  // Close and Delete still free the handle. Count 0 disarms what was armed for Operation.
  void FailNext(FileOperation Operation, EFI_STATUS Status, unsigned Count = 1, const std::string &PathSuffix = "");
  size_t OpenHandles() const;   // file and directory handles open now
  // Open handles written to since their last Flush: what the firmware may still hold in its
  // cache, which a reset or the stick pulled now would lose (the volume itself keeps the bytes).
  size_t UnflushedHandles() const;
  size_t CallCount(FileOperation Operation) const;
  // Misuse seen: a call on a handle after its Close or Delete.
  const std::vector<std::string> &Errors() const;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Protocol();
  EFI_HANDLE Handle() const;
  const std::vector<uint8_t> &DevicePath() const;
  const std::string &Name() const;  // also the volume label

  // Made by Machine::AddUsbVolume / AddDiskVolume. Clock stamps the times of files.
  Volume(std::string Name, EFI_HANDLE Handle, std::vector<uint8_t> DevicePath, std::function<EFI_TIME()> Clock);
  ~Volume();
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;
  struct State;

 private:
  State *state_;
};

}  // namespace sim

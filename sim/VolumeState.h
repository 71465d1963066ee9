// The inside of a simulated volume, shared by the files that implement it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <type_traits>

#include "sim/Volume.h"
#include "sim/VolumeTree.h"

namespace sim {
namespace volume {

constexpr UINT64 kClusterSize = 512;
constexpr UINT64 Clusters(UINT64 Bytes) { return (Bytes + kClusterSize - 1) / kClusterSize * kClusterSize; }

struct FileHandle {
  EFI_FILE_PROTOCOL Protocol;  // first, so that This is the handle
  Volume::State *Owner;
  Node *File;
  UINT64 Position;  // a byte offset in a file; the next entry of a directory
  bool Writable;
  bool Closed;
  uint64_t Medium;  // the medium it was opened on
  bool Abandoned;   // open when the volume was detached (Volume::Detach)
  bool Unflushed;   // written since its last Flush
};
static_assert(std::is_standard_layout_v<FileHandle>, "This must convert to the handle");

struct Failure {
  FileOperation Operation;
  EFI_STATUS Status;
  unsigned Left;
  std::u16string PathSuffix;
};

// The functions of every file handle (VolumeFile.cpp, VolumeFileInfo.cpp).
EFI_FILE_PROTOCOL FileProtocol();
EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
// An EFI_FILE_INFO record of File under Name; EFI_BUFFER_TOO_SMALL with the size it needs.
EFI_STATUS PutFileInfo(const Node &File, const std::u16string &Name, UINTN *BufferSize, VOID *Buffer);

// The handle behind This with the call counted, or NULL for a handle closed already (the
// misuse recorded).
FileHandle *Live(EFI_FILE_PROTOCOL *This, FileOperation Operation);
// Live, then what the volume answers before the operation itself (State::Admit): NULL with
// *Status set when the call goes no further.
FileHandle *Enter(EFI_FILE_PROTOCOL *This, FileOperation Operation, EFI_STATUS *Status);

}  // namespace volume

struct Volume::State {
  struct Interface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;  // first, so that This is the interface
    State *Owner;
  } FileSystem;
  std::string Name;
  EFI_HANDLE Handle;
  std::vector<uint8_t> DevicePath;
  std::function<EFI_TIME()> Clock;
  volume::Node Root;
  std::vector<std::unique_ptr<volume::Node>> Removed;  // handles may still refer to them
  // Closed handles stay allocated (marked Closed) so that a late call on one is seen.
  std::vector<std::unique_ptr<volume::FileHandle>> Handles;
  size_t OpenCount = 0;
  bool MediaPresent = true;
  bool Detached = false;
  uint64_t Medium = 0;  // counts insertions
  bool WriteProtected = false;
  uint64_t Capacity = 64ULL << 20;
  std::vector<volume::Failure> Failures;
  std::map<FileOperation, size_t> Calls;
  std::vector<std::string> Errors;

  EFI_TIME Now() const;
  volume::FileHandle &NewHandle(volume::Node &File, bool Writable);
  void Release(volume::FileHandle &Handle);
  // The status armed by FailNext for this call, if any (and one call of it used up).
  std::optional<EFI_STATUS> Injected(FileOperation Operation, const std::u16string &Path = u"");
  // An armed failure, else EFI_NO_MEDIA or EFI_MEDIA_CHANGED when the handle's medium is gone,
  // else EFI_NO_MEDIA for what a handle of a detached volume cannot do.
  std::optional<EFI_STATUS> Admit(const volume::FileHandle &Handle, FileOperation Operation,
                                  const std::u16string &Path = u"");
  UINT64 UsedBytes() const;  // in clusters
  // Whether the volume has room for a file of OldSize bytes to become NewSize bytes.
  bool Fits(UINT64 OldSize, UINT64 NewSize) const;
};

}  // namespace sim

/*
 * Keeps the books of a simulated volume: its open handles, its armed failures and the space its
 * tree takes. A call on a file comes in through Enter, where Live turns the protocol pointer into
 * its handle and counts the call, and Admit then decides whether it may go on. Used space is not
 * stored but summed over the tree at each query, so it follows whatever was done to the nodes.
 */
#include "sim/VolumeState.h"

namespace sim {
namespace {

UINT64 TreeBytes(const volume::Node &Directory) {
  UINT64 Total = 0;
  for (const auto &C : Directory.Children) {
    // A directory costs one cluster besides its contents: one that holds a 600-byte file counts
    // 512 + 1024 = 1536. The root itself is not charged.
    Total += C->Directory ? volume::kClusterSize + TreeBytes(*C) : volume::Clusters(C->Content.size());
  }
  return Total;
}

}  // namespace

EFI_TIME Volume::State::Now() const {
  if (Clock) return Clock();
  EFI_TIME Fixed{};
  Fixed.Year = 2024;
  Fixed.Month = 1;
  Fixed.Day = 1;
  Fixed.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Fixed;
}

volume::FileHandle &Volume::State::NewHandle(volume::Node &File, bool Writable) {
  auto Handle = std::make_unique<volume::FileHandle>();
  Handle->Protocol = volume::FileProtocol();
  Handle->Owner = this;
  Handle->File = &File;
  Handle->Position = 0;
  Handle->Writable = Writable;
  Handle->Closed = false;
  Handle->Medium = Medium;
  Handle->Abandoned = false;
  Handle->Unflushed = false;
  Handles.push_back(std::move(Handle));
  ++OpenCount;
  return *Handles.back();
}

// Must run once for a handle, as each call lowers OpenCount.
void Volume::State::Release(volume::FileHandle &Handle) {
  Handle.Closed = true;
  --OpenCount;
}

std::optional<EFI_STATUS> Volume::State::Injected(FileOperation Operation, const std::u16string &Path) {
  for (auto It = Failures.begin(); It != Failures.end(); ++It) {
    if (It->Operation != Operation) continue;
    if (Operation == FileOperation::Open && !volume::EndsWithName(Path, It->PathSuffix)) continue;
    // Copied out first, because the erase below invalidates It.
    EFI_STATUS Status = It->Status;
    if (--It->Left == 0) Failures.erase(It);
    return Status;
  }
  return std::nullopt;
}

std::optional<EFI_STATUS> Volume::State::Admit(const volume::FileHandle &Handle, FileOperation Operation,
                                               const std::u16string &Path) {
  // An armed failure wins over the state of the medium, and one call of it is used up even when no
  // medium is present.
  if (auto Status = Injected(Operation, Path)) return Status;
  if (!MediaPresent) return EFI_NO_MEDIA;
  if (Handle.Medium != Medium) return EFI_MEDIA_CHANGED;
  // What the file system still knows of an open file it answers from memory; Write takes the
  // bytes into its cache (VolumeFile.cpp), where they are lost.
  bool FromMemory = Operation == FileOperation::GetInfo || Operation == FileOperation::GetPosition ||
                    Operation == FileOperation::SetPosition || Operation == FileOperation::Write;
  if (Handle.Abandoned && !FromMemory) return EFI_NO_MEDIA;
  return std::nullopt;
}

UINT64 Volume::State::UsedBytes() const { return TreeBytes(Root); }

bool Volume::State::Fits(UINT64 OldSize, UINT64 NewSize) const {
  // Turns down sizes near 2^64 first, whose rounding up to clusters would wrap to a small number.
  if (NewSize > Capacity) return false;
  return UsedBytes() - volume::Clusters(OldSize) + volume::Clusters(NewSize) <= Capacity;
}

namespace volume {

FileHandle *Live(EFI_FILE_PROTOCOL *This, FileOperation Operation) {
  if (This == nullptr) return nullptr;
  auto *Handle = reinterpret_cast<FileHandle *>(This);
  if (Handle->Closed) {
    Handle->Owner->Errors.push_back("call on a closed handle of " + ToUtf8(Handle->File->Path()));
    return nullptr;
  }
  ++Handle->Owner->Calls[Operation];
  return Handle;
}

FileHandle *Enter(EFI_FILE_PROTOCOL *This, FileOperation Operation, EFI_STATUS *Status) {
  FileHandle *Handle = Live(This, Operation);
  if (Handle == nullptr) {
    *Status = EFI_INVALID_PARAMETER;
    return nullptr;
  }
  if (auto Answer = Handle->Owner->Admit(*Handle, Operation)) {
    *Status = *Answer;
    return nullptr;
  }
  return Handle;
}

}  // namespace volume
}  // namespace sim

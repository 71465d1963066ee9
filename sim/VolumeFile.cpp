// The file handle functions of a simulated volume, but for GetInfo and SetInfo.
#include <algorithm>
#include <cstring>

#include "sim/VolumeState.h"

namespace sim::volume {
namespace {

// Compares whole values, so write without read, or create without write, is refused.
bool ValidOpenMode(UINT64 Mode) {
  return Mode == EFI_FILE_MODE_READ || Mode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) ||
         Mode == (EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
}

EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                       UINT64 OpenMode, UINT64 Attributes) {
  FileHandle *Handle = Live(This, FileOperation::Open);
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  Volume::State &V = *Handle->Owner;
  // A null name stands in as an empty path just for the admission check and is refused right after
  // it.
  std::u16string Path = FileName != nullptr ? FileName : u"";
  // Runs before the argument checks, so an armed failure is answered even for a call with bad
  // arguments. The path is passed along for comparison with the failure's suffix.
  if (auto Status = V.Admit(*Handle, FileOperation::Open, LexicalPath(*Handle->File, Path))) return *Status;
  if (NewHandle == nullptr || FileName == nullptr || !ValidOpenMode(OpenMode)) return EFI_INVALID_PARAMETER;
  bool Create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  bool Writable = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  // Attributes matter for creation alone and are ignored when opening without the create bit.
  if (Create && (Attributes & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  if (Writable && V.WriteProtected) return EFI_WRITE_PROTECTED;
  bool Relative = Path.empty() || Path[0] != u'\\';
  // A deleted directory is no base for a relative path. An absolute path still works through such
  // a handle.
  if (Relative && Handle->File->Removed) return EFI_NOT_FOUND;

  Lookup Found = Resolve(V.Root, *Handle->File, Path);
  if (Found.Status != EFI_SUCCESS) return Found.Status;
  Node *Target = Found.Target;
  // Success without a target means that the parent was found and the last part is missing, so
  // Parent and Name describe what to create.
  if (Target == nullptr) {
    if (!Create) return EFI_NOT_FOUND;
    if (!ValidName(Found.Name)) return EFI_INVALID_PARAMETER;
    bool Directory = (Attributes & EFI_FILE_DIRECTORY) != 0;
    // A new directory takes up a cluster at once, while an empty file needs no space yet.
    if (Directory && !V.Fits(0, kClusterSize)) return EFI_VOLUME_FULL;
    // The read-only test below applies to files that already existed, so a file created with the
    // read-only attribute can still be written through this first handle.
    Target = &Found.Parent->Add(Found.Name, Directory, Attributes, V.Now());
  } else if (Writable && (Target->Attribute & EFI_FILE_READ_ONLY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  *NewHandle = &V.NewHandle(*Target, Writable).Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This) {
  FileHandle *Handle = Live(This, FileOperation::Close);
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  // Asks for an armed failure without the full admission check. The status is kept while the
  // handle is released, so a failing Close frees it too.
  auto Status = Handle->Owner->Injected(FileOperation::Close);
  Handle->Owner->Release(*Handle);
  return Status.value_or(EFI_SUCCESS);
}

// Whether Delete may remove the file of Handle; the handle is closed either way.
bool Deletable(const FileHandle &Handle) {
  const Node &File = *Handle.File;
  // A second handle to a file that is already deleted fails here, as do the root and a directory
  // with children.
  return !File.IsRoot() && !File.Removed && Handle.Writable && !Handle.Owner->WriteProtected &&
         File.Children.empty();
}

EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This) {
  FileHandle *Handle = Live(This, FileOperation::Delete);
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  Volume::State &V = *Handle->Owner;
  EFI_STATUS Status = V.Admit(*Handle, FileOperation::Delete).value_or(EFI_SUCCESS);
  if (Status == EFI_SUCCESS) {
    if (Deletable(*Handle)) {
      // The node moves to the Removed list instead of being destroyed, because other open handles
      // may still point to it.
      V.Removed.push_back(Handle->File->Detach());
      Handle->File->Removed = true;
    } else {
      // A warning code, which EFI_ERROR does not treat as an error.
      Status = EFI_WARN_DELETE_FAILURE;
    }
  }
  V.Release(*Handle);
  return Status;
}

// The entries of a directory as its listing shows them.
std::vector<std::pair<const Node *, std::u16string>> Entries(const Node &Directory) {
  std::vector<std::pair<const Node *, std::u16string>> List;
  // The root has no parent and so lists neither "." nor "..".
  if (Directory.Parent != nullptr) {
    List.emplace_back(&Directory, u".");
    List.emplace_back(Directory.Parent, u"..");
  }
  for (const auto &C : Directory.Children) List.emplace_back(C.get(), C->Name);
  return List;
}

EFI_STATUS ReadEntry(FileHandle &Handle, UINTN *BufferSize, VOID *Buffer) {
  auto List = Entries(*Handle.File);
  // For a directory, Position is an index into the listing and not a byte offset. A subdirectory
  // with one file has entries 0 to 2, and position 3 reads as size 0, the end. The list is rebuilt
  // on every call, so additions and deletions between reads shift the entries.
  if (Handle.Position >= List.size()) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  const auto &[Entry, Name] = List[Handle.Position];
  EFI_STATUS Status = PutFileInfo(*Entry, Name, BufferSize, Buffer);
  // Stays put on failure, so a caller whose buffer was too small can retry the same entry.
  if (Status == EFI_SUCCESS) ++Handle.Position;
  return Status;
}

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::Read, &Status);
  if (Handle == nullptr) return Status;
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) return EFI_INVALID_PARAMETER;
  if (Handle->File->Directory) return ReadEntry(*Handle, BufferSize, Buffer);
  Node &File = *Handle->File;
  // A position exactly at the end is fine and reads zero bytes. One beyond it, left by SetPosition
  // or by a file that shrank, is an error. The check also keeps the subtraction below from
  // wrapping.
  if (Handle->Position > File.Content.size()) return EFI_DEVICE_ERROR;
  // With 10 bytes of content, position 8 and a buffer of 4, Count is 2 and the position becomes
  // 10.
  UINTN Count = std::min<UINT64>(*BufferSize, File.Content.size() - Handle->Position);
  if (Count != 0) std::memcpy(Buffer, File.Content.data() + Handle->Position, Count);
  Handle->Position += Count;
  *BufferSize = Count;
  File.Accessed = Handle->Owner->Now();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::Write, &Status);
  if (Handle == nullptr) return Status;
  Volume::State &V = *Handle->Owner;
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) return EFI_INVALID_PARAMETER;
  // Comes before the checks of the file and the volume, and leaves BufferSize and the position
  // alone, so the caller sees a complete write.
  if (Handle->Abandoned) return EFI_SUCCESS;  // into a cache that never reaches the medium
  Node &File = *Handle->File;
  if (File.Directory) return EFI_UNSUPPORTED;
  if (V.WriteProtected) return EFI_WRITE_PROTECTED;
  if (!Handle->Writable) return EFI_ACCESS_DENIED;
  if (*BufferSize == 0) return EFI_SUCCESS;
  UINT64 End = Handle->Position + *BufferSize;
  // The first test catches a sum that wrapped around 64 bits. Fits gets the old and new sizes:
  // writing 20 bytes at 90 in a 100-byte file asks about 100 and 110, while overwriting inside the
  // file asks about equal sizes. A write is stored whole or not at all.
  if (End < Handle->Position || !V.Fits(File.Content.size(), std::max<UINT64>(End, File.Content.size()))) {
    *BufferSize = 0;
    return EFI_VOLUME_FULL;
  }
  // Fills a gap left by seeking past the end with zeros: 2 bytes written at 10 in a 4-byte file
  // zero bytes 4 to 9 and make the size 12.
  if (End > File.Content.size()) File.Content.resize(End, '\0');
  std::memcpy(File.Content.data() + Handle->Position, Buffer, *BufferSize);
  Handle->Position = End;
  Handle->Unflushed = true;
  File.Modified = File.Accessed = V.Now();
  File.Attribute |= EFI_FILE_ARCHIVE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::GetPosition, &Status);
  if (Handle == nullptr) return Status;
  if (Handle->File->Directory) return EFI_UNSUPPORTED;
  if (Position == nullptr) return EFI_INVALID_PARAMETER;
  *Position = Handle->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::SetPosition, &Status);
  if (Handle == nullptr) return Status;
  if (Handle->File->Directory) {
    // A directory can be rewound to its first entry but not positioned elsewhere.
    if (Position != 0) return EFI_UNSUPPORTED;
  } else if (Position == EFI_FILE_POSITION_END) {
    // Turns the end marker into the current size, so the next write appends. Other positions are
    // taken as they are, even beyond the end.
    Position = Handle->File->Content.size();
  }
  Handle->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *This) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::Flush, &Status);
  if (Handle == nullptr) return Status;
  if (Handle->Owner->WriteProtected) return EFI_WRITE_PROTECTED;
  if (!Handle->Writable) return EFI_ACCESS_DENIED;
  // Write has already put the bytes into the file, so flushing just clears the mark of this
  // handle. Other handles to the same file keep theirs.
  Handle->Unflushed = false;
  return EFI_SUCCESS;
}

// Revision 1 handles have no asynchronous functions.
EFI_STATUS EFIAPI OpenEx(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, const CHAR16 *, UINT64, UINT64,
                         EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TokenEx(EFI_FILE_PROTOCOL *, EFI_FILE_IO_TOKEN *) { return EFI_UNSUPPORTED; }

}  // namespace

EFI_FILE_PROTOCOL FileProtocol() {
  EFI_FILE_PROTOCOL P{};
  P.Revision = EFI_FILE_PROTOCOL_REVISION;
  P.Open = Open;
  P.Close = Close;
  P.Delete = Delete;
  P.Read = Read;
  P.Write = Write;
  P.GetPosition = GetPosition;
  P.SetPosition = SetPosition;
  P.GetInfo = GetInfo;
  P.SetInfo = SetInfo;
  P.Flush = Flush;
  P.OpenEx = OpenEx;
  // ReadEx, WriteEx and FlushEx have the same signature, so one function serves all three.
  P.ReadEx = TokenEx;
  P.WriteEx = TokenEx;
  P.FlushEx = TokenEx;
  return P;
}

}  // namespace sim::volume

// GetInfo and SetInfo of the file handles of a simulated volume.
#include <cstring>

#include "sim/VolumeState.h"

namespace sim::volume {
namespace {

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// Copies a fixed part and a terminated name into Buffer, which has no alignment of its own.
EFI_STATUS PutRecord(const void *Fixed, UINTN FixedSize, const std::u16string &Name, UINTN *BufferSize,
                     VOID *Buffer) {
  // The terminator counts too: the name "a.txt" adds (5 + 1) * 2 = 12 bytes to the fixed part.
  UINTN Needed = FixedSize + (Name.size() + 1) * sizeof(CHAR16);
  // The size is tested before the pointer, so a caller may ask with size 0 and a null Buffer and
  // learn how much to allocate.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  auto *Out = static_cast<UINT8 *>(Buffer);
  std::memcpy(Out, Fixed, FixedSize);
  std::memcpy(Out + FixedSize, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS PutFileSystemInfo(const Volume::State &V, UINTN *BufferSize, VOID *Buffer) {
  constexpr UINTN Fixed = OFFSET_OF(EFI_FILE_SYSTEM_INFO, VolumeLabel);
  std::u16string Label = FromUtf8(V.Name);
  EFI_FILE_SYSTEM_INFO Info{};
  Info.Size = Fixed + (Label.size() + 1) * sizeof(CHAR16);
  Info.ReadOnly = V.WriteProtected ? TRUE : FALSE;
  Info.VolumeSize = V.Capacity;
  UINT64 Used = V.UsedBytes();
  // The numbers are unsigned, so a capacity below what the tree holds must give 0 here: 1000 -
  // 1024 would wrap to a huge free space.
  Info.FreeSpace = Used < V.Capacity ? V.Capacity - Used : 0;
  Info.BlockSize = kClusterSize;
  return PutRecord(&Info, Fixed, Label, BufferSize, Buffer);
}

// The record SetInfo was given: its fixed part and its name.
bool ParseFileInfo(UINTN BufferSize, const VOID *Buffer, EFI_FILE_INFO *Info, std::u16string *Name) {
  constexpr UINTN Fixed = SIZE_OF_EFI_FILE_INFO;
  // Tested before the copy below, which reads the whole fixed part. The smallest valid record also
  // holds the terminator of an empty name.
  if (BufferSize < Fixed + sizeof(CHAR16)) return false;
  std::memcpy(Info, Buffer, Fixed);
  // Size is the caller's claim and bounds the loop below, so it must lie inside the buffer.
  if (Info->Size < Fixed + sizeof(CHAR16) || Info->Size > BufferSize) return false;
  const auto *Text = static_cast<const UINT8 *>(Buffer) + Fixed;
  // Reads whole characters only: with 5 bytes after the fixed part it reads at 0 and 2 and leaves
  // the odd byte. Running out without a terminator makes the record invalid.
  for (UINTN I = 0; I + sizeof(CHAR16) <= Info->Size - Fixed; I += sizeof(CHAR16)) {
    CHAR16 C;
    std::memcpy(&C, Text + I, sizeof(C));
    if (C == 0) return true;
    Name->push_back(C);
  }
  return false;
}

bool IsZero(const EFI_TIME &Time) {
  static const EFI_TIME Zero{};
  return std::memcmp(&Time, &Zero, sizeof(EFI_TIME)) == 0;
}

// A rename or move that SetInfo asks for: where the file goes and under what name.
struct Move {
  EFI_STATUS Status = EFI_SUCCESS;
  Node *Parent = nullptr;
  std::u16string Name;

  static Move Refused(EFI_STATUS Status) { return {Status, nullptr, u""}; }
};

// Changes nothing itself, so SetFileInfo can still refuse the call afterwards. NewName is resolved
// from the file's own directory: "b.txt" renames in place, "\Dir\b.txt" can also move the file.
Move PlanMove(Volume::State &V, Node &File, const std::u16string &NewName) {
  // Comes before the refusal below, so the times and attributes of the root or a removed file can
  // still be set under an unchanged name.
  if (NewName == File.Name) return {EFI_SUCCESS, File.Parent, File.Name};
  if (File.IsRoot() || File.Removed) return Move::Refused(EFI_ACCESS_DENIED);
  Lookup Found = Resolve(V.Root, *File.Parent, NewName);
  if (Found.Status != EFI_SUCCESS) return Move::Refused(Found.Status);
  if (Found.Target == nullptr) {
    if (!ValidName(Found.Name)) return Move::Refused(EFI_INVALID_PARAMETER);
    // A directory moved below itself would drop out of the tree and be owned by its own
    // descendant.
    if (File.Contains(*Found.Parent)) return Move::Refused(EFI_ACCESS_DENIED);
    return {EFI_SUCCESS, Found.Parent, Found.Name};
  }
  // Only the file itself may be there: a change of case.
  std::u16string Last = NewName.substr(NewName.rfind(u'\\') + 1);
  // Without a separator rfind gives npos, and npos + 1 wraps to 0, so Last is all of "A.TXT".
  // ValidName turns down spellings such as "Dir\." that lead to the file but end in no usable
  // name.
  if (Found.Target != &File || !ValidName(Last)) return Move::Refused(EFI_ACCESS_DENIED);
  return {EFI_SUCCESS, File.Parent, Last};
}

// The checks all come before the first change to the tree, so a refused call leaves the file as it
// was.
EFI_STATUS SetFileInfo(FileHandle &Handle, UINTN BufferSize, const VOID *Buffer) {
  Volume::State &V = *Handle.Owner;
  Node &File = *Handle.File;
  EFI_FILE_INFO Info;
  std::u16string NewName;
  if (!ParseFileInfo(BufferSize, Buffer, &Info, &NewName)) return EFI_BAD_BUFFER_SIZE;
  if ((Info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  if (V.WriteProtected) return EFI_WRITE_PROTECTED;
  if (!Handle.Writable) return EFI_ACCESS_DENIED;
  if (((Info.Attribute ^ File.Attribute) & EFI_FILE_DIRECTORY) != 0) return EFI_ACCESS_DENIED;
  if (File.Directory && Info.FileSize != 0) return EFI_ACCESS_DENIED;
  Move To = PlanMove(V, File, NewName);
  if (To.Status != EFI_SUCCESS) return To.Status;
  if (!File.Directory && Info.FileSize != File.Content.size() && !V.Fits(File.Content.size(), Info.FileSize)) {
    return EFI_VOLUME_FULL;
  }

  if (To.Parent != File.Parent) {
    Node &NewParent = *To.Parent;
    // Detach hands over ownership and clears Parent, so Parent has to be set after it.
    NewParent.Children.push_back(File.Detach());
    File.Parent = &NewParent;
  }
  File.Name = To.Name;
  // Precedes the times below, so that a ModificationTime given by the caller replaces the one a
  // resize sets.
  if (!File.Directory && Info.FileSize != File.Content.size()) {
    File.Content.resize(Info.FileSize, '\0');
    File.Modified = V.Now();
  }
  if (!IsZero(Info.CreateTime)) File.Created = Info.CreateTime;
  if (!IsZero(Info.LastAccessTime)) File.Accessed = Info.LastAccessTime;
  if (!IsZero(Info.ModificationTime)) File.Modified = Info.ModificationTime;
  File.Attribute = Info.Attribute;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS PutFileInfo(const Node &File, const std::u16string &Name, UINTN *BufferSize, VOID *Buffer) {
  EFI_FILE_INFO Info{};
  Info.Size = SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16);
  if (File.Directory) {
    Info.PhysicalSize = File.IsRoot() ? 0 : kClusterSize;
  } else {
    Info.FileSize = File.Content.size();
    // Rounded up to clusters: 513 bytes take up 1024, an empty file 0.
    Info.PhysicalSize = Clusters(File.Content.size());
  }
  Info.CreateTime = File.Created;
  Info.LastAccessTime = File.Accessed;
  Info.ModificationTime = File.Modified;
  Info.Attribute = File.Attribute;
  return PutRecord(&Info, SIZE_OF_EFI_FILE_INFO, Name, BufferSize, Buffer);
}

EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer) {
  EFI_STATUS Status;
  // Enter goes first, so the call is counted, and an armed failure or a missing medium is answered
  // ahead of bad arguments.
  FileHandle *Handle = Enter(This, FileOperation::GetInfo, &Status);
  if (Handle == nullptr) return Status;
  if (InformationType == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (SameGuid(*InformationType, gEfiFileInfoGuid)) {
    const Node &File = *Handle->File;
    return PutFileInfo(File, File.IsRoot() ? u"" : File.Name, BufferSize, Buffer);
  }
  if (SameGuid(*InformationType, gEfiFileSystemInfoGuid)) return PutFileSystemInfo(*Handle->Owner, BufferSize, Buffer);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer) {
  EFI_STATUS Status;
  FileHandle *Handle = Enter(This, FileOperation::SetInfo, &Status);
  if (Handle == nullptr) return Status;
  if (InformationType == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (SameGuid(*InformationType, gEfiFileInfoGuid)) return SetFileInfo(*Handle, BufferSize, Buffer);
  // The volume label is not modelled.
  if (SameGuid(*InformationType, gEfiFileSystemInfoGuid)) {
    return Handle->Owner->WriteProtected ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
  }
  return EFI_UNSUPPORTED;
}

}  // namespace sim::volume

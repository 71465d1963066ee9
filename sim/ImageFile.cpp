/*
 * Reads the file that a full device path names. The handle with a file system whose own path
 * covers the longest start of the given path is chosen, the remaining nodes are joined into a file
 * name, and that file is read through the handle's file system protocol. A path with no such
 * handle or no usable name ends in EFI_NOT_FOUND.
 */
#include "sim/ImageFile.h"

#include <cstring>
#include <string>

#include "sim/DevicePathNodes.h"

namespace sim {

namespace {

struct Prefix {
  EFI_HANDLE Handle = nullptr;
  size_t Length = 0;  // bytes of Path the handle's path covers
};

// Whether the nodes of Candidate, its end node left out, begin Path.
bool Begins(const EFI_DEVICE_PATH_PROTOCOL *Candidate, const EFI_DEVICE_PATH_PROTOCOL *Path, size_t *Length) {
  size_t CandidateSize = PathSize(Candidate);
  if (CandidateSize == 0) return false;
  // The end node is left out because Path goes on where Candidate stops: a candidate of 30 bytes
  // is compared over 26. The length test below keeps the comparison inside Path.
  size_t Body = CandidateSize - END_DEVICE_PATH_LENGTH;
  if (Body > PathSize(Path) - END_DEVICE_PATH_LENGTH || std::memcmp(Candidate, Path, Body) != 0) return false;
  *Length = Body;
  return true;
}

Prefix LongestFileSystemPrefix(Machine::Impl &M, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  Prefix Best;
  for (EFI_HANDLE Handle : M.Handles.Handles()) {
    auto *Own = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(M.Handles.Find(Handle, gEfiDevicePathProtocolGuid));
    size_t Length = 0;
    if (Own == nullptr || M.Handles.Find(Handle, gEfiSimpleFileSystemProtocolGuid) == nullptr) continue;
    // The longest match is the most specific device. On a tie the handle listed first stays.
    if (Begins(Own, Path, &Length) && (Best.Handle == nullptr || Length > Best.Length)) Best = {Handle, Length};
  }
  return Best;
}

// The file the nodes from Node on name; empty when one of them is no file path.
std::u16string FileName(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  std::u16string Name;
  for (; !IsEndNode(Node); Node = NextNode(Node)) {
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP) return u"";
    std::u16string Part;
    // Text starts after the 4-byte node header. The node's length bounds the loop, so a name
    // without a terminator ends there.
    for (size_t Offset = 4; Offset + 2 <= NodeLength(Node); Offset += 2) {
      char16_t Char = NodeField<char16_t>(Node, Offset);
      if (Char == 0) break;
      Part += Char;
    }
    // A separator is added only where neither side has one: "\EFI" and "BOOT.EFI" give
    // "\EFI\BOOT.EFI".
    if (!Name.empty() && Name.back() != u'\\' && !Part.empty() && Part.front() != u'\\') Name += u'\\';
    Name += Part;
  }
  return Name;
}

EFI_STATUS ReadWhole(EFI_FILE_PROTOCOL *File, std::vector<uint8_t> *Bytes) {
  std::vector<uint8_t> Chunk(64 * 1024);
  for (;;) {
    // Read takes the buffer size in Size and returns the byte count there, so it is set anew each
    // round. Zero bytes mean the end of the file.
    UINTN Size = Chunk.size();
    EFI_STATUS Status = File->Read(File, &Size, Chunk.data());
    if (EFI_ERROR(Status)) return Status;
    if (Size == 0) return EFI_SUCCESS;
    Bytes->insert(Bytes->end(), Chunk.begin(), Chunk.begin() + Size);
  }
}

EFI_STATUS ReadFile(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const std::u16string &Name,
                    std::vector<uint8_t> *Bytes) {
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_STATUS Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) return Status;
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = Root->Open(Root, &File, Name.c_str(), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    Status = ReadWhole(File, Bytes);
    File->Close(File);
  }
  // The volume is closed whether or not the file opened, and the status of the open or read is
  // what gets returned.
  Root->Close(Root);
  return Status;
}

}  // namespace

EFI_STATUS ReadImageFile(Machine::Impl &M, const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> *Bytes,
                         EFI_HANDLE *Device) {
  if (Path == nullptr) return EFI_NOT_FOUND;
  Prefix Found = LongestFileSystemPrefix(M, Path);
  if (Found.Handle == nullptr) return EFI_NOT_FOUND;
  const auto *Rest =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(Path) + Found.Length);
  std::u16string Name = FileName(Rest);
  // Also reached when Path ends at the device itself and names no file.
  if (Name.empty()) return EFI_NOT_FOUND;
  auto *FileSystem =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(M.Handles.Find(Found.Handle, gEfiSimpleFileSystemProtocolGuid));
  *Device = Found.Handle;
  // Device is already set by now, so it is filled in even if the read fails; Bytes may then hold
  // the chunks read before the error.
  return ReadFile(FileSystem, Name, Bytes);
}

}  // namespace sim

// The files and directories of a simulated volume, and the name rules of a FAT volume:
// names compared without regard to case, '\' between the components of a path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim::volume {

struct Node {
  std::u16string Name;  // as created; empty for the root
  bool Directory = false;
  std::string Content;  // the bytes of a file
  UINT64 Attribute = 0;
  EFI_TIME Created{};
  EFI_TIME Accessed{};
  EFI_TIME Modified{};
  Node *Parent = nullptr;
  bool Removed = false;  // deleted while a handle still refers to it
  std::vector<std::unique_ptr<Node>> Children;  // in the order they were made

  bool IsRoot() const { return Parent == nullptr && !Removed; }
  Node *Child(const std::u16string &ChildName) const;
  Node &Add(const std::u16string &ChildName, bool IsDirectory, UINT64 Attributes, const EFI_TIME &Now);
  std::unique_ptr<Node> Detach();  // from its parent
  std::u16string Path() const;     // "\\Dir\\file.txt"; "\\" for the root
  bool Contains(const Node &Other) const;  // Other is this node or below it
};

bool SameName(const std::u16string &A, const std::u16string &B);
bool EndsWithName(const std::u16string &Text, const std::u16string &Suffix);
// A name a new file may have on the volume.
bool ValidName(const std::u16string &Name);

// Where a path leads from Start: the node there, or the directory that would hold it and the
// name it would have. Status is EFI_NOT_FOUND when a directory on the way is missing or a
// component follows a file.
struct Lookup {
  EFI_STATUS Status = EFI_SUCCESS;
  Node *Target = nullptr;
  Node *Parent = nullptr;
  std::u16string Name;

  static Lookup Failed(EFI_STATUS Status) {
    Lookup L;
    L.Status = Status;
    return L;
  }
};
Lookup Resolve(Node &Root, Node &Start, const std::u16string &Path);
// The absolute path Path names from Start, without looking at what exists.
std::u16string LexicalPath(const Node &Start, const std::u16string &Path);

// The paths of the test-facing interface: UTF-8, '/' accepted as well as '\'.
std::u16string FromUtf8(const std::string &Text);
std::string ToUtf8(const std::u16string &Text);
std::u16string VolumePath(const std::string &Path);

}  // namespace sim::volume

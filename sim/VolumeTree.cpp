/*
 * Holds the tree behind a simulated volume and turns path text into places in it. Resolve splits a
 * path into components and walks the nodes, matching names through Child and SameName, while
 * LexicalPath works on text alone and so also serves paths that do not exist. A parent owns its
 * children and the Parent pointers own nothing, so Add and Detach have to keep the two in step.
 */
#include "sim/VolumeTree.h"

#include <algorithm>

namespace sim::volume {
namespace {

// Case folding of the upper-case letters of ASCII and Latin-1.
char16_t Fold(char16_t C) {
  // 0xD7 is the multiplication sign, which sits among the Latin-1 capitals but has no lower case.
  if ((C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7)) return static_cast<char16_t>(C + 0x20);
  return C;
}

std::vector<std::u16string> Components(const std::u16string &Path) {
  std::vector<std::u16string> Parts;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string::npos) End = Path.size();
    // Empty parts are dropped, so "\a\\b\" gives a and b.
    if (End > Start) Parts.push_back(Path.substr(Start, End - Start));
    Start = End + 1;
  }
  return Parts;
}

}  // namespace

Node *Node::Child(const std::u16string &ChildName) const {
  for (const auto &C : Children) {
    if (SameName(C->Name, ChildName)) return C.get();
  }
  return nullptr;
}

Node &Node::Add(const std::u16string &ChildName, bool IsDirectory, UINT64 Attributes, const EFI_TIME &Now) {
  auto C = std::make_unique<Node>();
  C->Name = ChildName;
  C->Directory = IsDirectory;
  // The directory bit is made to agree with IsDirectory, whatever the caller passed in Attributes.
  C->Attribute = IsDirectory ? (Attributes | EFI_FILE_DIRECTORY)
                             : ((Attributes & ~EFI_FILE_DIRECTORY) | EFI_FILE_ARCHIVE);
  C->Created = C->Accessed = C->Modified = Now;
  C->Parent = this;
  Children.push_back(std::move(C));
  return *Children.back();
}

std::unique_ptr<Node> Node::Detach() {
  auto &Siblings = Parent->Children;
  auto It = std::find_if(Siblings.begin(), Siblings.end(), [this](const auto &C) { return C.get() == this; });
  // The node must have a Parent. It is moved out before the erase, which would otherwise destroy
  // it along with its slot.
  std::unique_ptr<Node> Self = std::move(*It);
  Siblings.erase(It);
  Parent = nullptr;
  return Self;
}

std::u16string Node::Path() const {
  if (Parent == nullptr) return Removed ? Name : u"\\";
  std::u16string Text;
  for (const Node *N = this; N->Parent != nullptr; N = N->Parent) Text = u"\\" + N->Name + Text;
  return Text;
}

// Climbs from Other towards the root, which costs the depth of Other and not a search of the
// subtree.
bool Node::Contains(const Node &Other) const {
  for (const Node *N = &Other; N != nullptr; N = N->Parent) {
    if (N == this) return true;
  }
  return false;
}

bool SameName(const std::u16string &A, const std::u16string &B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) {
           return Fold(X) == Fold(Y);
         });
}

bool EndsWithName(const std::u16string &Text, const std::u16string &Suffix) {
  return Text.size() >= Suffix.size() && SameName(Text.substr(Text.size() - Suffix.size()), Suffix);
}

bool ValidName(const std::u16string &Name) {
  if (Name.empty() || Name.size() > 255 || Name == u"." || Name == u"..") return false;
  return std::none_of(Name.begin(), Name.end(), [](char16_t C) {
    return C < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(C) != std::u16string_view::npos;
  });
}

Lookup Resolve(Node &Root, Node &Start, const std::u16string &Path) {
  Lookup Result;
  Node *Current = (!Path.empty() && Path[0] == u'\\') ? &Root : &Start;
  std::vector<std::u16string> Parts = Components(Path);
  for (size_t I = 0; I < Parts.size(); ++I) {
    // Tested ahead of "." and ".." too, so "file.txt\.." is not found.
    if (!Current->Directory) return Lookup::Failed(EFI_NOT_FOUND);
    const std::u16string &Part = Parts[I];
    if (Part == u".") continue;
    if (Part == u"..") {
      if (Current->Parent == nullptr) return Lookup::Failed(EFI_NOT_FOUND);
      Current = Current->Parent;
      continue;
    }
    Node *Next = Current->Child(Part);
    if (Next == nullptr) {
      // Only the last component may be missing; the lookup then succeeds with a null Target and
      // tells where the name would go.
      if (I + 1 < Parts.size()) return Lookup::Failed(EFI_NOT_FOUND);
      Result.Parent = Current;
      Result.Name = Part;
      return Result;
    }
    Current = Next;
  }
  Result.Target = Current;
  Result.Parent = Current->Parent;
  Result.Name = Current->Name;
  return Result;
}

std::u16string LexicalPath(const Node &Start, const std::u16string &Path) {
  std::vector<std::u16string> Parts;
  if (Path.empty() || Path[0] != u'\\') Parts = Components(Start.Path());
  for (std::u16string &Part : Components(Path)) {
    if (Part == u"..") {
      // At the root ".." is ignored here, whereas Resolve fails on it. From "\a\b" the path "..\c"
      // gives "\a\c".
      if (!Parts.empty()) Parts.pop_back();
    } else if (Part != u".") {
      Parts.push_back(std::move(Part));
    }
  }
  std::u16string Text;
  for (const auto &Part : Parts) Text += u"\\" + Part;
  return Text.empty() ? u"\\" : Text;
}

std::u16string FromUtf8(const std::string &Text) {
  std::u16string Out;
  for (size_t I = 0; I < Text.size();) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    // The lead byte tells how many bytes follow: in 0xC3 0xA9 it is one, the mask leaves 3, and (3
    // << 6) | 0x29 is 0xE9.
    int Extra = C < 0x80 ? 0 : (C >> 5) == 6 ? 1 : (C >> 4) == 14 ? 2 : 3;
    char32_t Code = Extra == 0 ? C : C & (0x3F >> Extra);
    for (int K = 1; K <= Extra && I + K < Text.size(); ++K) Code = (Code << 6) | (Text[I + K] & 0x3F);
    I += Extra + 1;
    Out.push_back(Code > 0xFFFF ? u'?' : static_cast<char16_t>(Code));  // UCS-2 has no room for it
  }
  return Out;
}

std::string ToUtf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

std::u16string VolumePath(const std::string &Path) {
  std::u16string Text = FromUtf8(Path);
  std::replace(Text.begin(), Text.end(), u'/', u'\\');
  // "Dir/file.txt" becomes "\Dir\file.txt", so Resolve starts such a path at the root.
  if (Text.empty() || Text[0] != u'\\') Text.insert(Text.begin(), u'\\');
  return Text;
}

}  // namespace sim::volume

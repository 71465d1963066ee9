// EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL of the simulated machine: texts split into instances and
// nodes, each node read by sim/DevicePathNodeParse.cpp.
#include <cstring>

#include "sim/DevicePathFromText.h"
#include "sim/DevicePathProtocols.h"
#include "sim/DevicePathText.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;

// Text that could not be read and a failed allocation both come out as a null pointer, so the
// caller cannot tell them apart.
VOID *PoolCopy(Machine::Impl &M, const std::optional<Bytes> &Path) {
  if (!Path) return nullptr;
  VOID *Copy = AllocateForCaller(M, Path->size());
  if (Copy != nullptr) std::memcpy(Copy, Path->data(), Path->size());
  return Copy;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(const CHAR16 *TextDeviceNode) {
  Machine::Impl &M = Active();
  if (TextDeviceNode == nullptr) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolCopy(M, DeviceNodeFromText(TextDeviceNode)));
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(const CHAR16 *TextDevicePath) {
  Machine::Impl &M = Active();
  if (TextDevicePath == nullptr) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolCopy(M, DevicePathFromText(TextDevicePath)));
}

}  // namespace

std::optional<std::vector<uint8_t>> DevicePathFromText(const std::u16string &Text) {
  Bytes Path;
  std::u16string Node;
  // Counts open parentheses, so the comma in Pci(0x2,0x0) stays in the node's text.
  int Depth = 0;
  // A separator ends the node before it; the text's end ends the last.
  auto EndNode = [&](bool Instance) {
    std::optional<Bytes> Read = DeviceNodeFromText(Node);
    Node.clear();
    // An empty node, as in "a//b" or after a trailing '/', fails the whole path.
    if (!Read) return false;
    Path.insert(Path.end(), Read->begin(), Read->end());
    if (Instance)
      Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
    return true;
  };
  for (char16_t C : Text) {
    if (Depth == 0 && (C == u'/' || C == u',')) {
      if (!EndNode(C == u',')) return std::nullopt;
      continue;
    }
    if (C == u'(') Depth++;
    // An unmatched ')' must not take the count below 0, or the separators after it would no longer
    // be seen at depth 0.
    if (C == u')' && Depth > 0) Depth--;
    Node += C;
  }
  // Only an empty text skips the last node, which leaves the end node alone as the result.
  if (!Text.empty() && !EndNode(false)) return std::nullopt;
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return Path;
}

// There is one static table, and its address serves as its identity: RemoveDevicePathFromText
// compares pointers with it.
EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL &DevicePathFromTextInterface() {
  static EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL Interface = {ConvertTextToDeviceNode, ConvertTextToDevicePath};
  return Interface;
}

void RemoveDevicePathFromText(Machine &M) {
  for (EFI_HANDLE Handle : M.Handles()) {
    // Another interface installed under the same GUID has a different address and stays in place.
    if (M.FindProtocol(Handle, gEfiDevicePathFromTextProtocolGuid) == &DevicePathFromTextInterface()) {
      M.UninstallProtocol(Handle, gEfiDevicePathFromTextProtocolGuid);
    }
  }
}

}  // namespace sim

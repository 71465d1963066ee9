// Walking device paths in memory, node by node, for the device path protocols of the
// simulated machine. A node shorter than its header makes a path malformed: nothing walks
// past it.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/uefi/DevicePath.h"

namespace sim {

inline size_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<size_t>(Node->Length[0]) | (static_cast<size_t>(Node->Length[1]) << 8);
}

inline bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type == END_DEVICE_PATH_TYPE; }

inline bool IsEndOfPath(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsEndNode(Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

inline const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(Node) + NodeLength(Node));
}

// Bytes of Path up to the end of its end-of-path node (the instances before it included);
// 0 for a malformed path.
inline size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  size_t Size = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;; Node = NextNode(Node)) {
    if (NodeLength(Node) < END_DEVICE_PATH_LENGTH) return 0;
    Size += NodeLength(Node);
    if (IsEndOfPath(Node)) return Size;
  }
}

// A field of a node at Offset bytes from its start, nodes being byte-aligned.
template <typename T>
T NodeField(const EFI_DEVICE_PATH_PROTOCOL *Node, size_t Offset) {
  T Value;
  std::memcpy(&Value, reinterpret_cast<const uint8_t *>(Node) + Offset, sizeof(T));
  return Value;
}

inline void SetNodeHeader(EFI_DEVICE_PATH_PROTOCOL *Node, uint8_t Type, uint8_t SubType, size_t Length) {
  Node->Type = Type;
  Node->SubType = SubType;
  Node->Length[0] = static_cast<uint8_t>(Length);
  Node->Length[1] = static_cast<uint8_t>(Length >> 8);
}

}  // namespace sim

// EFI_DEVICE_PATH_UTILITIES_PROTOCOL of the simulated machine. Paths it returns are pool
// memory of the calling machine; a malformed argument gives NULL (or size 0).
#include <cstring>
#include <vector>

#include "sim/DevicePathNodes.h"
#include "sim/DevicePathProtocols.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;

// The length is stored low byte first, hence the 0 after it.
const Bytes kEndOfPath = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0};

// The bytes of Path without its end-of-path node.
Bytes Body(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Start = reinterpret_cast<const uint8_t *>(Path);
  // Path must be neither NULL nor malformed: a PathSize of 0 would put the end of the range before
  // its start, so callers check first. A 6-byte node and its 4-byte end node give a PathSize of 10
  // and a body of 6 bytes. End-of-instance nodes stay in the body.
  return Bytes(Start, Start + PathSize(Path) - END_DEVICE_PATH_LENGTH);
}

// NULL does not count as malformed, because the append functions take it for an empty path.
// Functions that need a path test for NULL themselves.
bool Malformed(const EFI_DEVICE_PATH_PROTOCOL *Path) { return Path != nullptr && PathSize(Path) == 0; }

// Path must already hold its end node or be a single complete node; nothing is added here. The
// caller of the protocol owns the copy.
EFI_DEVICE_PATH_PROTOCOL *PoolPath(Machine::Impl &M, const Bytes &Path) {
  VOID *Copy = AllocateForCaller(M, Path.size());
  if (Copy != nullptr) std::memcpy(Copy, Path.data(), Path.size());
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy);
}

// First is taken by value, so the caller's bytes, kEndOfPath among them, stay unchanged.
Bytes Joined(Bytes First, const Bytes &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

UINTN EFIAPI GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  Active();
  return DevicePath == nullptr ? 0 : PathSize(DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  Machine::Impl &M = Active();
  if (DevicePath == nullptr || Malformed(DevicePath)) return nullptr;
  return PoolPath(M, Joined(Body(DevicePath), kEndOfPath));
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Src1,
                                                  const EFI_DEVICE_PATH_PROTOCOL *Src2) {
  Machine::Impl &M = Active();
  if (Malformed(Src1) || Malformed(Src2)) return nullptr;
  Bytes First = Src1 == nullptr ? Bytes() : Body(Src1);
  // Src1 has lost its end node, so the nodes of Src2 follow directly and extend its last instance.
  // With both NULL the result is a bare end-of-path node.
  Bytes Second = Src2 == nullptr ? kEndOfPath : Joined(Body(Src2), kEndOfPath);
  return PoolPath(M, Joined(First, Second));
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                  const EFI_DEVICE_PATH_PROTOCOL *DeviceNode) {
  Machine::Impl &M = Active();
  if (Malformed(DevicePath)) return nullptr;
  Bytes Path = DevicePath == nullptr ? Bytes() : Body(DevicePath);
  // Without a node the result is a copy of the path, or a bare end node when the path is NULL too.
  if (DeviceNode != nullptr) {
    // The length decides how many bytes are read from the node, so one that does not even cover
    // the header is refused before the copy.
    if (NodeLength(DeviceNode) < END_DEVICE_PATH_LENGTH) return nullptr;
    const auto *Start = reinterpret_cast<const uint8_t *>(DeviceNode);
    Path.insert(Path.end(), Start, Start + NodeLength(DeviceNode));
  }
  return PoolPath(M, Joined(Path, kEndOfPath));
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                          const EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance) {
  Machine::Impl &M = Active();
  // A missing instance is an error, while a missing DevicePath only means that this instance
  // becomes the first.
  if (DevicePathInstance == nullptr || Malformed(DevicePathInstance) || Malformed(DevicePath)) return nullptr;
  Bytes Path;
  if (DevicePath != nullptr) {
    Path = Body(DevicePath);
    // An end-of-instance node takes the place of the removed end-of-path node, so walkers continue
    // into the new instance. Bodies of 6 and 8 bytes give 6 + 4 + 8 + 4 = 22 bytes.
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  }
  return PoolPath(M, Joined(Joined(Path, Body(DevicePathInstance)), kEndOfPath));
}

// A copy of the first instance, ended as a path; *DevicePathInstance moves on to the next
// instance, or to NULL after the last.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **DevicePathInstance,
                                                           UINTN *DevicePathInstanceSize) {
  Machine::Impl &M = Active();
  if (DevicePathInstance == nullptr || DevicePathInstanceSize == nullptr || *DevicePathInstance == nullptr ||
      Malformed(*DevicePathInstance)) {
    return nullptr;
  }
  // The walk stops at an end node of either kind. It needs no length checks, because Malformed has
  // already followed the same nodes to the end of the path.
  const EFI_DEVICE_PATH_PROTOCOL *Node = *DevicePathInstance;
  while (!IsEndNode(Node)) Node = NextNode(Node);
  const auto *Start = reinterpret_cast<const uint8_t *>(*DevicePathInstance);
  Bytes Instance(Start, reinterpret_cast<const uint8_t *>(Node));
  // Instance excludes the end node it stopped at, so a fresh end-of-path node is added, and the
  // size reported below counts it.
  EFI_DEVICE_PATH_PROTOCOL *Copy = PoolPath(M, Joined(Instance, kEndOfPath));
  // Both outputs are written only after the allocation succeeded, so a failed call leaves the
  // caller's position where it was.
  if (Copy == nullptr) return nullptr;
  *DevicePathInstanceSize = Instance.size() + END_DEVICE_PATH_LENGTH;
  *DevicePathInstance = IsEndOfPath(Node) ? nullptr : const_cast<EFI_DEVICE_PATH_PROTOCOL *>(NextNode(Node));
  return Copy;
}

BOOLEAN EFIAPI IsDevicePathMultiInstance(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  Active();
  if (DevicePath == nullptr || Malformed(DevicePath)) return FALSE;
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
  while (!IsEndNode(Node)) Node = NextNode(Node);
  // The first end node decides: if it ends only an instance, another one follows.
  return IsEndOfPath(Node) ? FALSE : TRUE;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength) {
  Machine::Impl &M = Active();
  if (NodeLength < END_DEVICE_PATH_LENGTH) return nullptr;
  // The bytes after the header are zero for the caller to fill in. The result is a lone node
  // without an end node, so it must go through AppendDeviceNode before it is walked as a path.
  Bytes Node(NodeLength, 0);
  SetNodeHeader(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data()), NodeType, NodeSubType, NodeLength);
  return PoolPath(M, Node);
}

}  // namespace

EFI_DEVICE_PATH_UTILITIES_PROTOCOL &DevicePathUtilitiesInterface() {
  // The entries are matched by position, so their order must stay that of the protocol structure's
  // members.
  static EFI_DEVICE_PATH_UTILITIES_PROTOCOL Interface = {
      GetDevicePathSize,        DuplicateDevicePath,       AppendDevicePath,          AppendDeviceNode,
      AppendDevicePathInstance, GetNextDevicePathInstance, IsDevicePathMultiInstance, CreateDeviceNode,
  };
  return Interface;
}

}  // namespace sim

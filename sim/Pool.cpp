/*
 * Wraps the host's malloc and free in bookkeeping held in one State. Allocate numbers the attempt,
 * decides whether it must fail, then fills and records the new block; Free looks the address up in
 * the same records and notes misuse as text instead of touching the memory. The queries read those
 * records, so their answers follow directly from the calls made before.
 */
#include "sim/Pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

namespace sim {

namespace {

constexpr UINT8 kFreshFill = 0xAF;
constexpr UINT8 kFreedFill = 0xDF;
// Types of the ranges reserved for OEM and operating system loaders.
constexpr UINT32 kOemTypes = 0x70000000;

std::string Describe(const char *What, const VOID *Buffer) {
  char Text[96];
  std::snprintf(Text, sizeof(Text), "FreePool(%p): %s", Buffer, What);
  return Text;
}

}  // namespace

struct Pool::State {
  std::map<const VOID *, AllocationRecord> Live;
  std::set<const VOID *> Freed;  // freed and not handed out again
  uint64_t Attempts = 0;
  uint64_t Failed = 0;
  uint64_t FailAt = 0;  // the attempt that fails; 0: none
  bool FailEvery = false;
  size_t LiveTotal = 0;
  size_t Peak = 0;
  std::vector<std::string> Errors;
};

Pool::Pool() : state_(new State) {}

Pool::~Pool() {
  ReleaseAll();
  delete state_;
}

bool Pool::ValidType(EFI_MEMORY_TYPE Type) {
  UINT32 Value = static_cast<UINT32>(Type);
  if (Value >= kOemTypes) return true;
  switch (Type) {
    case EfiReservedMemoryType:
    case EfiLoaderCode:
    case EfiLoaderData:
    case EfiBootServicesCode:
    case EfiBootServicesData:
    case EfiRuntimeServicesCode:
    case EfiRuntimeServicesData:
    case EfiACPIReclaimMemory:
    case EfiACPIMemoryNVS:
      return true;
    default:
      return false;
  }
}

// FailAt holds an absolute attempt number: after 5 attempts, N = 1 stores 6, the number the next
// Allocate gives itself.
void Pool::FailNthAllocation(uint64_t N) { state_->FailAt = N == 0 ? 0 : state_->Attempts + N; }
void Pool::FailEveryAllocation(bool Fail) { state_->FailEvery = Fail; }
uint64_t Pool::AllocationCount() const { return state_->Attempts; }
uint64_t Pool::FailedCount() const { return state_->Failed; }
const std::vector<std::string> &Pool::Errors() const { return state_->Errors; }
bool Pool::IsLive(const VOID *Buffer) const { return state_->Live.count(Buffer) != 0; }

bool Pool::Covers(const VOID *Start, size_t Size) const {
  // Live is ordered by address, so the entry before the first one that starts beyond Start is the
  // only one that can contain it.
  auto After = state_->Live.upper_bound(Start);
  if (After == state_->Live.begin()) return false;
  const AllocationRecord &Around = std::prev(After)->second;
  size_t Offset = reinterpret_cast<uintptr_t>(Start) - reinterpret_cast<uintptr_t>(Around.Address);
  // Size is compared with the room left rather than added to Offset, so a huge Size cannot wrap
  // around. At offset 40 of a 100-byte allocation, 60 bytes pass and 61 do not.
  return Offset <= Around.Size && Size <= Around.Size - Offset;
}

std::vector<AllocationRecord> Pool::Live() const {
  // The live records are keyed by address; sequence numbers are unique, so keying by them restores
  // allocation order without losing a record.
  std::map<uint64_t, AllocationRecord> BySequence;
  for (const auto &Entry : state_->Live) BySequence.emplace(Entry.second.Sequence, Entry.second);
  std::vector<AllocationRecord> Records;
  for (const auto &Entry : BySequence) Records.push_back(Entry.second);
  return Records;
}

size_t Pool::LiveBytes() const { return state_->LiveTotal; }
size_t Pool::PeakBytes() const { return state_->Peak; }
void Pool::ResetPeak() { state_->Peak = state_->LiveTotal; }

EFI_STATUS Pool::Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  // The number is taken after the argument check and before the failures: an invalid call does not
  // use up an armed failure, a refused one counts as an attempt.
  uint64_t Sequence = ++state_->Attempts;
  if (state_->FailEvery || Sequence == state_->FailAt) {
    // An armed failure strikes once. It is also used up when FailEvery refuses the same attempt.
    if (Sequence == state_->FailAt) state_->FailAt = 0;
    state_->Failed++;
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // More than the machine's memory: refused, as the firmware would, before the host is asked.
  if (Size > kMachineMemory) {
    state_->Failed++;
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // Size 0 still gets an address of its own.
  VOID *Memory = std::malloc(Size == 0 ? 1 : Size);
  if (Memory == nullptr) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(Memory, kFreshFill, Size);
  state_->Live[Memory] = AllocationRecord{Memory, Size, Sequence, Type};
  state_->LiveTotal += Size;
  if (state_->LiveTotal > state_->Peak) state_->Peak = state_->LiveTotal;
  // malloc may return an address that was freed earlier; removing it here keeps Freed and Live
  // disjoint.
  state_->Freed.erase(Memory);
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::Free(VOID *Buffer) {
  auto Found = state_->Live.find(Buffer);
  // NULL ends up here too, since it is never entered in Live, and is recorded as an error.
  if (Found == state_->Live.end()) {
    bool Twice = state_->Freed.count(Buffer) != 0;
    state_->Errors.push_back(Describe(Twice ? "freed twice" : "not a live allocation", Buffer));
    return EFI_INVALID_PARAMETER;
  }
  // The fill needs the recorded size and memory that is still owned, so it comes before the erase
  // and the free.
  std::memset(Buffer, kFreedFill, Found->second.Size);
  state_->LiveTotal -= Found->second.Size;
  state_->Live.erase(Found);
  state_->Freed.insert(Buffer);
  std::free(Buffer);
  return EFI_SUCCESS;
}

// Freed is emptied as well: freeing an address from before this call is then reported as not live
// rather than as a double free. Peak and Errors stay.
void Pool::ReleaseAll() {
  for (const auto &Entry : state_->Live) std::free(const_cast<VOID *>(Entry.first));
  state_->Live.clear();
  state_->Freed.clear();
  state_->LiveTotal = 0;
}

}  // namespace sim

// SMBIOS tables installed behind 2.x entry points, kept while the machine refers to them.
#include "sim/Smbios.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "sim/GuardedBytes.h"
#include "sim/Guid.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

// Exclusive upper bound. A mapping may end exactly here, because its last byte, 0xFFFFFFFF, still
// has a 32-bit address.
constexpr uint64_t kFourGiB = 0x100000000ULL;

// Like GuardedBytes, but below 4 GiB.
class LowGuardedBytes {
 public:
  explicit LowGuardedBytes(const std::vector<uint8_t> &Bytes) : size_(Bytes.size()) {
    size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages and adds one page as the guard. With 4096-byte pages, 100
    // bytes map 8192, and an empty table maps the guard page alone.
    mapped_ = (size_ + Page - 1) / Page * Page + Page;
    base_ = static_cast<uint8_t *>(MapBelowFourGiB(mapped_));
    // The destructor does not run for an object whose constructor throws, so the mapping has to be
    // released here.
    if (mprotect(base_ + mapped_ - Page, Page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      throw std::runtime_error("mprotect");
    }
    // Pushes the bytes up against the guard page: 100 bytes start at base_ + 3996, so reading byte
    // 100 faults. The start address therefore has no particular alignment.
    data_ = base_ + mapped_ - Page - size_;
    if (size_ > 0) std::memcpy(data_, Bytes.data(), size_);
  }
  ~LowGuardedBytes() { munmap(base_, mapped_); }
  LowGuardedBytes(const LowGuardedBytes &) = delete;
  LowGuardedBytes &operator=(const LowGuardedBytes &) = delete;

  uint8_t *Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  static void *MapBelowFourGiB(size_t Bytes) {
    const int Protection = PROT_READ | PROT_WRITE;
#ifdef MAP_32BIT
    void *Mapping = mmap(nullptr, Bytes, Protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (Mapping != MAP_FAILED) return Mapping;
#endif
    // Without MAP_FIXED the hint is a mere wish and the kernel may map elsewhere, so the address
    // returned is checked and a mapping that ends too high is undone. The hints step by 256 MiB,
    // from 0x10000000 to at most 0xF0000000.
    for (uint64_t Hint = 0x10000000; Hint + Bytes <= kFourGiB; Hint += 0x10000000) {
      void *Mapping = mmap(reinterpret_cast<void *>(Hint), Bytes, Protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (Mapping == MAP_FAILED) continue;
      if (reinterpret_cast<uint64_t>(Mapping) + Bytes <= kFourGiB) return Mapping;
      munmap(Mapping, Bytes);
    }
    throw std::runtime_error("no memory below 4 GiB for an SMBIOS table");
  }

  size_t size_;
  size_t mapped_;
  uint8_t *base_;
  uint8_t *data_;
};

// What one install call placed.
struct Installation {
  // Held by pointer because LowGuardedBytes can be neither copied nor moved. Growing the vector
  // leaves the table bytes at their address.
  std::vector<std::unique_ptr<LowGuardedBytes>> Tables;
  std::vector<std::unique_ptr<GuardedBytes>> EntryPoints;
  std::vector<EFI_CONFIGURATION_TABLE> Published;  // the configuration table with several entries
};

// Guards gInstallations. Both install functions hold it from the sweep of old installations to the
// insertion of the new one.
std::mutex gMutex;
// A multimap, since one machine can have several installations still in use. The key is compared
// as an address and is not dereferenced.
std::multimap<const Machine::Impl *, std::unique_ptr<Installation>> gInstallations;

// Returns the byte that brings the sum of the range to 0 modulo 256: a sum of 0xF0 gives 0x10. The
// checksum field inside the range must still be zero when this runs.
uint8_t Checksum(const uint8_t *Bytes, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) Sum = static_cast<uint8_t>(Sum + Bytes[Index]);
  return static_cast<uint8_t>(-Sum);
}

SMBIOS_TABLE_ENTRY_POINT EntryPointFor(const SmbiosTable &Table, const LowGuardedBytes &Placed,
                                       const SmbiosEntryPointFields &Fields) {
  SMBIOS_TABLE_ENTRY_POINT EntryPoint{};
  std::memcpy(EntryPoint.AnchorString, "_SM_", 4);
  EntryPoint.EntryPointLength = sizeof(SMBIOS_TABLE_ENTRY_POINT);
  EntryPoint.MajorVersion = 2;
  EntryPoint.MinorVersion = 8;
  EntryPoint.MaxStructureSize = Table.LargestStructure();
  std::memcpy(EntryPoint.IntermediateAnchorString, "_DMI_", 5);
  // The cast loses nothing, because SmbiosTable::Append keeps a table within 65535 bytes.
  EntryPoint.TableLength = Fields.TableLength.value_or(static_cast<UINT16>(Placed.Size()));
  // Fits in 32 bits because LowGuardedBytes maps below 4 GiB.
  EntryPoint.TableAddress = static_cast<UINT32>(reinterpret_cast<uintptr_t>(Placed.Data()));
  EntryPoint.NumberOfSmbiosStructures = Fields.NumberOfStructures.value_or(Table.Count());
  EntryPoint.SmbiosBcdRevision = 0x28;
  auto *Bytes = reinterpret_cast<uint8_t *>(&EntryPoint);
  const size_t Intermediate = offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString);
  // The intermediate checksum comes first, since the outer one covers the whole structure and
  // would be wrong if this byte changed afterwards. Both fields start at zero from the value
  // initialization.
  EntryPoint.IntermediateChecksum = Checksum(Bytes + Intermediate, sizeof(EntryPoint) - Intermediate);
  EntryPoint.EntryPointStructureChecksum = Checksum(Bytes, sizeof(EntryPoint));
  return EntryPoint;
}

// Places the table before building its entry point, which needs the final address. The returned
// pointers lead into memory owned by Into, and Size is the real size even when Fields claims a
// shorter length.
InstalledSmbios Place(Installation &Into, const SmbiosTable &Table, const SmbiosEntryPointFields &Fields) {
  // A shorter claim is allowed. An absent one counts as 0 here and passes.
  if (Fields.TableLength.value_or(0) > Table.Bytes().size()) {
    throw std::invalid_argument("an SMBIOS table length beyond the table's bytes");
  }
  auto Placed = std::make_unique<LowGuardedBytes>(Table.Bytes());
  SMBIOS_TABLE_ENTRY_POINT EntryPoint = EntryPointFor(Table, *Placed, Fields);
  auto EntryPointBytes = std::make_unique<GuardedBytes>(&EntryPoint, sizeof(EntryPoint));
  InstalledSmbios Result{reinterpret_cast<const SMBIOS_TABLE_ENTRY_POINT *>(EntryPointBytes->Data()), Placed->Data(),
                         Placed->Size()};
  Into.Tables.push_back(std::move(Placed));
  Into.EntryPoints.push_back(std::move(EntryPointBytes));
  return Result;
}

bool IsReferenced(const Installation &Placed, const EFI_SYSTEM_TABLE &SystemTable) {
  // Covers the array that InstallSmbiosEntries puts in place of the machine's own. The emptiness
  // test matters because data() of an empty vector may be null and would match a null
  // ConfigurationTable.
  if (!Placed.Published.empty() && SystemTable.ConfigurationTable == Placed.Published.data()) return true;
  for (UINTN Index = 0; Index < SystemTable.NumberOfTableEntries; Index++) {
    const VOID *Table = SystemTable.ConfigurationTable[Index].VendorTable;
    for (const auto &EntryPoint : Placed.EntryPoints) {
      if (Table == EntryPoint->Data()) return true;
    }
  }
  return false;
}

// Frees what the machine no longer refers to, a machine gone before it at the same address included.
void ForgetUnreferenced(Machine &M) {
  // The caller must hold gMutex.
  auto Range = gInstallations.equal_range(&M.Internals());
  for (auto It = Range.first; It != Range.second;) {
    // erase returns the next iterator and leaves the others valid, so Range.second still marks the
    // end.
    It = IsReferenced(*It->second, *M.SystemTable()) ? std::next(It) : gInstallations.erase(It);
  }
}

}  // namespace

InstalledSmbios InstallSmbios(Machine &M, const SmbiosTable &Table, const SmbiosEntryPointFields &Fields) {
  std::lock_guard<std::mutex> Lock(gMutex);
  // Runs before the new entry goes in, so an installation that this call replaces is still
  // referenced now and is freed by a later install at the earliest.
  ForgetUnreferenced(M);
  auto Placed = std::make_unique<Installation>();
  InstalledSmbios Result = Place(*Placed, Table, Fields);
  M.AddConfigurationTable(gEfiSmbiosTableGuid, const_cast<SMBIOS_TABLE_ENTRY_POINT *>(Result.EntryPoint));
  gInstallations.emplace(&M.Internals(), std::move(Placed));
  return Result;
}

std::vector<InstalledSmbios> InstallSmbiosEntries(Machine &M, const std::vector<SmbiosTable> &Tables) {
  // Results.back() below needs at least one element.
  if (Tables.empty()) throw std::invalid_argument("InstallSmbiosEntries: no table");
  std::lock_guard<std::mutex> Lock(gMutex);
  ForgetUnreferenced(M);
  auto Placed = std::make_unique<Installation>();
  std::vector<InstalledSmbios> Results;
  for (const SmbiosTable &Table : Tables) Results.push_back(Place(*Placed, Table, {}));
  M.AddConfigurationTable(gEfiSmbiosTableGuid, const_cast<SMBIOS_TABLE_ENTRY_POINT *>(Results.back().EntryPoint));

  EFI_SYSTEM_TABLE &SystemTable = *M.SystemTable();
  // Copies the machine's table after the last SMBIOS table has been added to it, so the copy
  // already holds that entry. With tables A, B and C, C is in the copy, and A and B are inserted
  // right before it.
  Placed->Published.assign(SystemTable.ConfigurationTable,
                           SystemTable.ConfigurationTable + SystemTable.NumberOfTableEntries);
  auto Last = std::find_if(Placed->Published.begin(), Placed->Published.end(), [](const EFI_CONFIGURATION_TABLE &E) {
    return SameGuid(E.VendorGuid, gEfiSmbiosTableGuid);
  });
  std::vector<EFI_CONFIGURATION_TABLE> Earlier;
  for (size_t Index = 0; Index + 1 < Results.size(); Index++) {
    Earlier.push_back({gEfiSmbiosTableGuid, const_cast<SMBIOS_TABLE_ENTRY_POINT *>(Results[Index].EntryPoint)});
  }
  Placed->Published.insert(Last, Earlier.begin(), Earlier.end());
  // The system table now points into the vector's storage, so Published must not grow or be
  // reassigned after this. Moving the unique_ptr below leaves that storage where it is.
  SystemTable.ConfigurationTable = Placed->Published.data();
  SystemTable.NumberOfTableEntries = Placed->Published.size();
  M.Internals().SealTables();
  gInstallations.emplace(&M.Internals(), std::move(Placed));
  return Results;
}

}  // namespace sim

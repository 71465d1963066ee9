// The HII database of the simulated machine: an EFI_HII_DATABASE_PROTOCOL and an
// EFI_HII_STRING_PROTOCOL on a handle of their own, so that LocateProtocol finds them.
// Install it before Boot or Attach: the application looks the protocols up when it caches
// the firmware pointers.
//
// Like a real database it parses the package lists it is given (malformed ones answer
// EFI_INVALID_PARAMETER, never a read outside the list), keeps a copy of each in the
// machine's pool (EfiBootServicesData: it counts in Pool::Live() while the list is
// registered, and an allocation made to fail makes NewPackageList answer
// EFI_OUT_OF_RESOURCES), refuses a second list with the GUID and driver handle of one that
// is registered, and loses its lists at the next power-on (Boot). Handles are never reused.
//
// Offered: NewPackageList, RemovePackageList; GetString, GetLanguages. The other members
// answer EFI_UNSUPPORTED and are recorded in Machine::UnexpectedCalls(). String packages may
// hold the UCS-2 string blocks, duplicates, skips and extended blocks; SCSU texts are not
// taken.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Machine.h"

namespace sim {

struct HiiStringPackage {
  std::string Language;
  EFI_STRING_ID LanguageName = 0;
  std::map<EFI_STRING_ID, std::u16string> Strings;
};

struct HiiPackageList {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<UINT8> PackageTypes;               // in list order, the end package left out
  std::vector<HiiStringPackage> StringPackages;  // in list order
};

class HiiDatabase {
 public:
  explicit HiiDatabase(Machine &M);
  ~HiiDatabase();
  HiiDatabase(const HiiDatabase &) = delete;
  HiiDatabase &operator=(const HiiDatabase &) = delete;

  EFI_HANDLE Handle() const;
  EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol();
  EFI_HII_STRING_PROTOCOL *StringProtocol();

  // The lists registered now, in registration order.
  std::vector<const HiiPackageList *> Lists();
  const HiiPackageList *Find(EFI_HII_HANDLE Handle);  // NULL unless registered
  // From now on NewPackageList answers Status; EFI_SUCCESS makes it work again.
  void FailNewPackageList(EFI_STATUS Status);

  struct State;
  State &Inside() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The machine's database, made and installed on the first call. It lives as long as the
// process; nothing of the machine is touched once the machine is gone.
HiiDatabase &InstallHii(Machine &M);

// Parses the Length bytes of a package list (its header included, Length its PackageLength).
// EFI_INVALID_PARAMETER for anything malformed or not taken.
EFI_STATUS ParseHiiPackageList(const UINT8 *Bytes, size_t Length, HiiPackageList *List);

}  // namespace sim

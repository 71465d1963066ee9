// Which machine has which HII database. A database is kept until the process ends (the
// application may hold its protocol pointers as long as its machine runs); a new machine at
// the address of a gone one gets a database of its own.
#include <map>
#include <mutex>

#include "sim/HiiState.h"

namespace sim {

namespace {

std::mutex gMutex;

std::map<const Machine *, std::unique_ptr<HiiDatabase>> &Installed() {
  static auto *Databases = new std::map<const Machine *, std::unique_ptr<HiiDatabase>>;
  return *Databases;
}

}  // namespace

HiiDatabase &InstallHii(Machine &M) {
  std::lock_guard<std::mutex> Lock(gMutex);
  std::unique_ptr<HiiDatabase> &Slot = Installed()[&M];
  // A machine gone before keeps nothing of the database installed on it.
  if (Slot == nullptr || M.FindProtocol(Slot->Handle(), gEfiHiiDatabaseProtocolGuid) != Slot->DatabaseProtocol()) {
    Slot = std::make_unique<HiiDatabase>(M);
  }
  return *Slot;
}

HiiDatabase::State *HiiStateOf(const VOID *This) {
  std::lock_guard<std::mutex> Lock(gMutex);
  for (const auto &Entry : Installed()) {
    HiiDatabase::State &S = Entry.second->Inside();
    if (This == &S.Database.Protocol || This == &S.Strings.Protocol) return &S;
  }
  return nullptr;
}

}  // namespace sim

/*
 * Keeps one answer per machine in a map guarded by a mutex, and one protocol interface shared by
 * all machines. Installing stores the answer before the protocol appears on its new handle; a call
 * then finds its answer through the machine active at that moment.
 */
#include "sim/PriorBoot.h"

#include <map>
#include <mutex>

#include "sim/MachineImpl.h"

namespace sim {

namespace {

struct Answer {
  UINT8 Byte0;
  UINT8 Byte1;
  EFI_STATUS Status;
};

std::mutex gMutex;
std::map<const Machine::Impl *, Answer> gAnswers;

// The protocol's function has no This: the answer is the calling machine's.
EFI_STATUS EFIAPI GetPriorBootDetect(PRIOR_BOOT_DETECT_RECORD *Record) {
  const Machine::Impl *Caller = &Active();
  Answer Given;
  {
    std::lock_guard<std::mutex> Lock(gMutex);
    auto Found = gAnswers.find(Caller);
    if (Found == gAnswers.end()) return EFI_NOT_READY;
    // The answer is copied out so that the lock is not held while the caller's record is written.
    Given = Found->second;
  }
  // A NULL Record is refused before the stored status is looked at, so it hides a configured
  // error.
  if (Record == nullptr) return EFI_INVALID_PARAMETER;
  if (EFI_ERROR(Given.Status)) return Given.Status;
  *Record = PRIOR_BOOT_DETECT_RECORD{};
  Record->Detected = Given.Byte0;
  Record->ServiceEnabled = Given.Byte1;
  return Given.Status;
}

PRIOR_BOOT_INTERFACE_PROTOCOL gInterface = {GetPriorBootDetect};

}  // namespace

EFI_HANDLE InstallPriorBoot(Machine &M, UINT8 Byte0, UINT8 Byte1, EFI_STATUS Status) {
  {
    std::lock_guard<std::mutex> Lock(gMutex);
    // Assignment replaces an earlier answer for the same machine, where an insert would keep the
    // old one.
    gAnswers[&M.Internals()] = Answer{Byte0, Byte1, Status};
  }
  EFI_HANDLE Handle = M.NewHandle();
  M.InstallProtocol(Handle, gPriorBootInterfaceProtocolGuid, &gInterface);
  return Handle;
}

}  // namespace sim

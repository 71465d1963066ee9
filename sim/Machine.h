// The simulated firmware: one machine that the application image boots on in the host build.
// It models the firmware services the application uses closely enough that a test can assert
// what the user would see (the console cells), what the log volume holds, and that no pool
// memory leaks. Time is virtual: Stall, timers and WaitForEvent advance a clock and take no
// real time.
//
// Two ways to run application code:
//  - Boot(): loads a fresh copy of the application image (its globals at their initial values),
//    runs its entry point on a thread of its own and returns when the application waits for
//    input that is not queued, resets the machine, or returns from its entry point. Resume()
//    continues a waiting application after the test queued more keys.
//  - Attach(): makes this machine the firmware of the application code linked into the test
//    (cloud_app_static), for tests of single functions on the test's own thread. A wait that
//    can never end then throws sim::Stuck.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Console.h"
#include "sim/Pool.h"
#include "sim/Volume.h"

namespace sim {

// Thrown on the application's path when a wait can never end (no key queued, no timer armed)
// and no test thread is there to queue input, or when the virtual time limit is passed.
struct Stuck {
  std::string What;
};

enum class Outcome {
  Running,       // not started, or between Boot/Resume calls
  WaitingForKey, // blocked in WaitForEvent with nothing that can signal; Resume() continues
  Reset,         // ResetSystem was called
  Returned,      // the entry point returned
  Stuck,         // a wait that could never end, or the virtual time limit
};

struct ResetRecord {
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
};

struct MemoryRegion {
  EFI_MEMORY_TYPE Type;
  UINT64 PhysicalStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // --- firmware tables -----------------------------------------------------------------
  EFI_SYSTEM_TABLE *SystemTable();
  EFI_HANDLE ImageHandle();  // the application's image handle (has a loaded image protocol)

  // --- running -------------------------------------------------------------------------
  Outcome Boot();    // a fresh image each call
  Outcome Resume();  // after WaitingForKey
  void Attach();     // application code linked into the test uses this machine
  Outcome LastOutcome() const;
  EFI_STATUS ReturnedStatus() const;         // when Outcome::Returned
  const ResetRecord *LastReset() const;       // NULL when the machine was not reset
  // Live pool allocations at the moment of the reset (or return): what a real machine would
  // have lost or kept.
  std::vector<AllocationRecord> LiveAllocationsAtEnd() const;

  // --- load options and image device path ---------------------------------------------
  // Raw bytes of the loaded image's LoadOptions; empty: NULL and size 0.
  void SetLoadOptions(std::vector<uint8_t> Bytes);
  void SetLoadOptionsText(const std::u16string &Text);  // with its terminator
  void RemoveLoadedImageProtocol();

  // --- parts of the machine ------------------------------------------------------------
  Console &Screen();
  Pool &Memory();
  // Virtual time in 100 ns units since power-on.
  uint64_t Now() const;
  void SetTimeLimit(uint64_t Units);          // default one virtual hour
  void SetWallClock(const EFI_TIME &PowerOn); // GetTime = PowerOn + Now()
  void FailGetTime(bool Fail);
  void SetMemoryMap(std::vector<MemoryRegion> Regions, UINTN DescriptorSize = 48);
  // Descriptors the map gains when the application allocates its buffer for it.
  void SetMemoryMapGrowthOnAllocate(UINTN Descriptors);
  UINTN WatchdogTimeout() const;  // last SetWatchdogTimer value; firmware default 300 s

  // --- keys ----------------------------------------------------------------------------
  void PressKey(UINT16 ScanCode, CHAR16 UnicodeChar = 0);
  void TypeText(const std::u16string &Text);
  void PressKeyAt(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar = 0);  // queued at a virtual time
  size_t PendingKeys() const;
  size_t InputResets() const;  // calls of ConIn->Reset

  // --- handles and protocols -----------------------------------------------------------
  EFI_HANDLE NewHandle();
  void InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);
  void UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid);
  void RemoveHandle(EFI_HANDLE Handle);

  // --- volumes -------------------------------------------------------------------------
  // A volume on a handle of its own, after the handles that exist; its device path holds a
  // USB node or not.
  Volume &AddUsbVolume(const std::string &Name);
  Volume &AddDiskVolume(const std::string &Name);

  // --- actions at a virtual time (a device removed, an answer arriving) ----------------
  void At(uint64_t Time, std::function<void()> Action);

  // --- what the console received as a stream (OutputString calls in order) -------------
  const std::u16string &ConsoleTranscript() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// 100 ns units.
constexpr uint64_t Seconds(uint64_t S) { return S * 10000000ULL; }
constexpr uint64_t Milliseconds(uint64_t Ms) { return Ms * 10000ULL; }

}  // namespace sim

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
//    continues a waiting application after the test queued more keys. Control passes strictly
//    between the test and the application: the test touches the machine only while Boot or
//    Resume is not running.
//  - Attach(): makes this machine the firmware of the application code linked into the test
//    (cloud_app_static), for tests of single functions on the test's own thread. A wait that
//    can never end then throws sim::Stuck, ResetSystem throws sim::MachineReset, Exit
//    throws sim::ImageExit and StartImage of an image that takes over throws
//    sim::ImageTookOver. Tests may also call the services of SystemTable() themselves.
//
// Waits. WaitForEvent with nothing signalled moves virtual time to the next timer, action (At)
// or timed key (PressKeyAt) that could end it, firing everything due on the way in time order.
// When nothing could end it but a key that is not queued, Boot/Resume return WaitingForKey;
// when nothing could end it at all, or the time limit is passed, the run is Stuck. A loop that
// only polls (CheckEvent, ReadKeyStroke) and finds nothing many times over, with no other
// service called and no time passing, is taken for such a wait as well.
//
// A run ends (reset, return, Exit, an image that took over, stuck) with the image unloaded
// and what it left behind that would point into it removed: its events, the protocols and
// configuration tables it installed. Boot starts like a power-on: pool and pages of the
// previous run are released, and the images it left loaded (sim/Images.h), the watchdog armed
// for 300 s. Handles, volumes, variables that are non-volatile, the console and the clock
// stay. A reset also drops the volatile variables.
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
  Reset,         // ResetSystem was called, or the watchdog expired
  Returned,      // the entry point returned, or the image called Exit
  TookOver,      // an image it started never returns (an operating system took the machine over)
  Stuck,         // a wait that could never end, or the virtual time limit
};

struct ResetRecord {
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
  bool ByWatchdog = false;  // the watchdog expired: a cold reset with EFI_TIMEOUT
};

// Attach mode: what ResetSystem and Exit throw to the test.
struct MachineReset {
  ResetRecord Record;
};
struct ImageExit {
  EFI_STATUS Status;
};
// Attach mode: what StartImage throws for an image that takes the machine over.
struct ImageTookOver {
  std::string Name;
};

struct MemoryRegion {
  EFI_MEMORY_TYPE Type;
  UINT64 PhysicalStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};

// 100 ns units.
constexpr uint64_t Seconds(uint64_t S) { return S * 10000000ULL; }
constexpr uint64_t Milliseconds(uint64_t Ms) { return Ms * 10000ULL; }
// The timer period: a timer set to 0 fires one tick later (a periodic one every tick).
constexpr uint64_t kTimerTick = Milliseconds(10);

class Machine {
 public:
  Machine();
  ~Machine();  // ends a waiting application first
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // --- firmware tables -----------------------------------------------------------------
  EFI_SYSTEM_TABLE *SystemTable();
  EFI_HANDLE ImageHandle();  // the application's image handle (has a loaded image protocol)

  // --- running -------------------------------------------------------------------------
  Outcome Boot();    // a fresh image each call; a run still waiting is ended first
  Outcome BootImage(const std::string &Path);  // the same with another image (tests of the machine)
  Outcome Resume();  // after WaitingForKey
  void Attach();     // application code linked into the test uses this machine
  Outcome LastOutcome() const;
  EFI_STATUS ReturnedStatus() const;         // when Outcome::Returned
  const ResetRecord *LastReset() const;       // of the last run; NULL when it did not reset
  const std::string &StuckReason() const;     // when Outcome::Stuck
  // Live pool allocations at the moment of the reset (or return): what a real machine would
  // have lost or kept.
  std::vector<AllocationRecord> LiveAllocationsAtEnd() const;
  // Services the machine does not offer that were called (they answered EFI_UNSUPPORTED).
  const std::vector<std::string> &UnexpectedCalls() const;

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
  void SetTimeLimit(uint64_t Units);          // virtual time since power-on; default one hour
  void SetWallClock(const EFI_TIME &PowerOn); // GetTime = PowerOn + Now(); default 2026-01-15 10:00:00
  void FailGetTime(bool Fail);
  EFI_TIME WallClock() const;                 // what GetTime answers now
  EFI_TPL CurrentTpl() const;
  // DescriptorSize: a multiple of 8, at least sizeof(EFI_MEMORY_DESCRIPTOR).
  void SetMemoryMap(std::vector<MemoryRegion> Regions, UINTN DescriptorSize = 48);
  // Descriptors the map gains when the application allocates its buffer for it: after an
  // EFI_BUFFER_TOO_SMALL answer, the application's next pool allocation adds them.
  void SetMemoryMapGrowthOnAllocate(UINTN Descriptors);
  UINTN WatchdogTimeout() const;  // last SetWatchdogTimer value; firmware default 300 s

  // --- variables and configuration tables ---------------------------------------------
  void SetVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Bytes,
                   UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                       EFI_VARIABLE_RUNTIME_ACCESS);
  // NULL when there is no such variable.
  const std::vector<uint8_t> *Variable(const std::u16string &Name, const EFI_GUID &Guid) const;
  void AddConfigurationTable(const EFI_GUID &Guid, void *Table);

  // --- keys ----------------------------------------------------------------------------
  void PressKey(UINT16 ScanCode, CHAR16 UnicodeChar = 0);
  void TypeText(const std::u16string &Text);  // '\n' is typed as Enter (CHAR_CARRIAGE_RETURN)
  void PressKeyAt(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar = 0);  // queued at a virtual time
  size_t PendingKeys() const;  // queued, available or not yet
  size_t InputResets() const;  // calls of ConIn->Reset

  // --- handles and protocols -----------------------------------------------------------
  // A handle made here stays until RemoveHandle, even without protocols; one that an
  // InstallProtocolInterface call made goes with its last protocol.
  EFI_HANDLE NewHandle();
  void InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);
  void UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid);
  void RemoveHandle(EFI_HANDLE Handle);
  std::vector<EFI_HANDLE> Handles() const;  // in creation order
  void *FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) const;  // NULL when absent

  // --- volumes -------------------------------------------------------------------------
  // A volume on a handle of its own, after the handles that exist; its device path holds a
  // USB node or not.
  Volume &AddUsbVolume(const std::string &Name);
  Volume &AddDiskVolume(const std::string &Name);
  // The stick pulled while the application runs: its handle goes, with the file-system and
  // device-path protocols, and the files still open on it are cut off (Volume::Detach).
  void PullVolume(Volume &V);

  // --- actions at a virtual time (a device removed, an answer arriving) ----------------
  // Run on the application's path when its time comes; a time already past: at the next
  // step of the clock.
  void At(uint64_t Time, std::function<void()> Action);

  // --- what the console received as a stream (OutputString calls in order) -------------
  const std::u16string &ConsoleTranscript() const;

  // The inside, for the other parts of the simulated machine (sim/MachineImpl.h).
  struct Impl;
  Impl &Internals();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim

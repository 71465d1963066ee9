// The inside of the simulated machine, shared by the files that implement it and by the
// parts that add devices and protocols to it: they reach the pool, the handle database,
// events and the clock of the machine through Machine::Internals() or Active().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/GuardedBytes.h"
#include "sim/AppThread.h"
#include "sim/Clock.h"
#include "sim/ConfigurationTables.h"
#include "sim/Events.h"
#include "sim/HandleDatabase.h"
#include "sim/ImageLoader.h"
#include "sim/ImageTable.h"
#include "sim/Keyboard.h"
#include "sim/Machine.h"
#include "sim/MemoryMap.h"
#include "sim/Pages.h"
#include "sim/RealTimeClock.h"
#include "sim/Variables.h"
#include "sim/Waiting.h"
#include "sim/Watchdog.h"

namespace sim {

class HttpServer;
class RamDiskDriver;

struct Machine::Impl {
  Impl();
  ~Impl();
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;

  // --- parts, in the order they are made ---------------------------------------------
  Clock Time;
  Pool Memory;
  Pages PageMemory;
  MemoryMap Map;
  Events Ev;
  PollWatch Polls;
  Keyboard Keys;
  Console Screen;
  HandleDatabase Handles;
  ImageTable Images;  // what LoadImage and StartImage serve (sim/Images.h)
  Variables Vars;
  RealTimeClock Wall;
  Watchdog Dog;
  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};
  ConfigurationTables Tables;
  AppThread Thread;
  std::unique_ptr<ImageFile> Image;

  EFI_HANDLE ConsoleInHandle = nullptr;
  EFI_HANDLE ConsoleOutHandle = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
  std::unique_ptr<GuardedBytes> LoadOptions;  // exactly LoadOptionsSize bytes, an over-read faults
  std::vector<std::unique_ptr<Volume>> Volumes;
  UINT8 NextPciDevice = 1;
  std::vector<std::function<void()>> AtRunEnd;  // parts made on first use forget the run
  std::shared_ptr<HttpServer> Web;               // sim/Http.h, made on first use
  std::shared_ptr<RamDiskDriver> RamDisks;       // sim/RamDisk.h, made with its protocol

  // --- the last run ----------------------------------------------------------------------
  Outcome LastOutcome = Outcome::Running;
  EFI_STATUS ReturnedStatus = EFI_SUCCESS;
  std::optional<ResetRecord> Reset;
  std::string StuckReason;
  std::vector<AllocationRecord> LiveAtEnd;
  std::vector<std::string> Unexpected;
  uint64_t TimeLimit = Seconds(3600);
  uint64_t ServiceCalls = 0;  // boot and runtime service calls other than polls
  uint64_t MonotonicCount = 0;

  // --- running ---------------------------------------------------------------------------
  Outcome Boot(const std::string &Path);
  Outcome Resume();
  void Attach();
  void EndWaitingRun();                             // a run parked for a key is ended, as by a power cut
  bool InRun() const { return Thread.OnThread(); }  // the caller is the booted image

  // --- for the services ------------------------------------------------------------------
  // Nothing the wait is for is signalled: moves time to what could end it, waits for a key
  // from the test, or ends the run as stuck.
  void Wait(const WaitScope &Scope);
  void Stall(uint64_t Units);
  [[noreturn]] void ResetSystem(ResetRecord Record);
  [[noreturn]] void Exit(EFI_STATUS Status);
  [[noreturn]] void TakeOver(const std::string &Image);  // a started image never returns
  [[noreturn]] void GetStuck(const std::string &Why);
  EFI_STATUS Unsupported(const char *Service);
  void SealTables();  // the header CRCs after a change of the tables
  uint64_t Progress() const;
  Volume &AddVolume(const std::string &Name, bool Usb);
  void SetLoadOptions(const std::vector<uint8_t> &Bytes);

 private:
  void PowerOn();
  void FinishRun();
  void EndRun(Outcome Result);
  void AdvanceWithin(uint64_t Target);  // the time limit ends the run as stuck
  void ParkForKey();
};

// The machine whose services the calling thread uses: the one whose image runs on it, else
// the attached one, else the only one there is. Counts as a service call.
Machine::Impl &Active();
Machine::Impl &ActiveForPoll();  // the same for a poll, which does not count
void RegisterMachine(Machine::Impl *M);
void UnregisterMachine(Machine::Impl *M);
void AttachMachine(Machine::Impl *M);
void RunMachineOnThisThread(Machine::Impl *M);

}  // namespace sim

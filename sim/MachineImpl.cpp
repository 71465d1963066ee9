// The machine put together at power-on, and the course of a run.
#include "sim/MachineImpl.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/Firmware.h"
#include "sim/Crc32.h"
#include "sim/DevicePathBuilder.h"
#include "sim/Services.h"

namespace sim {

namespace {

CHAR16 gFirmwareVendor[] = u"Simulated Firmware";

// HeaderSize spans the CRC32 field itself, so the field is zeroed before the sum is taken. A
// change to a sealed table makes its CRC stale until it is sealed again.
template <typename Table>
void Seal(Table &T) {
  T.Hdr.CRC32 = 0;
  T.Hdr.CRC32 = Crc32(&T, T.Hdr.HeaderSize);
}

}  // namespace

// Several parts are constructed from members the header declares earlier, such as Ev from Time and
// Keys from Ev and Polls. That declaration order, not this list, decides construction.
Machine::Impl::Impl()
    : Ev(Time),
      Polls([this] { return Progress(); }, [this](const WaitScope &Scope) { Wait(Scope); }),
      Keys(Time, Ev, Polls),
      Handles(Memory, Ev),
      Dog(Time,
          [this] {
            // ResetSystem throws, so an expiring watchdog leaves through whatever call was moving
            // the clock and does not return to it.
            ResetSystem(ResetRecord{EfiResetCold, EFI_TIMEOUT, true});
          }),
      Tables(SystemTable) {
  FillBootServices(BootServices);
  FillRuntimeServices(RuntimeServices);

  ConsoleInHandle = Handles.NewHandle();
  Handles.Install(&ConsoleInHandle, &gEfiSimpleTextInProtocolGuid, Keys.Protocol(), false);
  ConsoleOutHandle = Handles.NewHandle();
  Handles.Install(&ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, Screen.Protocol(), false);

  SystemTable.Hdr =
      EFI_TABLE_HEADER{EFI_SYSTEM_TABLE_SIGNATURE, EFI_2_100_SYSTEM_TABLE_REVISION, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  SystemTable.FirmwareVendor = gFirmwareVendor;
  SystemTable.FirmwareRevision = 0x00010000;
  SystemTable.ConsoleInHandle = ConsoleInHandle;
  SystemTable.ConIn = Keys.Protocol();
  SystemTable.ConsoleOutHandle = ConsoleOutHandle;
  SystemTable.ConOut = Screen.Protocol();
  SystemTable.StandardErrorHandle = ConsoleOutHandle;
  SystemTable.StdErr = Screen.Protocol();
  SystemTable.RuntimeServices = &RuntimeServices;
  SystemTable.BootServices = &BootServices;

  ImageHandle = Handles.NewHandle();
  LoadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  LoadedImage.SystemTable = &SystemTable;
  LoadedImage.ImageCodeType = EfiLoaderCode;
  LoadedImage.ImageDataType = EfiLoaderData;
  Handles.Install(&ImageHandle, &gEfiLoadedImageProtocolGuid, &LoadedImage, false);

  // Sealed only once each field above is filled in, since the CRC covers the pointers too.
  SealTables();
  RegisterMachine(this);
}

Machine::Impl::~Impl() {
  // Ending the run can rethrow an error the application left on its thread, and an exception
  // leaving a destructor would terminate the process.
  try {
    EndWaitingRun();
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "sim: ending the run: %s\n", Error.what());
  }
  UnregisterMachine(this);
}

void Machine::Impl::SealTables() {
  Seal(SystemTable);
  Seal(BootServices);
  Seal(RuntimeServices);
}

// Changes when time passes, a counted service is called or text is printed. Polls alone leave it
// as it was, which is how an idle polling loop shows.
uint64_t Machine::Impl::Progress() const { return Time.Now() + ServiceCalls + Screen.Transcript().size(); }

EFI_STATUS Machine::Impl::Unsupported(const char *Service) {
  Unexpected.push_back(Service);
  return EFI_UNSUPPORTED;
}

void Machine::Impl::SetLoadOptions(const std::vector<uint8_t> &Bytes) {
  // The previous buffer is freed here, so the protocol's pointer has to be renewed straight after.
  LoadOptions.reset(Bytes.empty() ? nullptr : new GuardedBytes(Bytes.data(), Bytes.size()));
  LoadedImage.LoadOptions = LoadOptions ? LoadOptions->Data() : nullptr;
  LoadedImage.LoadOptionsSize = static_cast<UINT32>(Bytes.size());
}

Volume &Machine::Impl::AddVolume(const std::string &Name, bool Usb) {
  EFI_HANDLE Handle = Handles.NewHandle();
  DevicePathBuilder Path;
  Path.PciRoot(0).Pci(NextPciDevice++, 0);
  if (Usb) Path.Usb(0, 0);
  // Held by pointer, so the reference returned and the interfaces installed below stay valid when
  // the vector grows.
  Volumes.push_back(std::make_unique<Volume>(Name, Handle, Path.End(), [this] { return Wall.At(Time.Now()); }));
  Volume &V = *Volumes.back();
  Handles.Install(&Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(V.DevicePath().data()), false);
  Handles.Install(&Handle, &gEfiSimpleFileSystemProtocolGuid, V.Protocol(), false);
  return V;
}

// --- running ---------------------------------------------------------------------------

void Machine::Impl::PowerOn() {
  // Unexpected and ServiceCalls are not cleared here and carry on from one boot to the next.
  Memory.ReleaseAll();
  PageMemory.ReleaseAll();
  Ev.PowerOn();
  Images.PowerOn(Handles);
  LastOutcome = Outcome::Running;
  ReturnedStatus = EFI_SUCCESS;
  Reset.reset();
  StuckReason.clear();
  LiveAtEnd.clear();
  Dog.Set(Watchdog::kFirmwareTimeout);
}

Outcome Machine::Impl::Boot(const std::string &Path) {
  EndWaitingRun();
  PowerOn();
  Image = std::make_unique<ImageFile>(Path);
  LoadedImage.ImageBase = Image->Base();
  LoadedImage.ImageSize = Image->Size();
  EFI_IMAGE_ENTRY_POINT Entry = Image->EntryPoint();
  Thread.Start([this, Entry] {
    RunMachineOnThisThread(this);
    ReturnedStatus = Entry(ImageHandle, &SystemTable);
    // Reached only when Entry returns. A reset, Exit or a stuck wait throws RunEnd past this line
    // with its outcome already recorded.
    EndRun(Outcome::Returned);
  });
  // A parked run still executes in the image, so the cleanup that unloads it waits until the
  // thread has ended.
  if (!Thread.Parked()) FinishRun();
  return LastOutcome;
}

Outcome Machine::Impl::Resume() {
  if (LastOutcome != Outcome::WaitingForKey || !Thread.Parked()) {
    throw std::logic_error("Resume: no run is waiting for a key");
  }
  // Set before control passes, because the application may record a new outcome before
  // Thread.Resume returns.
  LastOutcome = Outcome::Running;
  Thread.Resume();
  if (!Thread.Parked()) FinishRun();
  return LastOutcome;
}

void Machine::Impl::EndWaitingRun() {
  // With no parked run this does nothing, so Boot and the destructor can call it unconditionally.
  if (!Thread.Parked()) return;
  Thread.Stop();
  EndRun(Outcome::Stuck);
  StuckReason = "ended while waiting for a key";
  FinishRun();
}

void Machine::Impl::Attach() {
  AttachMachine(this);
  // Hands the linked code the handle and table a booted image gets as entry point arguments. No
  // thread starts, so InRun stays false and the functions that end a run throw their attach-mode
  // types.
  CacheFirmwarePointers(ImageHandle, &SystemTable);
}

// What the run left behind that points into the image goes with it.
void Machine::Impl::FinishRun() {
  Dog.Disarm();
  for (const std::function<void()> &Forget : AtRunEnd) Forget();
  Ev.CloseApplicationEvents();
  Ev.PowerOn();
  Handles.RemoveApplicationEntries();
  Tables.RemoveApplicationEntries();
  // Removing configuration tables can alter the system table, so its CRC is taken again.
  SealTables();
  LoadedImage.ImageBase = nullptr;
  LoadedImage.ImageSize = 0;
  std::exception_ptr Error = Thread.TakeError();
  if (Image != nullptr) {
    // Moved out first, so Image is already null should Unload throw.
    std::unique_ptr<ImageFile> Done = std::move(Image);
    Done->Unload();
  }
  // Rethrown last, so the cleanup is complete even when the application failed.
  if (Error != nullptr) std::rethrow_exception(Error);
}

void Machine::Impl::EndRun(Outcome Result) {
  // Taken before the callers throw: unwinding the application's stack could free blocks that were
  // live when the run ended.
  LiveAtEnd = Memory.Live();
  LastOutcome = Result;
}

void Machine::Impl::ResetSystem(ResetRecord Record) {
  Reset = Record;
  Vars.DropVolatile();
  EndRun(Outcome::Reset);
  if (InRun()) throw RunEnd{};
  throw MachineReset{Record};
}

void Machine::Impl::Exit(EFI_STATUS Status) {
  ReturnedStatus = Status;
  EndRun(Outcome::Returned);
  if (InRun()) throw RunEnd{};
  throw ImageExit{Status};
}

void Machine::Impl::TakeOver(const std::string &Image) {
  EndRun(Outcome::TookOver);
  if (InRun()) throw RunEnd{};
  throw ImageTookOver{Image};
}

void Machine::Impl::GetStuck(const std::string &Why) {
  StuckReason = Why;
  EndRun(Outcome::Stuck);
  if (InRun()) throw RunEnd{};
  throw Stuck{Why};
}

void Machine::Impl::ParkForKey() {
  // Without a booted image no test thread could queue the key, so this call throws and the lines
  // below are not reached.
  if (!InRun()) GetStuck("waits for a key that is not queued");
  LastOutcome = Outcome::WaitingForKey;
  Thread.Park();
  LastOutcome = Outcome::Running;
}

void Machine::Impl::AdvanceWithin(uint64_t Target) {
  if (Target <= TimeLimit) {
    Time.AdvanceTo(Target);
    return;
  }
  // The clock still moves up to the limit, so what is due before it fires. With a limit of 3600 s,
  // a target of 3610 s stops at 3600 s and ends the run; a target of exactly 3600 s is allowed.
  Time.AdvanceTo(TimeLimit);
  GetStuck("the virtual time limit was reached");
}

void Machine::Impl::Stall(uint64_t Units) {
  uint64_t Target = Time.Now() + Units;
  // A sum below Now() has wrapped around. It becomes the largest time, which runs into the time
  // limit instead of asking the clock to go backwards.
  AdvanceWithin(Target < Time.Now() ? UINT64_MAX : Target);
}

// Makes one step and returns; the caller has to look again whether its wait is over.
void Machine::Impl::Wait(const WaitScope &Scope) {
  auto CouldEnd = [&Scope](Scheduled Kind, const void *Tag) {
    switch (Kind) {
      case Scheduled::Action:
        return true;
      case Scheduled::Key:
        return Scope.KeyCanEnd;
      case Scheduled::Timer: {
        const auto *E = static_cast<const Event *>(Tag);
        // A timer with a notify function counts even when nobody waits on it, since that function
        // may signal an event that is waited for.
        return (E->Type & EVT_NOTIFY_SIGNAL) != 0 ||
               std::find(Scope.Waited.begin(), Scope.Waited.end(), E) != Scope.Waited.end();
      }
      case Scheduled::Watchdog:
        // Not a reason to advance, yet it still fires on the way: with a waited timer due at 400 s
        // and the watchdog at 300 s, the machine resets at 300 s.
        return false;
    }
    return false;
  };
  if (std::optional<uint64_t> Next = Time.Next(CouldEnd)) {
    AdvanceWithin(*Next);
    return;
  }
  if (Scope.KeyCanEnd) {
    ParkForKey();
    return;
  }
  // Stuck rather than waiting for the watchdog: the wait is the fault to show.
  GetStuck("waits for events that nothing can signal");
}

}  // namespace sim

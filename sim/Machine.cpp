// The machine's face to the tests: each call handed to the part it concerns.
#include "sim/Machine.h"

#include <stdexcept>

#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathText.h"
#include "sim/ImageDevicePath.h"
#include "sim/MachineImpl.h"
#include "sim/RamDisk.h"

namespace sim {

// The installers below work on this machine, so impl_ has to exist before the body runs.
Machine::Machine() : impl_(std::make_unique<Impl>()) {
  // Every firmware has the device path text services and a RAM disk driver; tests that need
  // them absent remove them.
  InstallDevicePathText(*this);
  InstallRamDisk(*this);
  // The boot manager starts the application from a file on a disk and gives its image that
  // device path; tests that start it from elsewhere, or without one, set their own.
  SetImageDevicePath(*this, DevicePathBuilder().PciRoot(0).Pci(1, 0).HardDrive(1).FilePath(u"\\EFI\\BOOT\\BOOTAA64.EFI").End());
}
// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
Machine::~Machine() = default;

// The way in for the simulator's other parts, such as RegisterImage and SetSecureBoot.
Machine::Impl &Machine::Internals() { return *impl_; }

EFI_SYSTEM_TABLE *Machine::SystemTable() { return &impl_->SystemTable; }
EFI_HANDLE Machine::ImageHandle() { return impl_->ImageHandle; }

// Boot is BootImage with a fixed path; both end in Impl::Boot.
Outcome Machine::Boot() { return impl_->Boot(CLOUD_SERVICES_IMAGE_PATH); }
Outcome Machine::BootImage(const std::string &Path) { return impl_->Boot(Path); }
Outcome Machine::Resume() { return impl_->Resume(); }
void Machine::Attach() { impl_->Attach(); }
Outcome Machine::LastOutcome() const { return impl_->LastOutcome; }
EFI_STATUS Machine::ReturnedStatus() const { return impl_->ReturnedStatus; }
// NULL as long as no reset is recorded. Otherwise it points at the machine's own record, not at a
// copy.
const ResetRecord *Machine::LastReset() const { return impl_->Reset ? &*impl_->Reset : nullptr; }
const std::string &Machine::StuckReason() const { return impl_->StuckReason; }
std::vector<AllocationRecord> Machine::LiveAllocationsAtEnd() const { return impl_->LiveAtEnd; }
const std::vector<std::string> &Machine::UnexpectedCalls() const { return impl_->Unexpected; }

void Machine::SetLoadOptions(std::vector<uint8_t> Bytes) { impl_->SetLoadOptions(Bytes); }

void Machine::SetLoadOptionsText(const std::u16string &Text) {
  std::vector<uint8_t> Bytes;
  // The terminator is part of the options: u"-m" becomes the six bytes 2D 00 6D 00 00 00, and an
  // empty text still gives two.
  for (CHAR16 Char : Text + u'\0') {
    // Low byte first, the little-endian order in which the application reads a CHAR16.
    Bytes.push_back(static_cast<uint8_t>(Char & 0xFF));
    Bytes.push_back(static_cast<uint8_t>(Char >> 8));
  }
  impl_->SetLoadOptions(Bytes);
}

// Afterwards LoadImage answers EFI_INVALID_PARAMETER when this handle is the parent, because it
// looks for this protocol there.
void Machine::RemoveLoadedImageProtocol() {
  impl_->Handles.Uninstall(impl_->ImageHandle, &gEfiLoadedImageProtocolGuid, &impl_->LoadedImage);
}

Console &Machine::Screen() { return impl_->Screen; }
Pool &Machine::Memory() { return impl_->Memory; }
uint64_t Machine::Now() const { return impl_->Time.Now(); }
void Machine::SetTimeLimit(uint64_t Units) { impl_->TimeLimit = Units; }
void Machine::SetWallClock(const EFI_TIME &PowerOn) { impl_->Wall.SetPowerOn(PowerOn); }
void Machine::FailGetTime(bool Fail) { impl_->Wall.Fail(Fail); }
// Worked out from virtual time, so it moves only as the machine's clock does.
EFI_TIME Machine::WallClock() const { return impl_->Wall.At(impl_->Time.Now()); }
EFI_TPL Machine::CurrentTpl() const { return impl_->Ev.Tpl(); }

void Machine::SetMemoryMap(std::vector<MemoryRegion> Regions, UINTN DescriptorSize) {
  impl_->Map.Set(std::move(Regions), DescriptorSize);
}

void Machine::SetMemoryMapGrowthOnAllocate(UINTN Descriptors) { impl_->Map.SetGrowth(Descriptors); }
UINTN Machine::WatchdogTimeout() const { return impl_->Dog.Timeout(); }

void Machine::SetVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Bytes,
                          UINT32 Attributes) {
  impl_->Vars.Put(Name, Guid, Attributes, std::move(Bytes));
}

// NULL means there is no such variable; one without data gives a pointer to an empty vector. The
// pointer leads into the stored entry, so use it before the variable is changed again.
const std::vector<uint8_t> *Machine::Variable(const std::u16string &Name, const EFI_GUID &Guid) const {
  const Variables::Entry *E = impl_->Vars.Find(Name, Guid);
  return E == nullptr ? nullptr : &E->Data;
}

void Machine::AddConfigurationTable(const EFI_GUID &Guid, void *Table) {
  impl_->Tables.Install(&Guid, Table, false);
  // Comes after Install, so that it sees the table list with the new entry.
  impl_->SealTables();
}

void Machine::PressKey(UINT16 ScanCode, CHAR16 UnicodeChar) { impl_->Keys.Press(ScanCode, UnicodeChar); }

void Machine::TypeText(const std::u16string &Text) {
  // All keys are due at once, at the same virtual time, and the keyboard's sequence numbers keep
  // them in text order. A newline is sent as the carriage return that the Enter key gives.
  for (CHAR16 Char : Text) impl_->Keys.Press(SCAN_NULL, Char == u'\n' ? CHAR_CARRIAGE_RETURN : Char);
}

void Machine::PressKeyAt(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar) {
  impl_->Keys.PressAt(Time, ScanCode, UnicodeChar);
}

// Counts every queued key, including those whose time has not come.
size_t Machine::PendingKeys() const { return impl_->Keys.Pending(); }
size_t Machine::InputResets() const { return impl_->Keys.Resets(); }

EFI_HANDLE Machine::NewHandle() { return impl_->Handles.NewHandle(); }

void Machine::InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
  // Install takes the handle by address, and gets that of the local parameter. A failure throws,
  // so a mistake in a test's setup shows at once instead of as a missing protocol later.
  if (EFI_ERROR(impl_->Handles.Install(&Handle, &Guid, Interface, false))) {
    throw std::invalid_argument("InstallProtocol: not a handle, or the protocol is on it already");
  }
}

void Machine::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  // Uninstall wants the interface as well as the GUID, so the one now on the handle is looked up
  // first. Unlike InstallProtocol, this does not report a failure.
  impl_->Handles.Uninstall(Handle, &Guid, impl_->Handles.Find(Handle, Guid));
}

void Machine::RemoveHandle(EFI_HANDLE Handle) { impl_->Handles.RemoveHandle(Handle); }
std::vector<EFI_HANDLE> Machine::Handles() const { return impl_->Handles.Handles(); }
void *Machine::FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) const { return impl_->Handles.Find(Handle, Guid); }

// USB and disk volumes differ only in the flag passed to AddVolume.
Volume &Machine::AddUsbVolume(const std::string &Name) { return impl_->AddVolume(Name, true); }
Volume &Machine::AddDiskVolume(const std::string &Name) { return impl_->AddVolume(Name, false); }

void Machine::PullVolume(Volume &V) {
  // The handle goes first, so the volume can no longer be found through the handle database when
  // it is detached. V itself is not destroyed here.
  impl_->Handles.RemoveHandle(V.Handle());
  V.Detach();
}

void Machine::At(uint64_t Time, std::function<void()> Action) {
  // Runs when virtual time reaches Time, not at once. Whatever the action captures must live until
  // then.
  impl_->Time.Schedule(Time, Scheduled::Action, nullptr, std::move(Action));
}

const std::u16string &Machine::ConsoleTranscript() const { return impl_->Screen.Transcript(); }

}  // namespace sim

/*
 * Gives tests direct access to an in-memory volume and supplies the OpenVolume call that leads
 * firmware clients into it. Both sides work on one Volume::State, so a change made by a test
 * method shows in later protocol calls. Lookups resolve a path from the root, and writing creates
 * missing parents on the way. The test methods do not consult write protection, capacity or medium
 * presence, so a test can prepare content whatever state the volume is in.
 */
#include "sim/Volume.h"

#include <algorithm>
#include <stdexcept>

#include "sim/VolumeState.h"

namespace sim {
namespace {

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  // Works because Protocol sits at the start of Interface. Owner leads back to the state and is
  // set in the constructor.
  Volume::State &V = *reinterpret_cast<Volume::State::Interface *>(This)->Owner;
  ++V.Calls[FileOperation::OpenVolume];
  // The call is already counted, and an armed failure takes precedence over the checks of Root and
  // the medium.
  if (auto Status = V.Injected(FileOperation::OpenVolume)) return *Status;
  if (Root == nullptr) return EFI_INVALID_PARAMETER;
  if (!V.MediaPresent || V.Detached) return EFI_NO_MEDIA;
  *Root = &V.NewHandle(V.Root, !V.WriteProtected).Protocol;
  return EFI_SUCCESS;
}

const volume::Node *Find(const volume::Node &Root, const std::string &Path) {
  // Resolve takes mutable nodes, hence the cast. The result goes back to callers as const.
  auto &Top = const_cast<volume::Node &>(Root);
  volume::Lookup Found = volume::Resolve(Top, Top, volume::VolumePath(Path));
  // Target can be null even on success, when the last part of the path is missing, so callers see
  // null for either kind of absence.
  return Found.Status == EFI_SUCCESS ? Found.Target : nullptr;
}

// The directory at Path, made with its parents where they are missing.
volume::Node &MakeDirectories(Volume::State &V, const std::u16string &Path) {
  volume::Node *Current = &V.Root;
  // Skips the leading backslash. An empty path, which WriteFile passes for a file in the root,
  // skips the loop and yields the root.
  size_t Start = 1;
  while (Start < Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string::npos) End = Path.size();
    std::u16string Part = Path.substr(Start, End - Start);
    Start = End + 1;
    // Doubled or trailing backslashes give empty parts.
    if (Part.empty()) continue;
    volume::Node *Next = Current->Child(Part);
    if (Next == nullptr) Next = &Current->Add(Part, true, 0, V.Now());
    // A file found here existed before, and so did its parents, so nothing has been made when this
    // throws.
    if (!Next->Directory) throw std::invalid_argument("not a directory: " + volume::ToUtf8(Next->Path()));
    Current = Next;
  }
  return *Current;
}

}  // namespace

Volume::Volume(std::string Name, EFI_HANDLE Handle, std::vector<uint8_t> DevicePath, std::function<EFI_TIME()> Clock)
    : state_(new State) {
  state_->FileSystem.Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  state_->FileSystem.Protocol.OpenVolume = OpenVolume;
  state_->FileSystem.Owner = state_;
  state_->Name = std::move(Name);
  state_->Handle = Handle;
  state_->DevicePath = std::move(DevicePath);
  state_->Clock = std::move(Clock);
  state_->Root.Directory = true;
  state_->Root.Attribute = EFI_FILE_DIRECTORY;
  // Comes after Clock is set, because the clock supplies the times.
  state_->Root.Created = state_->Root.Accessed = state_->Root.Modified = state_->Now();
}

// Ends the life of the protocol interface as well, so pointers obtained from Protocol() must not
// be used afterwards.
Volume::~Volume() { delete state_; }

void Volume::AddDirectory(const std::string &Path) { MakeDirectories(*state_, volume::VolumePath(Path)); }

void Volume::WriteFile(const std::string &Path, const std::string &Content) {
  std::u16string Full = volume::VolumePath(Path);
  // For "\MorvexLog\boot.log" the last backslash is at 10, giving the name "boot.log" and the
  // parent "\MorvexLog".
  size_t Slash = Full.rfind(u'\\');
  std::u16string Name = Full.substr(Slash + 1);
  // Checked before the parents are made, so a bad name leaves no directories behind.
  if (!volume::ValidName(Name)) throw std::invalid_argument("not a file name: " + Path);
  volume::Node &Parent = MakeDirectories(*state_, Full.substr(0, Slash));
  volume::Node *File = Parent.Child(Name);
  if (File == nullptr) File = &Parent.Add(Name, false, 0, state_->Now());
  if (File->Directory) throw std::invalid_argument("a directory: " + Path);
  // Replaces the whole content. An existing file keeps its attributes and creation time.
  File->Content = Content;
  File->Modified = state_->Now();
}

bool Volume::Exists(const std::string &Path) const { return Find(state_->Root, Path) != nullptr; }

bool Volume::IsDirectory(const std::string &Path) const {
  const volume::Node *N = Find(state_->Root, Path);
  return N != nullptr && N->Directory;
}

std::string Volume::ReadFile(const std::string &Path) const {
  const volume::Node *N = Find(state_->Root, Path);
  // A missing file, a directory and an empty file all give an empty string. Exists and IsDirectory
  // tell them apart.
  return N != nullptr && !N->Directory ? N->Content : std::string();
}

std::vector<std::string> Volume::List(const std::string &Directory) const {
  std::vector<std::string> Names;
  const volume::Node *N = Find(state_->Root, Directory);
  if (N == nullptr) return Names;
  for (const auto &C : N->Children) Names.push_back(volume::ToUtf8(C->Name));
  return Names;
}

void Volume::SetMediaPresent(bool Present) {
  // Counts a new medium on the change from absent to present, so repeating the call with true
  // leaves open handles valid.
  if (Present && !state_->MediaPresent) ++state_->Medium;
  state_->MediaPresent = Present;
}

void Volume::Detach() {
  state_->Detached = true;
  // Marks the handles that exist now, while Detached makes OpenVolume refuse new ones.
  for (auto &Handle : state_->Handles) Handle->Abandoned = true;
}

void Volume::SetWriteProtected(bool Protected) { state_->WriteProtected = Protected; }

void Volume::SetReadOnly(const std::string &Path, bool ReadOnly) {
  auto *N = const_cast<volume::Node *>(Find(state_->Root, Path));
  if (N == nullptr) throw std::invalid_argument("no such file: " + Path);
  // Changes one bit and keeps the other attributes.
  N->Attribute = ReadOnly ? (N->Attribute | EFI_FILE_READ_ONLY) : (N->Attribute & ~EFI_FILE_READ_ONLY);
}

void Volume::SetCapacity(uint64_t Bytes) { state_->Capacity = Bytes; }

void Volume::FailNext(FileOperation Operation, EFI_STATUS Status, unsigned Count, const std::string &PathSuffix) {
  if (Count == 0) {
    // Disarms the failures of this operation whatever their path suffix.
    auto &Armed = state_->Failures;
    Armed.erase(std::remove_if(Armed.begin(), Armed.end(),
                               [Operation](const volume::Failure &F) { return F.Operation == Operation; }),
                Armed.end());
    return;
  }
  std::u16string Suffix = volume::FromUtf8(PathSuffix);
  std::replace(Suffix.begin(), Suffix.end(), u'/', u'\\');
  // Adds to what is already armed, so several calls for one operation accumulate.
  state_->Failures.push_back({Operation, Status, Count, Suffix});
}

size_t Volume::OpenHandles() const { return state_->OpenCount; }

size_t Volume::UnflushedHandles() const {
  // Closed handles stay in the list and have to be skipped.
  return std::count_if(state_->Handles.begin(), state_->Handles.end(),
                       [](const auto &Handle) { return !Handle->Closed && Handle->Unflushed; });
}

size_t Volume::CallCount(FileOperation Operation) const {
  // find is used because operator[] would insert an entry and is not available on a const map.
  auto It = state_->Calls.find(Operation);
  return It == state_->Calls.end() ? 0 : It->second;
}

const std::vector<std::string> &Volume::Errors() const { return state_->Errors; }

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume::Protocol() { return &state_->FileSystem.Protocol; }

EFI_HANDLE Volume::Handle() const { return state_->Handle; }

const std::vector<uint8_t> &Volume::DevicePath() const { return state_->DevicePath; }

const std::string &Volume::Name() const { return state_->Name; }

}  // namespace sim

// HTTP answers to FileDownloader through the simulated web server: the request refused or
// its token failing, any status, header lists of the input (Content-Length missing, repeated
// or of any text), Content-Range of the file's bytes or of any text, bodies of any length,
// pieces of any size, failures of any Response call in any shape, and F6 at any time; a second
// call may resume what the first left. Whatever the answers, the downloader writes only inside
// FileBuffer, never counts more than ContentLength, closes its events and HTTP child, sets a
// failure code on every error, and a success of either call holds the bytes that were served
// (the file's own from its first byte, whatever the first call left for the second to resume).
// The record asks for its running hash, as the recovery image does: whenever there is one, it
// is the SHA-256 of bytes the buffer holds from byte 0 without a gap (all of them once whole).
// Now and then the record is the recovery image of a file of 8 MiB and more, which this
// target's build (8 connections) fetches in parts, each part's requests with scripts of their
// own; every byte a part holds is then the file's byte at that offset.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>

#include "base/RunState.h"
#include "download/DownloadParts.h"
#include "download/DownloadRegistry.h"
#include "download/FileDownloader.h"
#include "download/ProgressBar.h"
#include "download/RunningHash.h"
#include "fuzz/FuzzMachine.h"
#include "net/InterfaceList.h"
#include "platform/kit/Crypto.h"
#include "platform/kit/Memory.h"
#include "sim/Http.h"
#include "sim/MachineImpl.h"
#include "sim/Network.h"
#include "ui/Dialog.h"

namespace {

constexpr const CHAR16 *kUrl = u"https://dl.example/apps/";
constexpr const char16_t *kFileUrl = u"https://dl.example/apps/vdi.efi";
constexpr UINT32 kUnwritten = 99;

const EFI_STATUS kStatuses[] = {EFI_SUCCESS,      EFI_NOT_FOUND,     EFI_NO_MAPPING,   EFI_TIMEOUT,
                                EFI_DEVICE_ERROR, EFI_NOT_STARTED,   EFI_CONNECTION_FIN, EFI_ABORTED,
                                EFI_OUT_OF_RESOURCES, EFI_HTTP_ERROR, EFI_ACCESS_DENIED};

EFI_STATUS AnyStatus(FuzzedDataProvider &Input) { return Input.PickValueInArray(kStatuses); }

// Half the time one of the statuses the downloader takes an answer for, else any.
const EFI_HTTP_STATUS_CODE kAnswerStatuses[] = {HTTP_STATUS_200_OK, HTTP_STATUS_206_PARTIAL_CONTENT,
                                                HTTP_STATUS_100_CONTINUE, HTTP_STATUS_202_ACCEPTED,
                                                HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED};

EFI_HTTP_STATUS_CODE AnyAnswerStatus(FuzzedDataProvider &Input) {
  if (Input.ConsumeBool()) return Input.PickValueInArray(kAnswerStatuses);
  return static_cast<EFI_HTTP_STATUS_CODE>(Input.ConsumeIntegralInRange<int>(0, 41));
}

uint64_t AnyDelay(FuzzedDataProvider &Input) {
  // Mostly short; now and then beyond the wait limit of ten clock seconds.
  return Input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0 ? sim::Seconds(12)
                                                           : Input.ConsumeIntegralInRange<uint64_t>(0, sim::Seconds(2));
}

std::string AnyLengthText(FuzzedDataProvider &Input, size_t Actual) {
  switch (Input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return std::to_string(Actual + Input.ConsumeIntegralInRange<size_t>(1, 100000));
    case 1: return std::to_string(Actual - std::min(Actual, Input.ConsumeIntegralInRange<size_t>(1, 100000)));
    case 2: return "18446744073709551616";
    case 3: return "";
    default: return Input.ConsumeRandomLengthString(24);
  }
}

sim::HttpCall AnyCall(FuzzedDataProvider &Input) {
  sim::HttpCall Call;
  if (!Input.ConsumeBool()) Call.Size = Input.ConsumeIntegralInRange<size_t>(0, 70000);
  Call.Delay = AnyDelay(Input);
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
    sim::HttpCallFailure Failure;
    Failure.Status = AnyStatus(Input);
    Failure.Shape = static_cast<sim::HttpFailureShape>(Input.ConsumeIntegralInRange<int>(0, 2));
    if (Input.ConsumeBool()) {
      Failure.StatusCode = static_cast<EFI_HTTP_STATUS_CODE>(Input.ConsumeIntegralInRange<int>(0, 41));
    }
    Failure.SignalToken = Input.ConsumeBool();
    Call.Failure = Failure;
  }
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) Call.TokenStatus = AnyStatus(Input);
  return Call;
}

// Mostly a range of the file that is off by a little at one end, now and then none or any text.
std::string AnyContentRange(FuzzedDataProvider &Input, size_t FileSize) {
  switch (Input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return "";
    case 1: return Input.ConsumeRandomLengthString(40);
    default: {
      size_t First = Input.ConsumeIntegralInRange<size_t>(0, FileSize);
      size_t Last = FileSize - 1 + Input.ConsumeIntegralInRange<size_t>(0, 2) - 1;
      size_t Total = FileSize + Input.ConsumeIntegralInRange<size_t>(0, 2) - 1;
      return "bytes " + std::to_string(First) + "-" + std::to_string(Last) + "/" + std::to_string(Total);
    }
  }
}

// Whether the answers of Exchange are the file's own bytes under what the headers say of them: a
// scripted body, or a Content-Range the script wrote or took away (a 200 of the tail that does
// not say so looks like a file that changed), may tell of bytes that are not there.
bool ServesTheFile(const sim::HttpExchange &Exchange) {
  if (Exchange.Body || Exchange.ContentRange) return false;
  for (const sim::HttpHeaderLine &Line : Exchange.ExtraHeaders) {
    std::string Name = Line.Name;
    for (char &Char : Name) Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
    if (Name == "content-range") return false;
  }
  return true;
}

sim::HttpExchange AnyExchange(FuzzedDataProvider &Input, size_t FileSize) {
  sim::HttpExchange Exchange;
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) Exchange.RequestStatus = AnyStatus(Input);
  Exchange.RequestDelay = AnyDelay(Input);
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) Exchange.RequestTokenStatus = AnyStatus(Input);
  if (Input.ConsumeBool()) Exchange.StatusCode = AnyAnswerStatus(Input);
  Exchange.HonourRange = Input.ConsumeBool();
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) Exchange.Body = Input.ConsumeRandomLengthString(4096);
  Exchange.ContentLength = static_cast<sim::HttpExchange::Length>(Input.ConsumeIntegralInRange<int>(0, 2));
  Exchange.ContentLengthText = AnyLengthText(Input, Exchange.Body ? Exchange.Body->size() : FileSize);
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) Exchange.ContentRange = AnyContentRange(Input, FileSize);
  for (int Extra = Input.ConsumeIntegralInRange<int>(0, 3); Extra > 0; Extra--) {
    std::string Name = Input.ConsumeBool() ? "Content-Length" : Input.ConsumeRandomLengthString(20);
    Exchange.ExtraHeaders.push_back({Name, Input.ConsumeRandomLengthString(30)});
  }
  for (int Calls = Input.ConsumeIntegralInRange<int>(0, 6); Calls > 0; Calls--) Exchange.Responses.push_back(AnyCall(Input));
  return Exchange;
}

// The network and the registry as the flows leave them for the downloader.
struct Download {
  Download(sim::Machine &M, UINT32 FileType, UINTN PartRetries) : Machine(M) {
    gAppImageHandle = Machine.ImageHandle();
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
    fuzz::Require(CreateDownloadRegistry() == EFI_SUCCESS, "no registry");
    sim::NicOptions Nic;
    Nic.Policy = Ip4Config2PolicyDhcp;
    Nic.Dhcp.Delay = 0;
    sim::AddNic(Machine, Nic);
    fuzz::Require(GetNetworkInterface() == EFI_SUCCESS, "no interface list");
    for (LIST_ENTRY *Node = PrivateIfConfig->Link.ForwardLink; Node != &PrivateIfConfig->Link; Node = Node->ForwardLink) {
      IFCONFIG_PRIVATE_FROM_LINK(Node)->IsConfigured = TRUE;
    }
    gSelectedBootOption = BOOT_OPTION_VDI;
    fuzz::Require(CreateDownloadFileData(&gExecutableFileOwner, u"vdi.efi", kUrl, "dl.example",
                                         FileType, &Record) == EFI_SUCCESS,
                  "no record");
    Record->HashWhileStoring = TRUE;
    Record->PartRetries = PartRetries;
  }
  ~Download() {
    ReleaseDownloadFileData(&gExecutableFileOwner, Record);
    FreePool(ListheadFileData);
    ListheadFileData = NULL;
    CleanUpProgressBar();
    CleanUpDialogSmall();
    PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
    gSelectedBootOption = 0;
  }

  EFI_STATUS Run(BOOLEAN Resume, UINT32 *FailureCode) {
    UINT32 HttpStatus = kUnwritten;
    size_t Events = Machine.Internals().Ev.OpenCount();
    EFI_STATUS Status = FileDownloader(Record, Resume, FailureCode, &HttpStatus);
    fuzz::Require(Machine.Internals().Ev.OpenCount() == Events, "an event left open");
    fuzz::Require(sim::Http(Machine).LiveChildren() == 0, "an HTTP child left");
    fuzz::Require(sim::Http(Machine).Faults().empty(), "the server saw a write outside a buffer or other misuse");
    fuzz::Require(Record->Downloaded <= Record->ContentLength, "more bytes counted than ContentLength");
    if (Record->FileBuffer != NULL) {
      fuzz::Require(Machine.Memory().Covers(Record->FileBuffer, Record->ContentLength), "FileBuffer smaller than ContentLength");
    }
    RequireRunningHashOfTheBuffer();
    if (EFI_ERROR(Status)) {
      fuzz::Require(*FailureCode <= 9, "an error without a failure code");
    } else {
      fuzz::Require(Record->DownloadCompleted && Record->Downloaded == Record->ContentLength,
                    "a success without the whole file");
    }
    return Status;
  }

  VOID RequireRunningHashOfTheBuffer() {
    UINTN Hashed = 0;
    const VOID *Prefix = RunningHashPrefix(Record, &Hashed);
    if (Prefix == NULL) return;
    // In parts it follows the bytes stored without a gap, a megabyte a turn.
    const DOWNLOAD_PARTS *Parts = RecordDownloadParts(Record);
    if (Parts == NULL || Record->DownloadCompleted) {
      fuzz::Require(Hashed == Record->Downloaded, "the running hash is not of the bytes stored");
    } else {
      fuzz::Require(Hashed <= DownloadPartsPrefix(Parts), "the running hash passes the bytes stored without a gap");
    }
    std::vector<UINT8> Running(Sha256GetContextSize()), Whole(Sha256GetContextSize());
    UINT8 RunningDigest[SHA256_DIGEST_SIZE], WholeDigest[SHA256_DIGEST_SIZE];
    fuzz::Require(Sha256Duplicate(Prefix, Running.data()) && Sha256Final(Running.data(), RunningDigest) &&
                      Sha256Init(Whole.data()) && Sha256Update(Whole.data(), Record->FileBuffer, Hashed) &&
                      Sha256Final(Whole.data(), WholeDigest),
                  "SHA-256 failed");
    fuzz::Require(std::equal(RunningDigest, RunningDigest + SHA256_DIGEST_SIZE, WholeDigest),
                  "the running hash differs from the hash of the buffer");
  }

  sim::Machine &Machine;
  DOWNLOAD_FILE_DATA *Record = NULL;
};

}  // namespace

// Each part's bytes in the buffer are the file's at their offsets.
void RequirePartsOfTheFile(const DOWNLOAD_FILE_DATA *Record, const std::vector<uint8_t> &File) {
  const DOWNLOAD_PARTS *Parts = RecordDownloadParts(Record);
  if (Parts == NULL) return;
  // The ranges the parts hold now, and before them those they finished.
  UINTN Stored = 0, Held = 0;
  for (UINTN Index = 0; Index < Parts->Count; Index++) {
    const DOWNLOAD_PART &Part = Parts->Part[Index];
    fuzz::Require(Part.Stored <= Part.Last - Part.First + 1 && Part.Last < Parts->Unasked &&
                      Parts->Unasked <= File.size(), "a part past its end");
    fuzz::Require(std::equal(File.begin() + Part.First, File.begin() + Part.First + Part.Stored,
                             static_cast<const uint8_t *>(Record->FileBuffer) + Part.First),
                  "a part's bytes are not the file's at their offset");
    Stored += Part.Stored;
    Held += Part.Last - Part.First + 1;
  }
  fuzz::Require(Stored + (Parts->Unasked - Held) == Record->Downloaded,
                "Downloaded is not the bytes of the parts and of the ranges they finished");
}

// Scripts kept for the ranged requests of the parts of a file of FileSize bytes in 8 parts:
// for a range's end, or for the exact range of its first request (the ranges as the parts
// take them, laid out by the downloader's own rule).
void ScriptParts(FuzzedDataProvider &Input, sim::HttpServer &Server, size_t FileSize, bool *Faithful) {
  DOWNLOAD_PARTS Layout = {};
  LayOutDownloadRanges(&Layout, FileSize, DOWNLOAD_CONNECTIONS_MAX);
  std::vector<DOWNLOAD_PART> Ranges;
  for (DOWNLOAD_PART Range = {}; TakeNextDownloadRange(&Layout, &Range);) Ranges.push_back(Range);
  for (int Kept = Input.ConsumeIntegralInRange<int>(0, 6); Kept > 0; Kept--) {
    size_t Part = Input.ConsumeIntegralInRange<size_t>(0, Ranges.size() - 1);
    size_t Last = Ranges[Part].Last;
    sim::HttpExchange Exchange = AnyExchange(Input, FileSize);
    if (Input.ConsumeBool() && Part != 0) {
      Exchange.ForRange = "bytes=" + std::to_string(Ranges[Part].First) + "-" + std::to_string(Last);
    } else {
      Exchange.ForRangeEnd = Last;
    }
    *Faithful = *Faithful && ServesTheFile(Exchange);
    Server.Script(Exchange);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  std::unique_ptr<sim::Machine> Machine = fuzz::NewMachine();
  bool InParts = Input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0;
  size_t FileSize = Input.ConsumeIntegralInRange<size_t>(0, 200000);
  // In parts: one range for each part, or (a larger file) ranges taken one after another.
  size_t PartedSize = Input.ConsumeBool() ? DOWNLOAD_CONNECTIONS_MAX * DOWNLOAD_PART_MINIMUM_BYTES
                                          : 2 * DOWNLOAD_PARTS_AHEAD_BYTES;
  std::vector<uint8_t> File(InParts ? PartedSize + FileSize : FileSize);
  for (size_t Index = 0; Index < File.size(); Index++) File[Index] = static_cast<uint8_t>(Index * 7 + Index / 251 + 1);
  sim::HttpServer &Server = sim::Http(*Machine);
  Server.AddFile(kFileUrl, File);
  sim::HttpExchange First = AnyExchange(Input, File.size());
  bool Scripted = Input.ConsumeBool();
  if (Scripted) Server.Script(First);
  bool Again = Input.ConsumeBool();
  BOOLEAN Resume = Input.ConsumeBool();
  // The second call's own answer, after the first call's (unscripted, it would be the first).
  bool Faithful = !Scripted || ServesTheFile(First);
  if (Scripted && Again && Input.ConsumeBool()) {
    sim::HttpExchange Second = AnyExchange(Input, File.size());
    Faithful = Faithful && ServesTheFile(Second);
    Server.Script(Second);
  }
  if (InParts) ScriptParts(Input, Server, File.size(), &Faithful);
  if (Input.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) {
    Machine->PressKeyAt(Input.ConsumeIntegralInRange<uint64_t>(0, sim::Seconds(20)), SCAN_F6);
  }
  {
    Download Call(*Machine, InParts ? DOWNLOAD_FILE_TYPE_ISO_IMAGE : DOWNLOAD_FILE_TYPE_EFI_APPLICATION,
                  Input.ConsumeIntegralInRange<UINTN>(0, 5));
    UINT32 FailureCode = kUnwritten;
    EFI_STATUS Status = Call.Run(FALSE, &FailureCode);
    if (EFI_ERROR(Status) && Again) Status = Call.Run(Resume, &FailureCode);
    // Answers of the file's own bytes: what the record holds as whole is the file's beginning,
    // also after a resume, which must have appended the bytes that follow those it had.
    if (!EFI_ERROR(Status) && Faithful) {
      fuzz::Require(Call.Record->Downloaded <= File.size() &&
                        std::equal(File.begin(), File.begin() + Call.Record->Downloaded,
                                   static_cast<const uint8_t *>(Call.Record->FileBuffer)),
                    "the bytes that arrived are not the file's");
    }
    if (Faithful) RequirePartsOfTheFile(Call.Record, File);
  }
  fuzz::RequirePoolAsBefore(*Machine, 0);
  return 0;
}

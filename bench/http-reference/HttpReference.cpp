// The firmware's HTTP client at full speed, as the yardstick of the downloader on the emulated
// PC: a second image of the application's code with an entry point of its own (the firmware
// build links it with /entry:HttpReferenceMain). It brings the network up as the application
// does and sends the downloader's own request for the VDI application (the same URL and
// headers), then calls Response back to back, each token polled to completion with nothing
// else in the loop and nothing drawn, the body received straight into one buffer of the
// announced size.
//
// The settings file \harness.txt of its boot volume (tools/run-qemu --harness-setting) adds
// one of the downloader's habits at a time, to see what each costs:
//   piece=BYTES   the BodyLength offered to each Response call (default 1048576)
//   stall=US      a Stall of that many microseconds after every Poll (default 0)
//   clock=yes     a GetTime after every Poll
//   baseline=yes  a GetTime before every wait for a token (the downloader's wait does)
//   key=yes       a ReadKeyStroke after every Response call is done (the F6 check)
//   copy=yes      each piece into a 1 MiB receive buffer and copied from there
//   zero=yes      the whole receive buffer zeroed before every Response call (with copy);
//   zero=used     only what the last piece wrote, which leaves it as clear
//   draw=yes      the downloader's status dialog with its progress row, redrawn when the
//                 percentage changes
//
// It writes "HTTP reference: request" just before the request and, once the body is in,
//   HTTP reference: bytes [N] microseconds [T] responses [R] polls [P] status [S]
// T from the processor's timer counter, R the Response calls, P the Polls; then it resets the
// machine, which ends QEMU. A failure writes "HTTP reference: failed ..." instead.
#include "BuildSettings.h"
#include "app/Initialize.h"
#include "base/RunState.h"
#include "bench/http-reference/TimerCounter.h"
#include "download/DownloadInterface.h"
#include "download/DownloadRegistry.h"
#include "download/DownloadRequest.h"
#include "download/HttpChild.h"
#include "download/HttpTokenNotify.h"
#include "download/ProgressBar.h"
#include "download/ProgressLine.h"
#include "download/ResponseHeaders.h"
#include "net/NetworkBringUp.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/Protocol.h"
#include "platform/uefi/LoadedImage.h"
#include "tests/e2e/efi-support/HarnessDialog.h"
#include "tests/e2e/efi-support/SettingsFile.h"

namespace {

constexpr const CHAR16 *kSettingsPath = u"\\harness.txt";
constexpr const CHAR16 *kLocation = u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/vdiboot/efi_staging/arm/";
constexpr UINTN kReceiveBufferSize = 1048576;
// A token not done after this long ends the measurement.
constexpr UINT64 kTokenTimeoutSeconds = 30;

struct REFERENCE_SETTINGS {
  UINTN Piece = kReceiveBufferSize;
  UINTN StallMicroseconds = 0;
  bool ReadClock = false;
  bool Baseline = false;
  bool ReadKey = false;
  bool Copy = false;
  bool Zero = false;
  bool ZeroUsedOnly = false;
  bool Draw = false;
};

struct COUNTS {
  UINT64 Polls = 0;
  UINT32 Responses = 0;
};

bool ParseNumber(settings_file::TEXT Value, UINTN *Number) {
  if (Value.Length == 0 || Value.Length > 10) {
    return false;
  }
  UINTN Result = 0;
  for (UINTN Index = 0; Index < Value.Length; Index++) {
    if (Value.Start[Index] < '0' || Value.Start[Index] > '9') {
      return false;
    }
    Result = Result * 10 + (UINTN)(Value.Start[Index] - '0');
  }
  *Number = Result;
  return true;
}

bool ParseYesNo(settings_file::TEXT Value, bool *Flag) {
  if (!Value.Is("yes") && !Value.Is("no")) {
    return false;
  }
  *Flag = Value.Is("yes");
  return true;
}

bool ApplySetting(settings_file::TEXT Key, settings_file::TEXT Value, REFERENCE_SETTINGS *Out) {
  if (Key.Is("piece")) {
    return ParseNumber(Value, &Out->Piece) && Out->Piece > 0 && Out->Piece <= kReceiveBufferSize;
  }
  if (Key.Is("stall")) {
    return ParseNumber(Value, &Out->StallMicroseconds);
  }
  if (Key.Is("clock")) {
    return ParseYesNo(Value, &Out->ReadClock);
  }
  if (Key.Is("baseline")) {
    return ParseYesNo(Value, &Out->Baseline);
  }
  if (Key.Is("key")) {
    return ParseYesNo(Value, &Out->ReadKey);
  }
  if (Key.Is("copy")) {
    return ParseYesNo(Value, &Out->Copy);
  }
  if (Key.Is("zero")) {
    Out->ZeroUsedOnly = Value.Is("used");
    return Out->ZeroUsedOnly ? (Out->Zero = true) : ParseYesNo(Value, &Out->Zero);
  }
  if (Key.Is("draw")) {
    return ParseYesNo(Value, &Out->Draw);
  }
  return false;
}

EFI_STATUS ReadSettings(REFERENCE_SETTINGS *Out) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status = HandleProtocolOf(gImageHandle, &LoadedImage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return settings_file::Load(
      gBS, LoadedImage->DeviceHandle, kSettingsPath,
      [Out](settings_file::TEXT Key, settings_file::TEXT Value) { return ApplySetting(Key, Value, Out); },
      [](const CHAR16 *Reason, UINTN BadLine, EFI_STATUS Status) {
        Print(u"HTTP reference: failed settings: %s %s, line [%d] status [%d]\r\n", kSettingsPath, Reason,
              (UINT32)BadLine, Status);
      });
}

// Polls until the token's flag is set, with the settings' extras after every Poll.
EFI_STATUS PollUntilDone(EFI_HTTP_PROTOCOL *Http, volatile BOOLEAN *Done, const REFERENCE_SETTINGS &Settings,
                         COUNTS *Counts) {
  if (Settings.Baseline) {
    EFI_TIME Now;
    gRT->GetTime(&Now, NULL);
  }
  UINT64 Deadline = timer_counter::Now() + kTokenTimeoutSeconds * timer_counter::Frequency();
  while (!*Done) {
    Http->Poll(Http);
    Counts->Polls++;
    if (Settings.ReadClock) {
      EFI_TIME Now;
      gRT->GetTime(&Now, NULL);
    }
    if (Settings.StallMicroseconds != 0) {
      gBS->Stall(Settings.StallMicroseconds);
    }
    if (timer_counter::Now() > Deadline) {
      return EFI_TIMEOUT;
    }
  }
  return EFI_SUCCESS;
}

struct TRANSFER {
  HTTP_CHILD Child = {};
  DOWNLOAD_REQUEST Request = {};
  EFI_HTTP_TOKEN RequestToken = {};
  EFI_HTTP_RESPONSE_DATA ResponseData = {};
  EFI_HTTP_MESSAGE ResponseMessage = {};
  EFI_HTTP_TOKEN ResponseToken = {};
  UINT8 *ReceiveBuffer = NULL;
};

// One Response call into Body, polled to completion; *Received is what it delivered.
EFI_STATUS ReceivePiece(TRANSFER &T, VOID *Body, UINTN Offered, const REFERENCE_SETTINGS &Settings, COUNTS *Counts,
                        UINTN *Received) {
  T.ResponseMessage.Body = Body;
  T.ResponseMessage.BodyLength = Offered;
  T.ResponseToken.Status = EFI_SUCCESS;
  gHttpResponseDone = FALSE;
  EFI_STATUS Status = T.Child.Http->Response(T.Child.Http, &T.ResponseToken);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Counts->Responses++;
  Status = PollUntilDone(T.Child.Http, &gHttpResponseDone, Settings, Counts);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Settings.ReadKey) {
    EFI_INPUT_KEY Key;
    gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  }
  *Received = T.ResponseMessage.BodyLength;
  return T.ResponseToken.Status;
}

EFI_STATUS Fetch(TRANSFER &T, DOWNLOAD_FILE_DATA *Record, const REFERENCE_SETTINGS &Settings, COUNTS *Counts,
                 UINTN *Shown) {
  UINT32 FailureCode = 0;
  EFI_STATUS Status = OpenHttpChild(&T.Child, ChooseDownloadInterface(), &FailureCode);
  if (!EFI_ERROR(Status)) {
    Status = ConfigureHttpChild(&T.Child, &FailureCode);
  }
  if (!EFI_ERROR(Status)) {
    Status = BuildBootUrl(&T.Request, Record, &FailureCode);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BuildRequestMessage(&T.Request, Record, FALSE);
  T.RequestToken.Message = &T.Request.Message;
  T.ResponseToken.Message = &T.ResponseMessage;
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HttpRequestNotify, NULL, &T.RequestToken.Event);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HttpResponseNotify, NULL, &T.ResponseToken.Event);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Print(u"HTTP reference: request\r\n");
  gHttpRequestDone = FALSE;
  Status = T.Child.Http->Request(T.Child.Http, &T.RequestToken);
  if (!EFI_ERROR(Status)) {
    Status = PollUntilDone(T.Child.Http, &gHttpRequestDone, Settings, Counts);
  }
  if (EFI_ERROR(Status) || EFI_ERROR(T.RequestToken.Status)) {
    return EFI_ERROR(Status) ? Status : T.RequestToken.Status;
  }

  T.ResponseMessage.Data.Response = &T.ResponseData;
  UINTN Received = 0;
  Status = ReceivePiece(T, T.ReceiveBuffer, Settings.Piece, Settings, Counts, &Received);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadResponseHeaders(&T.ResponseMessage, FALSE, Record, &FailureCode);
  FreeResponseHeaders(&T.ResponseMessage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Record->FileBuffer = AllocatePool(Record->ContentLength);
  if (Record->FileBuffer == NULL || Received > Record->ContentLength) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *File = static_cast<UINT8 *>(Record->FileBuffer);
  CopyMem(File, T.ReceiveBuffer, Received);
  Record->Downloaded = Received;

  T.ResponseMessage.Data.Response = NULL;
  while (Record->Downloaded < Record->ContentLength) {
    UINTN Left = Record->ContentLength - Record->Downloaded;
    if (Settings.Zero) {
      ZeroMem(T.ReceiveBuffer, Settings.ZeroUsedOnly ? Received : kReceiveBufferSize);
    }
    VOID *Body = Settings.Copy ? T.ReceiveBuffer : File + Record->Downloaded;
    UINTN Offered = Settings.Copy || Settings.Piece < Left ? Settings.Piece : Left;
    Status = ReceivePiece(T, Body, Offered, Settings, Counts, &Received);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Received > Left) {
      return EFI_BAD_BUFFER_SIZE;
    }
    if (Settings.Copy) {
      CopyMem(File + Record->Downloaded, T.ReceiveBuffer, Received);
    }
    Record->Downloaded += Received;
    if (Settings.Draw) {
      UINTN Percent = (UINTN)((UINT64)Record->Downloaded * 100 / Record->ContentLength);
      if (Percent != *Shown) {
        *Shown = Percent;
        ShowDownloadProgress(Percent);
      }
    }
  }
  return EFI_SUCCESS;
}

VOID Measure(const REFERENCE_SETTINGS &Settings) {
  DOWNLOAD_FILE_DATA *Record = NULL;
  EFI_STATUS Status = CreateDownloadFileData(&gExecutableFileOwner, u"vdi.efi", kLocation, CLOUD_DOWNLOAD_HOST_ASCII,
                                             DOWNLOAD_FILE_TYPE_EFI_APPLICATION, &Record);
  if (EFI_ERROR(Status)) {
    Print(u"HTTP reference: failed record status [%d]\r\n", Status);
    return;
  }
  TRANSFER Transfer;
  Transfer.ReceiveBuffer = static_cast<UINT8 *>(AllocateZeroPool(kReceiveBufferSize));
  COUNTS Counts;
  UINT64 Start = timer_counter::Now();
  UINTN Shown = 0;
  if (Settings.Draw) {
    PrepareHarnessDialog();
    ProgressBarInit();
    ShowDownloadProgress(0);
  }
  Status = Transfer.ReceiveBuffer == NULL ? EFI_OUT_OF_RESOURCES
                                          : Fetch(Transfer, Record, Settings, &Counts, &Shown);
  UINT64 Ticks = timer_counter::Now() - Start;
  if (EFI_ERROR(Status)) {
    Print(u"HTTP reference: failed status [%d] bytes [%ld]\r\n", Status, (UINT64)Record->Downloaded);
  } else {
    Print(u"HTTP reference: bytes [%ld] microseconds [%ld] responses [%d] polls [%ld] status [%d]\r\n",
          (UINT64)Record->Downloaded, timer_counter::Microseconds(Ticks), Counts.Responses, Counts.Polls,
          (UINT32)Transfer.ResponseData.StatusCode);
  }
  CleanUpProgressBar();
  CloseHttpChild(&Transfer.Child, &Transfer.ResponseToken);
  FreePool(Transfer.ReceiveBuffer);
  ReleaseDownloadFileData(&gExecutableFileOwner, Record);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI HttpReferenceMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EnterImage(ImageHandle, SystemTable);
  Initialize();
  REFERENCE_SETTINGS Settings;
  EFI_STATUS Status = ReadSettings(&Settings);
  if (!EFI_ERROR(Status)) {
    Status = CreateDownloadRegistry();
  }
  UINT32 FailureCode = 0;
  if (!EFI_ERROR(Status)) {
    Status = BringUpNetwork(BringUpApplication, &FailureCode);
  }
  if (EFI_ERROR(Status)) {
    Print(u"HTTP reference: failed network status [%d] failure [%d]\r\n", Status, FailureCode);
  } else {
    Measure(Settings);
  }
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  return Status;
}

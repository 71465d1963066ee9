/*
 * Fills one DOWNLOAD_REQUEST with the URL, range text, headers and message of a GET. The URL is
 * built in a step of its own; either range builder writes its text and then calls the shared
 * filler. The message points into the same structure and at the record's host string, so both must
 * stay in place and unchanged while the request is in flight.
 */
#include "download/DownloadRequest.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/Fprint.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

EFI_STATUS BuildBootUrl(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode) {
  EFI_STATUS Status = StrnCpyS(Request->BootUrl, BOOT_URL_CHARACTERS, Record->DownloadUrl, BOOT_URL_CHARACTERS);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: FQDN BootURL creation failed for DownloadUrl, Status = %d\n", Status);
    return Status;
  }
  // The terminator needs one of the 100 characters: a DownloadUrl of 60 takes a Filename of 39,
  // while one of 40 makes the append fail instead of being cut short.
  Status = StrCatS(Request->BootUrl, BOOT_URL_CHARACTERS, Record->Filename);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = %d\n", Status);
  }
  return Status;
}

VOID BuildRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, BOOLEAN Resume) {
  // A structure used again may hold a longer range text, and clearing it leaves no old digits
  // behind the new value.
  ZeroMem(Request->RangeValue, sizeof(Request->RangeValue));
  // With 4096 bytes downloaded, a resume asks for "bytes=4096-", which runs to the end of the
  // file.
  AsciiFprint(Request->RangeValue, "bytes=%lu-", (UINT64)(Resume ? Record->Downloaded : 0));
  FillRequestMessage(Request, Record);
}

VOID BuildPartRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, UINTN First, UINTN Last) {
  ZeroMem(Request->RangeValue, sizeof(Request->RangeValue));
  // Both ends are inclusive, so 0 to 1048575 asks for exactly 1048576 bytes.
  AsciiFprint(Request->RangeValue, "bytes=%lu-%lu", (UINT64)First, (UINT64)Last);
  FillRequestMessage(Request, Record);
}

VOID FillRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record) {
  // The firmware reads the header texts and never writes them.
  Request->Headers[0] = {(CHAR8 *)"Host", (CHAR8 *)Record->Host};
  // This points into Request itself, so a copied structure would still refer to the original's
  // range text.
  Request->Headers[1] = {(CHAR8 *)"Range", Request->RangeValue};
  Request->Headers[2] = {(CHAR8 *)"User-Agent", (CHAR8 *)"UefiHttpBoot/1.0"};
  Request->Headers[3] = {(CHAR8 *)"Connection", (CHAR8 *)"keep-alive"};
  Request->RequestData.Method = HttpMethodGet;
  Request->RequestData.Url = Request->BootUrl;
  Request->Message.Data.Request = &Request->RequestData;
  Request->Message.HeaderCount = DOWNLOAD_REQUEST_HEADERS;
  Request->Message.Headers = Request->Headers;
  Request->Message.BodyLength = 0;
  Request->Message.Body = NULL;
}

VOID LogRequestHeaders(CONST DOWNLOAD_REQUEST *Request) {
  for (UINTN Index = 0; Index < DOWNLOAD_REQUEST_HEADERS; Index++) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Request header: %a: %a\n", Request->Headers[Index].FieldName,
              Request->Headers[Index].FieldValue);
  }
}

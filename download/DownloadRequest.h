// The GET request of a download: its URL and its four headers, kept together for as long as
// the request is in flight.
#pragma once
#include "download/DownloadFileData.h"
#include "platform/uefi/Http.h"

#define BOOT_URL_CHARACTERS 100
#define RANGE_VALUE_CHARACTERS 100
#define DOWNLOAD_REQUEST_HEADERS 4

typedef struct {
  CHAR16 BootUrl[BOOT_URL_CHARACTERS];       // DownloadUrl followed by Filename
  CHAR8 RangeValue[RANGE_VALUE_CHARACTERS];  // "bytes=<from>-" or "bytes=<from>-<to>"
  EFI_HTTP_HEADER Headers[DOWNLOAD_REQUEST_HEADERS];
  EFI_HTTP_REQUEST_DATA RequestData;
  EFI_HTTP_MESSAGE Message;
} DOWNLOAD_REQUEST;

// BootUrl of the record: at most 99 characters. On an error (too long, or a part missing),
// failure code 0 and the status of the string copy.
EFI_STATUS BuildBootUrl(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode);

// Whether DownloadUrl followed by Filename fits in BootUrl. The image checks the locations it
// builds from the host settings with it when it is compiled: a host too long for them would
// fail every download of their entries.
constexpr bool FitsBootUrl(CONST CHAR16 *DownloadUrl, CONST CHAR16 *Filename) {
  UINTN Length = 0;
  while (DownloadUrl[Length] != 0) {
    Length++;
  }
  for (CONST CHAR16 *Character = Filename; *Character != 0; Character++) {
    Length++;
  }
  return Length < BOOT_URL_CHARACTERS;
}

// The GET message of BootUrl with "Host", "Range" (from byte 0, or from Downloaded when
// resuming), "User-Agent" and "Connection", in this order.
VOID BuildRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, BOOLEAN Resume);

// The same message asking for the bytes First to Last: "Range: bytes=First-Last".
VOID BuildPartRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record, UINTN First, UINTN Last);

// The message of the Range value already in Request.
VOID FillRequestMessage(DOWNLOAD_REQUEST *Request, CONST DOWNLOAD_FILE_DATA *Record);

// One debug line for each request header.
VOID LogRequestHeaders(CONST DOWNLOAD_REQUEST *Request);

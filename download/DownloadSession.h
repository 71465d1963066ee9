// What one call of the downloader holds besides its connections, and the steps that every
// download shares whatever its number of connections: the start and completion of the
// screen and log, and each stored piece with the progress it makes.
#pragma once
#include "download/DownloadConnection.h"
#include "download/DownloadStatusRow.h"

// The trace name of the one-connection download's receive buffer.
constexpr const CHAR16 *RECEIVE_BUFFER_OWNER = u"FileDownloader() Buffer";

// Given back on every way out: the progress bar, then the connection.
struct DOWNLOAD_SESSION {
  DOWNLOAD_SESSION() : Connection(RECEIVE_BUFFER_OWNER) {}
  DOWNLOAD_SESSION(const DOWNLOAD_SESSION &) = delete;
  DOWNLOAD_SESSION &operator=(const DOWNLOAD_SESSION &) = delete;
  ~DOWNLOAD_SESSION();

  DOWNLOAD_CONNECTION Connection;
  EFI_TIME StartTime = {};
  BOOLEAN HaveStartTime = FALSE;
  UINTN Percent = 0;
  DOWNLOAD_STATUS_ROW StatusRow = {};
  UINTN RoundTrips = 0;
};

// Row 1 with the start time, in debug mode the host on row 3 and the start line with
// BootUrl, then the empty bar on row 2.
VOID ShowDownloadStart(DOWNLOAD_SESSION *Session, CONST DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *BootUrl);

// Length bytes at byte Offset of FileBuffer, the room checked by the caller; counted in
// Downloaded, and the Verified mark gone.
VOID StoreDownloadPiece(DOWNLOAD_FILE_DATA *Record, UINTN Offset, CONST UINT8 *Bytes, UINTN Length);

// Downloaded x 100 / ContentLength, 0 without a length.
UINTN DownloadPercent(CONST DOWNLOAD_FILE_DATA *Record);

// Row 2 redrawn when the percent of the record is not the one shown.
VOID ShowChangedPercent(DOWNLOAD_SESSION *Session, CONST DOWNLOAD_FILE_DATA *Record);

// The debug line of the bytes so far.
VOID LogProgress(CONST DOWNLOAD_FILE_DATA *Record, UINTN Percent);

// The last percent, the row's whole size, DownloadCompleted, row 2's completion line and the
// completion's debug lines.
VOID CompleteDownload(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, UINT32 HttpStatus);

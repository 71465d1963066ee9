// How a download's calls fail: the failure code, the HTTP status and the log lines of a
// request that could not be made, of a first response call and of a later one that failed.
// Every connection of a download fails its calls the same way.
#pragma once
#include "download/DownloadConnection.h"

// A Request call (or its token) failed: code 3 for a host not found or no address, 8 for a
// time-out, 1 otherwise; returns Status.
EFI_STATUS FailRequest(EFI_STATUS Status, EFI_STATUS TokenStatus, UINT32 *FailureCode);

// The first Response call (or its token) failed with Status: code 1, the answer's status (0
// without one); an answer of 416 still reads as a refused range (code 7). Signaled: the
// token's done flag was set already. Returns Status.
EFI_STATUS FailFirstResponse(DOWNLOAD_CONNECTION *Connection, EFI_STATUS Status, BOOLEAN Signaled,
                             UINT32 *FailureCode, UINT32 *HttpStatus);

// A later Response call (or its token) failed with Status: code 1, 4 or 5 by what the message
// still holds (5 marks the connection gone); DownloadCompleted FALSE. Returns Status.
EFI_STATUS FailLaterResponse(DOWNLOAD_CONNECTION *Connection, DOWNLOAD_FILE_DATA *Record, EFI_STATUS Status,
                             UINT32 *FailureCode, UINT32 *HttpStatus);

// The recovery's second download: the image, resumed where a partial download stopped and
// retried automatically before the user is asked.
#pragma once
#include "download/DownloadFileData.h"

typedef enum {
  IsoImageWhole,         // the image is in its record's buffer
  IsoImageNeedsNetwork,  // R after a driver failure or a time-out: the interface must come up again
  IsoImageGivenUp,       // no record could be made, or Esc on the failure screen; see *Status
} ISO_IMAGE_FETCH;

// *IsoImageFile becomes the record of Filename, completed from an earlier pass of this run or
// downloaded now; up to five automatic retries follow a failure, and R on the failure screen
// grants five more.
ISO_IMAGE_FETCH FetchIsoImage(CONST CHAR16 *Filename, DOWNLOAD_FILE_DATA **IsoImageFile, UINT32 *FailureCode,
                              UINT32 *HttpStatus, EFI_STATUS *Status);

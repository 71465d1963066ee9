// The two downloads of one recovery run: taken from the registry or made at the start of their
// phases, released together when the run ends.
#pragma once
#include "BuildSettings.h"
#include "download/DownloadRegistry.h"

// Where the recovery images and their signatures are served.
constexpr const CHAR16 *kRecoveryDownloadUrl =
    u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/bimage/wim_staging/";

typedef struct {
  DOWNLOAD_FILE_DATA *SignatureFile;
  DOWNLOAD_FILE_DATA *IsoImageFile;
  BOOLEAN VerificationFailed;  // the release lines then name RunISOBootSequence2
} ISO_RECORDS;

// The record of Filename in the registry (completed or not), else a new one of FileType on
// the recovery images' location. EFI_OUT_OF_RESOURCES with *Record NULL when none can be made.
EFI_STATUS TakeIsoRecord(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename, UINT32 FileType,
                         DOWNLOAD_FILE_DATA **Record);

// The end of every run: the RAM disk unregistered, then both records released, so that the
// next run downloads both files again.
VOID EndIsoRun(ISO_RECORDS *Records);

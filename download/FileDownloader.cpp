#include "download/FileDownloader.h"

// Placeholder while the downloader is written.
EFI_STATUS FileDownloader(DOWNLOAD_FILE_DATA *DownloadFileData, BOOLEAN Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus) {
  *FailureCode = 1;
  return EFI_UNSUPPORTED;
}

// Compiled once for each number an image is built with (cmake/DownloadConnections.cmake).
#include "download/DownloadConnections.h"

static_assert(CLOUD_DOWNLOAD_CONNECTIONS >= 1 && CLOUD_DOWNLOAD_CONNECTIONS <= DOWNLOAD_CONNECTIONS_MAX,
              "CLOUD_DOWNLOAD_CONNECTIONS is 1 to 8");

UINTN DownloadConnections() { return CLOUD_DOWNLOAD_CONNECTIONS; }

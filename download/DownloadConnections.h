// How many HTTP connections the recovery image is fetched over at once: the build setting
// CLOUD_DOWNLOAD_CONNECTIONS, 1 to 8. With 1 it is fetched as every other file is; with more,
// each connection asks for a ranged part of it. The signature and the applications always take
// one connection.
#pragma once
#include "platform/Uefi.h"

#define DOWNLOAD_CONNECTIONS_MAX 8

UINTN DownloadConnections();

// Why an operation failed, as the flows report it through their failure-code out-parameter,
// and the one-line message the main flow shows for it.
#pragma once
#include "platform/Uefi.h"

enum : UINT32 {
  NETWORK_GENERIC_ERROR = 0,
  NETWORK_DOWNLOAD_ERROR = 1,
  NETWORK_DEVICE_NOT_FOUND_ERROR = 2,
  NETWORK_HOST_NOT_FOUND_ERROR = 3,
  NETWORK_TIMEOUT_ERROR = 4,
  NETWORK_DRIVER_ERROR = 5,
  NETWORK_HTTP_ERROR = 6,
  NETWORK_HTTP_RANGE_ERROR = 7,
  NETWORK_REQUEST_TIMEOUT_ERROR = 8,
  NETWORK_USER_CANCELED_ERROR = 9,
  NETWORK_UNKNOWN_ERROR = 10,
};

// Characters of a failure message buffer, the terminator included.
#define FAILURE_MESSAGE_CHARACTERS 200

// Copies the message of Code into Buffer (FAILURE_MESSAGE_CHARACTERS). Every code without a
// message of its own, 8 and 10 included, gives "Unknown Error.".
VOID GetFailureMessage(UINT32 Code, CHAR16 *Buffer);

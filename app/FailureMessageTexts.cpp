/*
 * Looks up the display text of a failure code in a table indexed by the code and copies it into
 * the caller's buffer, with a shared text for codes the table does not reach.
 */
#include "app/FailureMessage.h"
#include "base/FailureCodes.h"

#include "platform/kit/String.h"

namespace {

constexpr const CHAR16 *kUnknownError = u"Unknown Error.";

// Indexed by code.
constexpr const CHAR16 *kFailureMessages[] = {
    u"Generic Error.",              // NETWORK_GENERIC_ERROR
    u"Download Failed.",            // NETWORK_DOWNLOAD_ERROR
    u"Network Devices Not Found.",  // NETWORK_DEVICE_NOT_FOUND_ERROR
    u"Download Failed.",            // NETWORK_HOST_NOT_FOUND_ERROR
    u"Network Timeout Error.",      // NETWORK_TIMEOUT_ERROR
    u"Network Driver Error.",       // NETWORK_DRIVER_ERROR
    u"Http Error.",                 // NETWORK_HTTP_ERROR
    u"Http Error.",                 // NETWORK_HTTP_RANGE_ERROR
    kUnknownError,                  // NETWORK_REQUEST_TIMEOUT_ERROR has no message of its own
    u"User canceled.",              // NETWORK_USER_CANCELED_ERROR
};

constexpr UINT32 kMessageCount = sizeof(kFailureMessages) / sizeof(kFailureMessages[0]);
// Catches a missing or surplus entry but not two entries in the wrong order, so the table has to
// follow the order of the codes.
static_assert(kMessageCount == NETWORK_UNKNOWN_ERROR, "one message for each code below NETWORK_UNKNOWN_ERROR");

}  // namespace

VOID GetFailureMessage(UINT32 Code, CHAR16 *Buffer) {
  // The table holds codes 0 to 9; 10 and above take the fallback, so no code reads past its end.
  const CHAR16 *Message = Code < kMessageCount ? kFailureMessages[Code] : kUnknownError;
  StrnCpyS(Buffer, FAILURE_MESSAGE_CHARACTERS, Message, FAILURE_MESSAGE_CHARACTERS);
}

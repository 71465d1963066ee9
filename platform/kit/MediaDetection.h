// Media detection of the firmware development kit's network library: whether a network
// adapter has a link, told without waiting.
#pragma once
#include "platform/Uefi.h"

// For the handle of a network interface (the one carrying the IPv4 service binding, or the
// adapter's own handle): the adapter's media state in *MediaState, read once.
//   error result: the state could not be told: EFI_NOT_FOUND when neither the adapter
//   information nor the simple network protocol is on the adapter, the protocol's error when
//   the adapter did not answer, EFI_INVALID_PARAMETER for a NULL argument, EFI_UNSUPPORTED for
//   a Timeout other than 0 (waiting is not supported);
//   EFI_SUCCESS with *MediaState EFI_SUCCESS or EFI_NOT_READY: media present (an adapter that
//   cannot tell counts as present);
//   EFI_SUCCESS with *MediaState EFI_NO_MEDIA: no link.
// The adapter information protocol's media state is preferred; the simple network protocol's
// MediaPresent, refreshed by GetStatus, is the fallback.
EFI_STATUS NetLibDetectMediaWaitTimeout(EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState);

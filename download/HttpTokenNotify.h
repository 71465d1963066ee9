// The done flags of the HTTP tokens and the notify functions of their events.
#pragma once
#include "platform/Uefi.h"

// Cleared by the downloader before each Request or Response call, set by the token's event.
extern volatile BOOLEAN gHttpRequestDone;
extern volatile BOOLEAN gHttpResponseDone;

// Notify functions (EVT_NOTIFY_SIGNAL, TPL_CALLBACK) of the request and response token events.
VOID EFIAPI HttpRequestNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI HttpResponseNotify(EFI_EVENT Event, VOID *Context);

// The notify function of a token whose done flag is its own: Context is the flag
// (volatile BOOLEAN *). The parts of a download, several tokens at once, use it.
VOID EFIAPI HttpTokenDoneNotify(EFI_EVENT Event, VOID *Context);

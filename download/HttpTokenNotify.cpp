/*
 * Each notify function only sets a flag to TRUE, so whoever waits on a flag must clear it before
 * reusing it.
 */
#include "download/HttpTokenNotify.h"

volatile BOOLEAN gHttpRequestDone = FALSE;
volatile BOOLEAN gHttpResponseDone = FALSE;

VOID EFIAPI HttpRequestNotify(EFI_EVENT Event, VOID *Context) { gHttpRequestDone = TRUE; }

VOID EFIAPI HttpResponseNotify(EFI_EVENT Event, VOID *Context) { gHttpResponseDone = TRUE; }

VOID EFIAPI HttpTokenDoneNotify(EFI_EVENT Event, VOID *Context) { *static_cast<volatile BOOLEAN *>(Context) = TRUE; }

// The HTTP instance of one download: a child of the NIC's HTTP service binding, made for the
// download and destroyed after it.
#pragma once
#include "platform/Uefi.h"
#include "platform/uefi/Http.h"
#include "platform/uefi/ServiceBinding.h"

typedef struct {
  EFI_HANDLE NicHandle;
  EFI_HTTP_SERVICE_BINDING_PROTOCOL *ServiceBinding;
  EFI_HANDLE ChildHandle;
  EFI_HTTP_PROTOCOL *Http;  // NULL until obtained
  // A later Response answered EFI_NOT_STARTED: the connection is gone, so the instance is
  // not cancelled or reset any more (it is still destroyed).
  BOOLEAN ConnectionGone;
} HTTP_CHILD;

// Opens the service binding on NicHandle, creates a child and gets its HTTP protocol. On an
// error, failure code 5 and the status of the failing call; what was obtained stays in Child
// for CloseHttpChild.
EFI_STATUS OpenHttpChild(HTTP_CHILD *Child, EFI_HANDLE NicHandle, UINT32 *FailureCode);

// The child's HTTP/1.1 configuration on the interface's own address, with a 5-second time-out.
// Failure code 6 on an error.
EFI_STATUS ConfigureHttpChild(HTTP_CHILD *Child, UINT32 *FailureCode);

// Undoes what OpenHttpChild and ConfigureHttpChild did: cancels ResponseToken and resets the
// instance, destroys the child, closes the service binding. Every step's result is ignored.
VOID CloseHttpChild(HTTP_CHILD *Child, EFI_HTTP_TOKEN *ResponseToken);

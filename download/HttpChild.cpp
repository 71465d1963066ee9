/*
 * Manages the life of one HTTP instance on a network interface. OpenHttpChild must succeed before
 * ConfigureHttpChild, which calls through the protocol it obtained. Neither undoes anything on
 * failure: the handles and pointers in HTTP_CHILD record how far things got, and CloseHttpChild
 * reads them to release what is there. Child must therefore start out zeroed.
 */
#include "download/HttpChild.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/RunState.h"
#include "platform/kit/Protocol.h"

EFI_STATUS OpenHttpChild(HTTP_CHILD *Child, EFI_HANDLE NicHandle, UINT32 *FailureCode) {
  Child->NicHandle = NicHandle;
  EFI_STATUS Status =
      OpenProtocolOf(NicHandle, &Child->ServiceBinding, gAppImageHandle, NULL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_DRIVER_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: No Service Binding Protocol Found via OpenProtocol\n");
    return Status;
  }
  Status = Child->ServiceBinding->CreateChild(Child->ServiceBinding, &Child->ChildHandle);
  if (EFI_ERROR(Status)) {
    // CloseHttpChild destroys any handle that is not NULL, so none may remain from a failed
    // creation.
    Child->ChildHandle = NULL;
    *FailureCode = NETWORK_DRIVER_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: EFI_HTTP_SERVICE_BINDING_PROTOCOL CreateChild Failed\n");
    return Status;
  }
  Status = HandleProtocolOf(Child->ChildHandle, &Child->Http);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_DRIVER_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Failed to Get EFI_HTTP_PROTOCOL_GUID handle (child)\n");
  }
  return Status;
}

EFI_STATUS ConfigureHttpChild(HTTP_CHILD *Child, UINT32 *FailureCode) {
  EFI_HTTPv4_ACCESS_POINT AccessPoint = {};
  AccessPoint.UseDefaultAddress = TRUE;
  EFI_HTTP_CONFIG_DATA Config = {};
  Config.HttpVersion = HttpVersion11;
  Config.TimeOutMillisec = 5000;
  // FALSE selects IPv4Node as the member of the AccessPoint union that applies.
  Config.LocalAddressIsIPv6 = FALSE;
  Config.AccessPoint.IPv4Node = &AccessPoint;
  EFI_STATUS Status = Child->Http->Configure(Child->Http, &Config);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_HTTP_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: HTTP Configure Failed = %d\n", Status);
  }
  return Status;
}

VOID CloseHttpChild(HTTP_CHILD *Child, EFI_HTTP_TOKEN *ResponseToken) {
  // Http is still NULL when opening stopped early, and there is then no instance to cancel or
  // reset.
  if (Child->Http != NULL && !Child->ConnectionGone) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): cleanup: HTTPS Request Cancelled\n");
    Child->Http->Cancel(Child->Http, ResponseToken);
    // Configure with NULL resets the instance; this has to come before DestroyChild, which takes
    // the protocol away.
    Child->Http->Configure(Child->Http, NULL);
  }
  if (Child->ChildHandle != NULL) {
    Child->ServiceBinding->DestroyChild(Child->ServiceBinding, Child->ChildHandle);
  }
  // The service binding is closed last because DestroyChild above is called through it.
  if (Child->NicHandle != NULL) {
    gBS->CloseProtocol(Child->NicHandle, &gEfiHttpServiceBindingProtocolGuid, gAppImageHandle, NULL);
  }
}

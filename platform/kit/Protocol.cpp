/*
 * Settles status and pointer together for the typed lookup templates in the header.
 */
#include "platform/kit/Protocol.h"

EFI_STATUS CheckedInterface(EFI_STATUS Status, VOID **Interface) {
  if (!EFI_ERROR(Status) && *Interface == NULL) {
    Status = EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    *Interface = NULL;
  }
  return Status;
}

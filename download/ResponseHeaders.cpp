#include "download/ResponseHeaders.h"

#include "app/DebugLog.h"
#include "app/FailureCodes.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

namespace {

BOOLEAN IsContentLength(CONST EFI_HTTP_HEADER *Header) {
  return Header->FieldName != NULL && AsciiStriCmp(Header->FieldName, "Content-Length") == 0;
}

}  // namespace

EFI_STATUS ReadResponseHeaders(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Resume, DOWNLOAD_FILE_DATA *Record,
                               UINT32 *FailureCode) {
  if (Message->Headers == NULL) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < Message->HeaderCount; Index++) {
    CONST EFI_HTTP_HEADER *Header = &Message->Headers[Index];
    if (IsContentLength(Header)) {
      if (Resume) {
        UINTN Remaining = 0;
        AsciiStrDecimalToUintnS(Header->FieldValue, NULL, &Remaining);
        DEBUG_LOG(u"DEBUG: Resume download remaining length [%ld]\n", (UINT64)Remaining);
      } else {
        // Through a local: a value too large to parse leaves the record's length as it was.
        UINTN Length = 0;
        EFI_STATUS Status = AsciiStrDecimalToUintnS(Header->FieldValue, NULL, &Length);
        if (EFI_ERROR(Status)) {
          *FailureCode = NETWORK_GENERIC_ERROR;
          DEBUG_LOG(u"ERROR: AsciiStrDecimalToUintnS Failed\n");
          return Status;
        }
        Record->ContentLength = Length;
      }
    }
    DEBUG_LOG(u"DEBUG: FileDownloader(): Response header: %a: %a\n", Header->FieldName, Header->FieldValue);
  }
  return EFI_SUCCESS;
}

VOID FreeResponseHeaders(EFI_HTTP_MESSAGE *Message) {
  if (Message->Headers == NULL) {
    return;
  }
  for (UINTN Index = 0; Index < Message->HeaderCount; Index++) {
    FreePool(Message->Headers[Index].FieldName);
    FreePool(Message->Headers[Index].FieldValue);
  }
  FreePool(Message->Headers);
  Message->Headers = NULL;
  Message->HeaderCount = 0;
}

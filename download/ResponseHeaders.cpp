/*
 * Searches, reads and frees the header list of one HTTP answer. Reading stores the file's length
 * in the record when the answer starts at byte 0; a resume leaves the record untouched. A NULL
 * list counts as empty throughout.
 */
#include "download/ResponseHeaders.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

namespace {

// A header without a name matches nothing; the NULL test must come first because the comparison
// reads the string.
BOOLEAN IsNamed(CONST EFI_HTTP_HEADER *Header, CONST CHAR8 *Name) {
  return Header->FieldName != NULL && AsciiStriCmp(Header->FieldName, Name) == 0;
}

// Without a length there is no buffer to receive the file into, and no telling when it is whole.
EFI_STATUS FailWithoutLength(UINT32 *FailureCode) {
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: No Content-Length in an answer from byte 0\n");
  return EFI_BAD_BUFFER_SIZE;
}

}  // namespace

// The value returned still belongs to Message, so it must be used before FreeResponseHeaders()
// releases it.
CONST CHAR8 *FindResponseHeader(CONST EFI_HTTP_MESSAGE *Message, CONST CHAR8 *Name, UINTN *Count) {
  CONST CHAR8 *Value = NULL;
  *Count = 0;
  for (UINTN Index = 0; Message->Headers != NULL && Index < Message->HeaderCount; Index++) {
    if (IsNamed(&Message->Headers[Index], Name)) {
      Value = *Count == 0 ? Message->Headers[Index].FieldValue : Value;
      (*Count)++;
    }
  }
  return Value;
}

EFI_STATUS ReadResponseHeaders(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Resume, DOWNLOAD_FILE_DATA *Record,
                               UINT32 *FailureCode) {
  BOOLEAN HaveLength = FALSE;
  for (UINTN Index = 0; Message->Headers != NULL && Index < Message->HeaderCount; Index++) {
    CONST EFI_HTTP_HEADER *Header = &Message->Headers[Index];
    if (IsNamed(Header, "Content-Length")) {
      HaveLength = TRUE;
      if (Resume) {
        UINTN Remaining = 0;
        // The parse status is ignored because the number only goes to the log.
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
        // Repeated headers overwrite each other here: 100 followed by 200 leaves 200.
        Record->ContentLength = Length;
      }
    }
    DEBUG_LOG(u"DEBUG: FileDownloader(): Response header: %a: %a\n", Header->FieldName, Header->FieldValue);
  }
  // A resume needs no length, since the record keeps the one it already had.
  return Resume || HaveLength ? EFI_SUCCESS : FailWithoutLength(FailureCode);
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
  // Clearing the pointer makes a second call return at once instead of freeing the same strings
  // twice.
  Message->Headers = NULL;
  Message->HeaderCount = 0;
}

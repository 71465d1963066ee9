/*
 * Keeps download records in a linked list behind a head, ListheadFileData, that stands for no
 * download itself. The head has to exist before a record is looked up or created, since both use
 * it unchecked. Records join at the tail, are found by file name, and leave through the release,
 * which also frees what they own.
 */
#include "download/DownloadRegistry.h"

#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "download/DownloadParts.h"
#include "download/RunningHash.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

DOWNLOAD_FILE_DATA *ListheadFileData = NULL;

EFI_STATUS CreateDownloadRegistry() {
  ListheadFileData = static_cast<DOWNLOAD_FILE_DATA *>(AllocateZeroPool(sizeof(DOWNLOAD_FILE_DATA)));
  TraceAllocate(u"UefiMain() ListheadFileData", ListheadFileData);
  if (ListheadFileData == NULL) {
    DEBUG_LOG(u"DEBUG: UefiMain(): ERROR: DOWNLOAD_FILE_DATA could not allocate pool resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  ListheadFileData->Filename = u"ListHead";
  ListheadFileData->DownloadCompleted = FALSE;
  // Zeroed links are not an empty list: the head must point to itself, or the walk and the
  // insertion would follow NULL.
  InitializeListHead(&ListheadFileData->Link);
  return EFI_SUCCESS;
}

DOWNLOAD_FILE_DATA *FindDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename) {
  DOWNLOAD_FILE_DATA *Incomplete = NULL;
  LIST_ENTRY *Head = &ListheadFileData->Link;
  // The walk begins after the head, so a search for "ListHead" does not return the head.
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsNull(Head, Node); Node = GetNextNode(Head, Node)) {
    DOWNLOAD_FILE_DATA *Record = BASE_CR(Node, DOWNLOAD_FILE_DATA, Link);
    if (StrCmp(Record->Filename, Filename) != 0) {
      continue;
    }
    DEBUG_LOG(u"DEBUG: %s(): Found DOWNLOAD_FILE_DATA already exists [%ls]\n", Owner->Flow, Filename);
    if (Record->DownloadCompleted) {
      DEBUG_LOG(u"DEBUG: %s(): Download for [%ls] already completed \n", Owner->Flow, Filename);
      return Record;
    }
    // The search goes on because a completed record further down wins. Of two incomplete matches
    // followed by a completed one, the third is returned; without it, the second.
    Incomplete = Record;
  }
  return Incomplete;
}

EFI_STATUS CreateDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename,
                                  CONST CHAR16 *DownloadUrl, CONST CHAR8 *Host, UINT32 FileType,
                                  DOWNLOAD_FILE_DATA **Record) {
  if (!Owner->QuietCreation) {
    DEBUG_LOG(u"DEBUG: %s(): Create DOWNLOAD_FILE_DATA for [%ls]\n", Owner->Flow, Filename);
  }
  // Zeroed: nothing downloaded, not completed, no buffer.
  DOWNLOAD_FILE_DATA *Created = static_cast<DOWNLOAD_FILE_DATA *>(AllocateZeroPool(sizeof(DOWNLOAD_FILE_DATA)));
  TraceAllocate(Owner->RecordOwner, Created);
  *Record = Created;
  if (Created == NULL) {
    DEBUG_LOG(u"DEBUG: %s(): ERROR: Could not allocate pool resources\n", Owner->Flow);
    return EFI_OUT_OF_RESOURCES;
  }
  InsertTailList(&ListheadFileData->Link, &Created->Link);
  // These pointers have to stay valid as long as the record is listed, since later look-ups
  // compare against Filename. The release does not free the strings.
  Created->Filename = Filename;
  Created->DownloadUrl = DownloadUrl;
  Created->Host = Host;
  Created->FileType = FileType;
  return EFI_SUCCESS;
}

VOID ReleaseDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, DOWNLOAD_FILE_DATA *Record) {
  // Freeing the head would leave ListheadFileData dangling and cut off the records behind it.
  if (Record == NULL || Record == ListheadFileData) {
    return;
  }
  FreeTraced(Owner->BufferOwner, Record->FileBuffer);
  DropRunningHash(Record, Owner->HashOwner);
  DropDownloadParts(Record, Owner->PartsOwner);
  // The record is unlinked while its links can still be read; freed first, it would leave its
  // neighbours pointing at released memory.
  RemoveEntryList(&Record->Link);
  FreeTraced(Owner->RecordOwner, Record);
}

/*
 * Picks the NIC by walking the whole interface list without stopping at the first match, so each
 * qualifying record replaces the one before it.
 */
#include "download/DownloadInterface.h"

#include "base/DebugLog.h"
#include "base/RunState.h"
#include "net/InterfaceList.h"

namespace {

BOOLEAN Qualifies(CONST IFCONFIG_PRIVATE_DATA2 *Record) {
  // IfCB must be tested first: the wireless test here and the caller's NicHandle both read through
  // it.
  if (!Record->IsConfigured || Record->IfCB == NULL) {
    return FALSE;
  }
  return !(gSelectedBootOption == BOOT_OPTION_RECOVERY_WIRED && Record->IfCB->IsWireless);
}

}  // namespace

EFI_HANDLE ChooseDownloadInterface() {
  EFI_HANDLE NicHandle = NULL;
  if (PrivateIfConfig == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Entry = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Entry);
       Entry = GetNextNode(&PrivateIfConfig->Link, Entry)) {
    CONST IFCONFIG_PRIVATE_DATA2 *Record = IFCONFIG_PRIVATE_FROM_LINK(Entry);
    if (Qualifies(Record)) {
      NicHandle = Record->IfCB->NicHandle;
      DEBUG_LOG(u"DEBUG: FileDownloader(): Got Handle[%x] \n", (UINTN)NicHandle);
    }
  }
  return NicHandle;
}

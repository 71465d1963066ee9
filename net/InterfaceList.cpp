/*
 * Holds the interface list and walks it in two ways. The cleanup unlinks and frees the records,
 * while the reset keeps them and changes only the firmware's policy. Both start behind the head,
 * which has no interface block.
 */
#include "net/InterfaceList.h"

#include "base/DebugLog.h"
#include "base/TracedFree.h"

IFCONFIG_PRIVATE_DATA2 *PrivateIfConfig = NULL;

VOID PrivateIfConfigCleanup(IFCONFIG_PRIVATE_DATA2 *Private) {
  if (Private == NULL) {
    DEBUG_LOG(u"DEBUG: PrivateIfConfigCleanup(): ERROR: Bad paramaters\n");
    return;
  }
  DEBUG_LOG(u"DEBUG: PrivateIfConfigCleanup()\n");
  LIST_ENTRY *Entry = GetFirstNode(&Private->Link);
  while (!IsNull(&Private->Link, Entry)) {
    IFCONFIG_PRIVATE_DATA2 *Temp = IFCONFIG_PRIVATE_FROM_LINK(Entry);
    // RemoveEntryList returns the entry that follows, so the walk has its next step before Temp,
    // which contains the current link, is freed.
    Entry = RemoveEntryList(Entry);
    if (Temp->IfCB != NULL) {
      // IfInfo goes before the block, which holds the pointer to it.
      FreeTraced(u"PrivateIfConfigCleanup() Temp->IfCB->IfInfo", Temp->IfCB->IfInfo);
      FreeTraced(u"PrivateIfConfigCleanup() Temp->IfCB", Temp->IfCB);
    }
    FreeTraced(u"PrivateIfConfigCleanup() Temp", Temp);
  }
  FreeTraced(u"PrivateIfConfigCleanup() Private", Private);
}

VOID PrivateIfConfigResetAll() {
  DEBUG_LOG(u"DEBUG: PrivateIfConfigResetAll()\n");
  if (PrivateIfConfig == NULL) {
    return;
  }
  for (LIST_ENTRY *Entry = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Entry);
       Entry = GetNextNode(&PrivateIfConfig->Link, Entry)) {
    IFCONFIG_INTERFACE_BLOCK *IfCb = IFCONFIG_PRIVATE_FROM_LINK(Entry)->IfCB;
    if (IfCb == NULL || IfCb->Ip4Config2 == NULL) {
      continue;
    }
    EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
    EFI_STATUS Status = IfCb->Ip4Config2->SetData(IfCb->Ip4Config2, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
    // A refusal is only logged, so the interfaces after this one are still reset.
    if (EFI_ERROR(Status)) {
      DEBUG_LOG(u"DEBUG: PrivateIfConfigResetAll(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed [%d]\n", Status);
    }
  }
}

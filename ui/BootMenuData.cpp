/*
 * Filters a fixed table of entries by the machine's flags into three parallel arrays, in which one
 * index stands for the same entry. The table is walked once to count and once to fill, so the
 * flags must not change in between or the second walk would not fit the arrays. The caller frees
 * the arrays whether or not building them succeeded, which works because all three pointers are
 * set before the result is tested.
 */
#include "base/DebugLog.h"
#include "base/MachineMode.h"
#include "platform/kit/Memory.h"
#include "ui/BootMenu.h"
#include "ui/StringPackages.h"
#include "base/TracedFree.h"

namespace {

// Holds the address of a flag and not its value, so the constant table sees what the flag is when
// the menu is built.
struct MENU_ENTRY {
  const BOOLEAN *Condition;  // NULL: always offered
  UINT16 LabelId;
  UINT16 HelpId;
  UINT32 Option;
};

// Menu order; an entry whose flag is FALSE is left out.
constexpr MENU_ENTRY kMenuEntries[] = {
    {&MvxDeployWiFiMachineMode, STR_ENTRY_RECOVERY_WIRELESS, STR_HELP_CUSTOMER_KEY, BOOT_OPTION_RECOVERY_WIRELESS},
    {NULL, STR_ENTRY_RECOVERY_ETHERNET, STR_HELP_CUSTOMER_KEY, BOOT_OPTION_RECOVERY_WIRED},
    {&MvxVDIMachineMode, STR_ENTRY_VDI, STR_HELP_VDI, BOOT_OPTION_VDI},
    {&gPriorBootDetected, STR_ENTRY_FIELD_SERVICE, STR_HELP_FIELD_SERVICE, BOOT_OPTION_FIELD_SERVICE},
    {&MvxFwUpdateMode, STR_ENTRY_FIRMWARE_UPDATE, STR_HELP_FIRMWARE_UPDATE, BOOT_OPTION_FIRMWARE_UPDATE},
    {NULL, STR_ENTRY_LICENSE, STR_HELP_LICENSE, BOOT_OPTION_LICENSE},
    {NULL, STR_ENTRY_NOTICES, STR_HELP_LICENSE, BOOT_OPTION_NOTICES},
};

BOOLEAN Offered(const MENU_ENTRY &Entry) { return Entry.Condition == NULL || *Entry.Condition; }

}  // namespace

EFI_STATUS InitializeBootMenuData(BOOT_MENU_DATA *BootMenuData) {
  BootMenuData->TitleId = STR_MENU_TITLE;
  BootMenuData->FooterIds[0] = STR_MENU_VERSION;
  BootMenuData->FooterIds[1] = STR_MENU_KEYS;
  // The first drawing shows this text before a selection stores its own help. It matches, since
  // one of the two recovery entries comes first and both have this help.
  BootMenuData->FooterIds[2] = STR_HELP_CUSTOMER_KEY;
  BootMenuData->EntryCount = 0;
  for (const MENU_ENTRY &Entry : kMenuEntries) {
    BootMenuData->EntryCount += Offered(Entry) ? 1 : 0;
  }

  // Between 3 and 7: three entries have no condition. The key loop relies on this when it
  // subtracts 1.
  UINTN Count = BootMenuData->EntryCount;
  BootMenuData->PtrTokens = static_cast<UINT16 *>(AllocateZeroPool(Count * sizeof(UINT16)));
  TraceAllocate(u"InitializeBootMenuData() BootMenuData->PtrTokens", BootMenuData->PtrTokens);
  BootMenuData->PtrHelpTokens = static_cast<UINT16 *>(AllocateZeroPool(Count * sizeof(UINT16)));
  TraceAllocate(u"InitializeBootMenuData() BootMenuData->PtrHelpTokens", BootMenuData->PtrHelpTokens);
  BootMenuData->PtrBootOptions = static_cast<UINT32 *>(AllocateZeroPool(Count * sizeof(UINT32)));
  TraceAllocate(u"InitializeBootMenuData() BootMenuData->PtrBootOptions", BootMenuData->PtrBootOptions);
  if (BootMenuData->PtrTokens == NULL || BootMenuData->PtrHelpTokens == NULL || BootMenuData->PtrBootOptions == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Index = 0;
  for (const MENU_ENTRY &Entry : kMenuEntries) {
    if (Offered(Entry)) {
      BootMenuData->PtrTokens[Index] = Entry.LabelId;
      BootMenuData->PtrHelpTokens[Index] = Entry.HelpId;
      BootMenuData->PtrBootOptions[Index] = Entry.Option;
      Index++;
    }
  }
  return EFI_SUCCESS;
}

VOID FreeBootMenuData(BOOT_MENU_DATA *BootMenuData) {
  FreeTraced(u"BootMenuEntry() BootMenuData.PtrTokens", BootMenuData->PtrTokens);
  FreeTraced(u"BootMenuEntry() BootMenuData.PtrHelpTokens", BootMenuData->PtrHelpTokens);
  FreeTraced(u"BootMenuEntry() BootMenuData.PtrBootOptions", BootMenuData->PtrBootOptions);
  // Cleared so that the structure keeps no pointers to freed memory.
  BootMenuData->PtrTokens = NULL;
  BootMenuData->PtrHelpTokens = NULL;
  BootMenuData->PtrBootOptions = NULL;
}

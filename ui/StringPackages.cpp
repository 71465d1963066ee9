#include "ui/StringPackages.h"

#include "base/RunState.h"
#include "ui/StringPackageBlock.h"

EFI_HII_HANDLE gHiiHandle = NULL;
const EFI_GUID gAppPackageListGuid = {0xc86f63b9, 0xdb7b, 0x431d, {0xb0, 0xc9, 0xaf, 0x57, 0xb5, 0xf9, 0x90, 0xe9}};

VOID RegisterStringPackages() {
  // The database refuses a second list of the same GUID and driver handle, so one that is
  // still registered goes first.
  RemoveStringPackages();
  gHiiHandle = HiiAddPackages(&gAppPackageListGuid, gAppImageHandle, gStringPackageBlock, NULL);
}

VOID RemoveStringPackages() {
  HiiRemovePackages(gHiiHandle);
  gHiiHandle = NULL;
}

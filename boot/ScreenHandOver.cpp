/*
 * Cleans up console and interface list, clearing PrivateIfConfig so the old list is not used
 * again.
 */
#include "boot/ScreenHandOver.h"

#include "net/InterfaceList.h"
#include "ui/ConsoleMode.h"
#include "ui/Dialog.h"

VOID HandOverScreen() {
  RestoreTextMode();
  PrivateIfConfigCleanup(PrivateIfConfig);
  PrivateIfConfig = NULL;
  CleanUpDialogSmall();
}

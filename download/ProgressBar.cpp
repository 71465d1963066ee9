/*
 * Keeps one pool string of cells that is allocated once, emptied by each init and filled from the
 * left, terminated so that it prints as text.
 */
#include "download/ProgressBar.h"

#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "platform/kit/Memory.h"

CHAR16 *ProgressBar = NULL;

VOID ProgressBarInit() {
  if (ProgressBar == NULL) {
    ProgressBar = (CHAR16 *)AllocateZeroPool((PROGRESS_BAR_CELLS + 1) * sizeof(CHAR16));
    if (ProgressBar == NULL) {
      DEBUG_LOG(u"DEBUG: ProgressBarInit(): AllocateZeroPool failed\n");
      return;
    }
    TraceAllocate(u"ProgressBarInit() ProgressBar", ProgressBar);
  }
  for (UINTN Cell = 0; Cell < PROGRESS_BAR_CELLS; Cell++) {
    ProgressBar[Cell] = PROGRESS_BAR_EMPTY_CELL;
  }
  ProgressBar[PROGRESS_BAR_CELLS] = 0;
}

VOID ProgressBarFill(UINTN Percent) {
  if (ProgressBar == NULL) {
    return;
  }
  // Two percent to a cell: 50 fills cells 0 to 25, while 100 gives 50, which is clamped to 49 so
  // that the terminator survives.
  UINTN LastCell = Percent / 2;
  if (LastCell >= PROGRESS_BAR_CELLS) {
    LastCell = PROGRESS_BAR_CELLS - 1;
  }
  for (UINTN Cell = 0; Cell <= LastCell; Cell++) {
    ProgressBar[Cell] = PROGRESS_BAR_FULL_CELL;
  }
}

VOID CleanUpProgressBar() {
  if (ProgressBar == NULL) {
    return;
  }
  FreeTraced(u"CleanUpProgressBar() ProgressBar", ProgressBar);
  // NULL lets a later init allocate again.
  ProgressBar = NULL;
}

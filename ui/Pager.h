// The document pager: a document shown one prepared page per screen, forward only.
#pragma once
#include "platform/Uefi.h"

// Shows Pages[0] to Pages[PageCount - 1], each after a cleared screen, in the current attribute.
// "Y" or "y" goes on to the next page, any other key returns; after the last page any key returns.
// Every call starts at the first page.
VOID ShowPagedDocument(CONST CHAR16 *CONST *Pages, UINTN PageCount);

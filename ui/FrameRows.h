// The rows of a box drawn with line characters, shared by the menu and the dialog.
#pragma once
#include "platform/Uefi.h"

// A border or separator Width columns wide from Column on: Left, Width - 2 times Fill, Right,
// one character at a time.
VOID DrawBorderRow(UINTN Column, UINTN Row, UINTN Width, CHAR16 Left, CHAR16 Fill, CHAR16 Right);

// An inner row: Side at both edges and Blank (Width - 2 blanks, or NULL to leave the inside as
// it is) between them.
VOID DrawInnerRow(UINTN Column, UINTN Row, UINTN Width, CHAR16 Side, CONST CHAR16 *Blank);

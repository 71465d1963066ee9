// What a flow does before it starts an image that takes the screen over.
#pragma once
#include "platform/Uefi.h"

// The start-up text mode, no interface list (the next network use discovers them again),
// no dialog.
VOID HandOverScreen();

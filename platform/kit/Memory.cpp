#include "platform/kit/Memory.h"

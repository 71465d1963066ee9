#include "platform/kit/String.h"

#include "platform/kit/List.h"

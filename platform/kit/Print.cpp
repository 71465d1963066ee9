#include "platform/kit/Print.h"

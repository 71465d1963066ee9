/* The C library of the firmware image (platform/crt): the old name of string.h. */
#include <string.h>

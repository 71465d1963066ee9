/* The C library of the firmware image (platform/crt). libcrypto compares without case
   through its own functions; this header is included for them only. */
#ifndef CLOUD_CRT_STRINGS_H
#define CLOUD_CRT_STRINGS_H
#include <string.h>
#endif

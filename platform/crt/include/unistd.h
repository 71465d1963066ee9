/* The C library of the firmware image (platform/crt). There are no processes or files;
   libcrypto includes this header for types only. */
#ifndef CLOUD_CRT_UNISTD_H
#define CLOUD_CRT_UNISTD_H
#include <sys/types.h>
#endif

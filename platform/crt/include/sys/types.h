/* The C library of the firmware image (platform/crt). */
#ifndef CLOUD_CRT_SYS_TYPES_H
#define CLOUD_CRT_SYS_TYPES_H
#include <stddef.h>

typedef long long ssize_t;
typedef long long off_t;
typedef int pid_t;

#endif

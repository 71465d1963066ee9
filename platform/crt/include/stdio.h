/* The C library of the firmware image (platform/crt). libcrypto is built without stdio; it
   still names FILE in declarations and reads a few numbers with sscanf. */
#ifndef CLOUD_CRT_STDIO_H
#define CLOUD_CRT_STDIO_H
#include <stdarg.h>
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

typedef struct CloudCrtFile FILE;
#define EOF (-1)

/* Converts nothing: always EOF. */
int sscanf(const char *Text, const char *Format, ...);

#ifdef __cplusplus
}
#endif

#endif

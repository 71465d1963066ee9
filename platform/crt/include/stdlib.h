/* The C library of the firmware image (platform/crt): what libcrypto calls. */
#ifndef CLOUD_CRT_STDLIB_H
#define CLOUD_CRT_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

/* Pool memory with a size header (Malloc.cpp). */
void *malloc(size_t Size);
void *realloc(void *Buffer, size_t Size);
void free(void *Buffer);

int atoi(const char *Text);
long strtol(const char *Text, char **End, int Base);
unsigned long strtoul(const char *Text, char **End, int Base);
void qsort(void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *));
/* Stops the machine where it is (libcrypto's fatal internal errors). */
void abort(void) __attribute__((noreturn));
/* There is no environment: always NULL. */
char *getenv(const char *Name);

#ifdef __cplusplus
}
#endif

#endif

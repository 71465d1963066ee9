/* The C library of the firmware image (platform/crt): what libcrypto calls. */
#ifndef CLOUD_CRT_STRING_H
#define CLOUD_CRT_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

/* The regions must not overlap; memmove is for those that may. The spelling __restrict is used
   because C++ has no restrict keyword. */
void *memcpy(void *__restrict Destination, const void *__restrict Source, size_t Length);
void *memmove(void *Destination, const void *Source, size_t Length);
void *memset(void *Buffer, int Value, size_t Length);
/* The sign of the result comes from the first differing bytes, taken as unsigned. */
int memcmp(const void *First, const void *Second, size_t Length);
void *memchr(const void *Buffer, int Value, size_t Length);

size_t strlen(const char *Text);
int strcmp(const char *First, const char *Second);
int strncmp(const char *First, const char *Second, size_t Length);
char *strchr(const char *Text, int Character);
char *strrchr(const char *Text, int Character);
char *strstr(const char *Text, const char *Part);
char *strcpy(char *__restrict Destination, const char *__restrict Source);
/* Leaves Destination without a terminator when Source has Length characters or more. */
char *strncpy(char *__restrict Destination, const char *__restrict Source, size_t Length);
size_t strspn(const char *Text, const char *Accept);
size_t strcspn(const char *Text, const char *Reject);
/* NULL when no character of Accept occurs in Text. */
char *strpbrk(const char *Text, const char *Accept);
/* There are no system errors to describe: always "". */
char *strerror(int Error);

#ifdef __cplusplus
}
#endif

#endif

// What the C library has and the firmware image does without: no environment, no calendar
// conversion, no formatted input, no system error texts (libcrypto takes each answer as
// "not available"), and no process to abort (the machine stops where it is).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int errno;

char *getenv(const char *Name) {
  (void)Name;
  return 0;
}

struct tm *gmtime(const time_t *Time) {
  (void)Time;
  return 0;
}

int sscanf(const char *Text, const char *Format, ...) {
  (void)Text;
  (void)Format;
  return EOF;
}

char *strerror(int Error) {
  (void)Error;
  return (char *)"";
}

void abort(void) { __builtin_trap(); }

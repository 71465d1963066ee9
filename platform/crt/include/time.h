/* The C library of the firmware image (platform/crt): the firmware clock. */
#ifndef CLOUD_CRT_TIME_H
#define CLOUD_CRT_TIME_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

typedef long long time_t;

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

/* Seconds since 1970 from the firmware's GetTime, or -1. */
time_t time(time_t *Result);
/* Unsupported: always NULL (libcrypto then reports the time as unavailable). */
struct tm *gmtime(const time_t *Time);

#ifdef __cplusplus
}
#endif

#endif

/* The C library of the firmware image (platform/crt). */
#ifndef CLOUD_CRT_SYS_TIME_H
#define CLOUD_CRT_SYS_TIME_H
#include <time.h>
#ifdef __cplusplus
extern "C" {
#endif

struct timeval {
  time_t tv_sec;
  long tv_usec;
};

/* The firmware clock to the second; Zone is ignored. 0, or -1 when the clock fails. */
int gettimeofday(struct timeval *Time, void *Zone);

#ifdef __cplusplus
}
#endif

#endif

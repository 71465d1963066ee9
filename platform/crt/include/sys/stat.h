/* The C library of the firmware image (platform/crt). There are no files: nothing here is
   defined, and the file store that names it is never linked. */
#ifndef CLOUD_CRT_SYS_STAT_H
#define CLOUD_CRT_SYS_STAT_H
#include <sys/types.h>
#ifdef __cplusplus
extern "C" {
#endif

struct stat {
  unsigned int st_mode;
  off_t st_size;
};
#define S_IFMT 0170000
#define S_IFDIR 0040000
#define S_ISDIR(Mode) (((Mode)&S_IFMT) == S_IFDIR)

int stat(const char *Path, struct stat *Status);

#ifdef __cplusplus
}
#endif

#endif

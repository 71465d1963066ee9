/* The C library of the firmware image (platform/crt): errno and the codes libcrypto names. */
#ifndef CLOUD_CRT_ERRNO_H
#define CLOUD_CRT_ERRNO_H
#ifdef __cplusplus
extern "C" {
#endif

extern int errno;

#define ENOENT 2
#define EINTR 4
#define EIO 5
#define EBADF 9
#define EAGAIN 11
#define ENOMEM 12
#define EINVAL 22
#define ERANGE 34
#define ENOSYS 38
#define EWOULDBLOCK EAGAIN
#define ETIMEDOUT 110
#define EALREADY 114
#define EINPROGRESS 115

#ifdef __cplusplus
}
#endif

#endif

/* The C library of the firmware image (platform/crt). libcrypto is built with NDEBUG. */
#ifndef CLOUD_CRT_ASSERT_H
#define CLOUD_CRT_ASSERT_H
#ifdef NDEBUG
#define assert(Condition) ((void)0)
#else
#define assert(Condition) ((Condition) ? (void)0 : __builtin_trap())
#endif
#endif

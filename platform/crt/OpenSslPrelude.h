/* Included before every source file of libcrypto in the firmware image: the integer types
   that OpenSSL's UEFI mode takes from the firmware's headers (the same types as
   platform/uefi/Types.h, which is C++). */
#ifndef CLOUD_OPENSSL_PRELUDE_H
#define CLOUD_OPENSSL_PRELUDE_H

typedef signed char INT8;
typedef unsigned char UINT8;
typedef short INT16;
typedef unsigned short UINT16;
typedef int INT32;
typedef unsigned int UINT32;
typedef long long INT64;
typedef unsigned long long UINT64;
typedef INT64 INTN;
typedef UINT64 UINTN;
#define MAX_INTN ((INTN)0x7FFFFFFFFFFFFFFFLL)
/* OpenSSL's UEFI mode includes no stdint.h, whose SIZE_MAX libcrypto still uses. */
#define SIZE_MAX __SIZE_MAX__

#endif

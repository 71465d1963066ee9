/* The integer types of the UEFI Specification 2.10 (section 2.3.1), written in C so that the
   firmware image's libcrypto takes the same ones (platform/crt/OpenSslPrelude.h). No type is
   defined through `long`: the image's data model is LLP64, the host build's LP64. */
#ifndef CLOUD_UEFI_INTEGER_TYPES_H
#define CLOUD_UEFI_INTEGER_TYPES_H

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

#endif

/* Included before every source file of libcrypto in the firmware image: the integer types
   that OpenSSL's UEFI mode takes from the firmware's headers, the application's own. */
#ifndef CLOUD_OPENSSL_PRELUDE_H
#define CLOUD_OPENSSL_PRELUDE_H

#include "../uefi/IntegerTypes.h"

#define MAX_INTN ((INTN)0x7FFFFFFFFFFFFFFFLL)
/* OpenSSL's UEFI mode includes no stdint.h, whose SIZE_MAX libcrypto still uses. */
#define SIZE_MAX __SIZE_MAX__

#endif

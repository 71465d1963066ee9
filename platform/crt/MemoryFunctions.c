// The memory functions that the compiler emits calls to in the firmware image, and that
// libcrypto calls. Built with -fno-builtin so that these loops are not turned back into
// calls to themselves.
#include <string.h>

void *memcpy(void *restrict Destination, const void *restrict Source, size_t Length) {
  unsigned char *To = Destination;
  const unsigned char *From = Source;
  while (Length-- > 0) {
    *To++ = *From++;
  }
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  unsigned char *To = Destination;
  const unsigned char *From = Source;
  if (To < From) {
    while (Length-- > 0) {
      *To++ = *From++;
    }
  } else {
    while (Length-- > 0) {
      To[Length] = From[Length];
    }
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  unsigned char *To = Buffer;
  while (Length-- > 0) {
    *To++ = (unsigned char)Value;
  }
  return Buffer;
}

int memcmp(const void *First, const void *Second, size_t Length) {
  const unsigned char *A = First;
  const unsigned char *B = Second;
  for (; Length > 0; Length--, A++, B++) {
    if (*A != *B) {
      return *A - *B;
    }
  }
  return 0;
}

void *memchr(const void *Buffer, int Value, size_t Length) {
  const unsigned char *At = Buffer;
  for (; Length > 0; Length--, At++) {
    if (*At == (unsigned char)Value) {
      return (void *)At;
    }
  }
  return 0;
}

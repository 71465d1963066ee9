// The string functions of the firmware image that libcrypto calls.
#include <string.h>

size_t strlen(const char *Text) {
  size_t Length = 0;
  while (Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

int strncmp(const char *First, const char *Second, size_t Length) {
  for (; Length > 0; Length--, First++, Second++) {
    // Bytes are compared unsigned, so 0xE9 against 'z' gives 233 - 122 = 111 whether or not char
    // is signed. Testing one string for '\0' is enough, since a mismatch has already ended the
    // loop.
    if (*First != *Second || *First == '\0') {
      return (unsigned char)*First - (unsigned char)*Second;
    }
  }
  return 0;
}

// The largest size_t serves as no limit, so the terminator or a difference ends the comparison.
int strcmp(const char *First, const char *Second) { return strncmp(First, Second, (size_t)-1); }

char *strchr(const char *Text, int Character) {
  for (;; Text++) {
    // Tested before the end of the string, so that searching for '\0' finds the terminator.
    if (*Text == (char)Character) {
      return (char *)Text;
    }
    if (*Text == '\0') {
      return 0;
    }
  }
}

char *strrchr(const char *Text, int Character) {
  const char *Last = 0;
  for (;; Text++) {
    if (*Text == (char)Character) {
      Last = Text;
    }
    if (*Text == '\0') {
      return (char *)Last;
    }
  }
}

char *strstr(const char *Text, const char *Part) {
  size_t PartLength = strlen(Part);
  // An empty Part matches at once, even when Text is empty too.
  for (; *Text != '\0' || PartLength == 0; Text++) {
    if (strncmp(Text, Part, PartLength) == 0) {
      return (char *)Text;
    }
  }
  return 0;
}

char *strncpy(char *restrict Destination, const char *restrict Source, size_t Length) {
  size_t At = 0;
  for (; At < Length && Source[At] != '\0'; At++) {
    Destination[At] = Source[At];
  }
  // Fills the rest with zeros: "ab" with Length 5 becomes 'a', 'b' and three zeros.
  for (; At < Length; At++) {
    Destination[At] = '\0';
  }
  return Destination;
}

char *strcpy(char *restrict Destination, const char *restrict Source) {
  return memcpy(Destination, Source, strlen(Source) + 1);
}

// The length of the start of Text made of characters in (Accept TRUE) or not in Set.
static size_t SpanOf(const char *Text, const char *Set, int Accept) {
  size_t Length = 0;
  // The terminator is tested first because strchr would find '\0' in any Set. Accept is compared
  // with a truth value, so it must be exactly 0 or 1.
  while (Text[Length] != '\0' && (strchr(Set, Text[Length]) != 0) == Accept) {
    Length++;
  }
  return Length;
}

size_t strspn(const char *Text, const char *Accept) { return SpanOf(Text, Accept, 1); }

size_t strcspn(const char *Text, const char *Reject) { return SpanOf(Text, Reject, 0); }

char *strpbrk(const char *Text, const char *Accept) {
  Text += strcspn(Text, Accept);
  return *Text != '\0' ? (char *)Text : 0;
}

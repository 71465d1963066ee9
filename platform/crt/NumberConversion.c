// strtol, strtoul and atoi of the firmware image, in the "C" locale.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

static int DigitValue(char Character) {
  if (isdigit(Character)) {
    return Character - '0';
  }
  if (isalpha(Character)) {
    return tolower(Character) - 'a' + 10;
  }
  return 36;
}

// The magnitude of the number at Text, saturated at Limit (errno ERANGE); End is set
// to the first character after it, or to Text when there are no digits.
static unsigned long ConvertMagnitude(const char *Text, char **End, int Base, unsigned long Limit, int *Negative) {
  const char *At = Text;
  *Negative = 0;
  if (Base < 0 || Base == 1 || Base > 36) {
    errno = EINVAL;
    if (End != 0) {
      *End = (char *)Text;
    }
    return 0;
  }
  while (isspace(*At)) {
    At++;
  }
  *Negative = *At == '-';
  if (*At == '-' || *At == '+') {
    At++;
  }
  if ((Base == 0 || Base == 16) && At[0] == '0' && tolower(At[1]) == 'x' && DigitValue(At[2]) < 16) {
    At += 2;
    Base = 16;
  } else if (Base == 0) {
    Base = At[0] == '0' ? 8 : 10;
  }
  unsigned long Value = 0;
  int Overflow = 0;
  const char *Digits = At;
  for (; DigitValue(*At) < Base; At++) {
    unsigned long Digit = (unsigned long)DigitValue(*At);
    if (Value > (Limit - Digit) / (unsigned long)Base) {
      Overflow = 1;
    } else {
      Value = Value * (unsigned long)Base + Digit;
    }
  }
  if (End != 0) {
    *End = (char *)(At == Digits ? Text : At);
  }
  if (Overflow) {
    errno = ERANGE;
    return Limit;
  }
  return Value;
}

long strtol(const char *Text, char **End, int Base) {
  int Negative;
  // The limit leaves room for LONG_MIN.
  unsigned long Magnitude = ConvertMagnitude(Text, End, Base, (unsigned long)LONG_MAX + 1, &Negative);
  if (Negative) {
    return Magnitude > (unsigned long)LONG_MAX ? LONG_MIN : -(long)Magnitude;
  }
  if (Magnitude > (unsigned long)LONG_MAX) {
    errno = ERANGE;
    return LONG_MAX;
  }
  return (long)Magnitude;
}

unsigned long strtoul(const char *Text, char **End, int Base) {
  int Negative;
  unsigned long Magnitude = ConvertMagnitude(Text, End, Base, ULONG_MAX, &Negative);
  return Negative ? -Magnitude : Magnitude;
}

int atoi(const char *Text) { return (int)strtol(Text, 0, 10); }

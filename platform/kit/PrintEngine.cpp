/*
 * Formats text of either character width into a buffer of either width, without allocating.
 * FormatText walks the format, copying plain characters and handing each '%' to PutConversion,
 * which parses the fields, takes the arguments and calls the number or string writer. Output goes
 * through one PRINT_SINK, whose Count never passes Capacity, so the writers can stop early when it
 * is full and the terminator still has its place. The format position and the argument list are
 * shared by pointer, so each conversion continues where the last one ended.
 */
#include "platform/kit/PrintEngine.h"

#include "platform/kit/String.h"

namespace {

#define FLAG_LEFT 0x01
#define FLAG_SIGN 0x02
#define FLAG_BLANK 0x04
#define FLAG_ZERO 0x08
#define FLAG_COMMA 0x10
#define FLAG_LONG 0x20

// A buffer larger than this is treated as this large, so that sums of field sizes cannot wrap.
#define LARGEST_CAPACITY (MAX_UINTN / 4)

UINTN Clamp(UINTN Value, UINTN Limit) { return Value < Limit ? Value : Limit; }

// Text of either width, read one code unit at a time.
struct TEXT {
  const VOID *Chars;
  UINTN CharSize;
};

CHAR16 TextAt(const TEXT *Text, UINTN Index) {
  if (Text->CharSize == sizeof(CHAR16)) {
    return static_cast<const CHAR16 *>(Text->Chars)[Index];
  }
  // The step through UINT8 prevents sign extension where CHAR8 is signed: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  return static_cast<UINT8>(static_cast<const CHAR8 *>(Text->Chars)[Index]);
}

// Capacity characters, then room for the terminator.
struct PRINT_SINK {
  VOID *Buffer;
  UINTN CharSize;
  UINTN Capacity;
  UINTN Count;
};

BOOLEAN IsFull(const PRINT_SINK *Sink) { return Sink->Count >= Sink->Capacity; }

// Does no bounds check: PutChar tests IsFull first, and FormatText may store at Index equal to
// Capacity, the terminator's place.
VOID StoreChar(PRINT_SINK *Sink, UINTN Index, CHAR16 Char) {
  if (Sink->CharSize == sizeof(CHAR16)) {
    static_cast<CHAR16 *>(Sink->Buffer)[Index] = Char;
  } else {
    static_cast<CHAR8 *>(Sink->Buffer)[Index] = static_cast<CHAR8>(Char & 0xFF);
  }
}

VOID PutChar(PRINT_SINK *Sink, CHAR16 Char) {
  // A character whose low byte is 0 would end an ASCII text early: it is left out.
  if (Sink->CharSize == sizeof(CHAR8) && (Char & 0xFF) == 0) {
    return;
  }
  if (!IsFull(Sink)) {
    StoreChar(Sink, Sink->Count++, Char);
  }
}

VOID PutRepeated(PRINT_SINK *Sink, CHAR16 Char, UINTN Count) {
  for (; Count > 0 && !IsFull(Sink); Count--) {
    PutChar(Sink, Char);
  }
}

// HasPrecision tells an explicit precision of 0 from none at all: "%.0s" prints nothing, "%s" the
// whole string.
struct FIELD {
  UINT32 Flags;
  UINTN Width;
  BOOLEAN HasPrecision;
  UINTN Precision;
};

// Digits of the format, saturating at LARGEST_CAPACITY.
UINTN ParseCount(const TEXT *Format, UINTN *Index) {
  UINTN Value = 0;
  for (CHAR16 Char = TextAt(Format, *Index); Char >= u'0' && Char <= u'9'; Char = TextAt(Format, ++*Index)) {
    // The test comes before the multiplication, so a long run of digits cannot wrap. Index is left
    // at the first character that is not a digit.
    Value = Value > LARGEST_CAPACITY / 10 ? LARGEST_CAPACITY : Value * 10 + (Char - u'0');
  }
  return Value;
}

VOID PutNumber(PRINT_SINK *Sink, const FIELD *Field, UINT64 Magnitude, CHAR16 Sign, UINT32 Radix, BOOLEAN Upper) {
  const CHAR8 *DigitSet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  BOOLEAN Grouped = (Field->Flags & FLAG_COMMA) != 0 && Radix == 10;
  CHAR8 Reversed[32];  // 20 digits and 6 separators at most
  UINTN Length = 0;
  UINTN Digits = 0;
  // Digits come out lowest first and are written backwards later. The body runs at least once, so
  // 0 still gives one digit.
  do {
    // A separator goes in only when another digit follows: 1234567 is stored as "765,432,1" and
    // 123 gets no comma.
    if (Grouped && Digits > 0 && Digits % 3 == 0) {
      Reversed[Length++] = ',';
    }
    Reversed[Length++] = DigitSet[Magnitude % Radix];
    Digits++;
    Magnitude /= Radix;
  } while (Magnitude != 0);

  // Precision is compared with Digits, not Length, so separators do not count as digits. For 42
  // with "%8.5d", Zeros is 3, Body 5 and Pad 3, giving three blanks and "00042".
  UINTN Zeros = Field->HasPrecision && Field->Precision > Digits ? Field->Precision - Digits : 0;
  UINTN Body = (Sign != 0 ? 1 : 0) + Zeros + Length;
  UINTN Pad = Field->Width > Body ? Field->Width - Body : 0;
  BOOLEAN Left = (Field->Flags & FLAG_LEFT) != 0;
  BOOLEAN ZeroPad = (Field->Flags & FLAG_ZERO) != 0 && !Left && !Field->HasPrecision;

  if (!Left && !ZeroPad) {
    PutRepeated(Sink, u' ', Pad);
  }
  // The sign stands after blank padding but before zero padding: -42 with "%06d" has Body 3 and
  // Pad 3 and prints as "-00042".
  if (Sign != 0) {
    PutChar(Sink, Sign);
  }
  if (ZeroPad) {
    PutRepeated(Sink, u'0', Pad);
  }
  PutRepeated(Sink, u'0', Zeros);
  while (Length > 0 && !IsFull(Sink)) {
    PutChar(Sink, static_cast<CHAR16>(Reversed[--Length]));
  }
  if (Left) {
    PutRepeated(Sink, u' ', Pad);
  }
}

// A string, cut at the precision and padded to the width. The string is read no further
// than what is written, or than the width when it is padded.
VOID PutString(PRINT_SINK *Sink, const FIELD *Field, const TEXT *String) {
  UINTN Limit = Field->HasPrecision ? Field->Precision : MAX_UINTN;
  UINTN Measured = 0;
  // Measuring stops at the smaller of width and precision, since a longer string needs no padding.
  // "abc" with "%5.2s" measures 2, so Pad is 3 and "ab" follows three blanks. With width 0 nothing
  // is read here.
  UINTN MeasureLimit = Clamp(Field->Width, Limit);
  while (Measured < MeasureLimit && TextAt(String, Measured) != 0) {
    Measured++;
  }
  UINTN Pad = Field->Width > Measured ? Field->Width - Measured : 0;
  BOOLEAN Left = (Field->Flags & FLAG_LEFT) != 0;

  if (!Left) {
    PutRepeated(Sink, u' ', Pad);
  }
  for (UINTN Index = 0; Index < Limit && !IsFull(Sink); Index++) {
    CHAR16 Char = TextAt(String, Index);
    if (Char == 0) {
      break;
    }
    PutChar(Sink, Char);
  }
  if (Left) {
    PutRepeated(Sink, u' ', Pad);
  }
}

VOID PutStringArgument(PRINT_SINK *Sink, const FIELD *Field, const VOID *Chars, UINTN CharSize) {
  TEXT String = {Chars, CharSize};
  if (Chars == NULL) {
    // The substitute is CHAR8 text whatever width was asked for, so CharSize has to change with
    // it. Width and precision still apply to it.
    String = {"<null string>", sizeof(CHAR8)};
  }
  PutString(Sink, Field, &String);
}

VOID PutSigned(PRINT_SINK *Sink, const FIELD *Field, INT64 Value) {
  CHAR16 Sign = 0;
  if (Value < 0) {
    Sign = u'-';
  } else if ((Field->Flags & FLAG_SIGN) != 0) {
    Sign = u'+';
  } else if ((Field->Flags & FLAG_BLANK) != 0) {
    Sign = u' ';
  }
  // Negating as unsigned also covers the lowest INT64, which has no positive counterpart: its
  // magnitude comes out as 9223372036854775808.
  UINT64 Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
  PutNumber(Sink, Field, Magnitude, Sign, 10, FALSE);
}

UINT64 UnsignedArgument(const FIELD *Field, VA_LIST *Args) {
  if ((Field->Flags & FLAG_LONG) != 0) {
    return VA_ARG(*Args, UINT64);
  }
  return VA_ARG(*Args, UINT32);
}

// One conversion, Format at the character after its '%'. Returns FALSE when the format
// ends inside the conversion.
BOOLEAN PutConversion(PRINT_SINK *Sink, const TEXT *Format, UINTN *Index, VA_LIST *Args) {
  FIELD Field = {};
  for (;; ++*Index) {
    CHAR16 Char = TextAt(Format, *Index);
    UINT32 Flag = Char == u'-'   ? FLAG_LEFT
                  : Char == u'+' ? FLAG_SIGN
                  : Char == u' ' ? FLAG_BLANK
                  : Char == u'0' ? FLAG_ZERO
                  : Char == u',' ? FLAG_COMMA
                                 : 0;
    if (Flag == 0) {
      break;
    }
    Field.Flags |= Flag;
  }
  // Arguments are taken in the order width, precision, value, so "%*.*d" needs them passed that
  // way.
  if (TextAt(Format, *Index) == u'*') {
    Field.Width = VA_ARG(*Args, UINTN);
    ++*Index;
  } else {
    Field.Width = ParseCount(Format, Index);
  }
  if (TextAt(Format, *Index) == u'.') {
    ++*Index;
    Field.HasPrecision = TRUE;
    if (TextAt(Format, *Index) == u'*') {
      Field.Precision = VA_ARG(*Args, UINTN);
      ++*Index;
    } else {
      Field.Precision = ParseCount(Format, Index);
    }
  }
  while (TextAt(Format, *Index) == u'l' || TextAt(Format, *Index) == u'L') {
    Field.Flags |= FLAG_LONG;
    ++*Index;
  }
  CHAR16 Type = TextAt(Format, *Index);
  // Index stays on the terminator here, and FALSE makes FormatText stop before it could read past
  // the end of the format.
  if (Type == 0) {
    return FALSE;
  }
  ++*Index;
  // Nothing wider than the buffer can show.
  Field.Width = Clamp(Field.Width, Sink->Capacity);
  // The cut also keeps Width and Precision small enough that the sums in PutNumber cannot wrap.
  Field.Precision = Clamp(Field.Precision, Sink->Capacity);

  switch (Type) {
    case u'd':
    case u'i':
      // Without l the argument is read as 32 bits and sign-extended, so reading must match what
      // the caller passed, or later arguments are misread.
      PutSigned(Sink, &Field,
                (Field.Flags & FLAG_LONG) != 0 ? VA_ARG(*Args, INT64) : static_cast<INT64>(VA_ARG(*Args, INT32)));
      break;
    case u'u':
      PutNumber(Sink, &Field, UnsignedArgument(&Field, Args), 0, 10, FALSE);
      break;
    case u'x':
    case u'X':
      PutNumber(Sink, &Field, UnsignedArgument(&Field, Args), 0, 16, Type == u'X');
      break;
    case u'p': {
      // A fresh FIELD replaces the parsed one, which is how flags and width from the format lose
      // their effect.
      FIELD Pointer = {FLAG_ZERO, sizeof(UINT64) * 2, FALSE, 0};
      PutNumber(Sink, &Pointer, reinterpret_cast<UINTN>(VA_ARG(*Args, VOID *)), 0, 16, TRUE);
      break;
    }
    case u'c': {
      CHAR16 Char = static_cast<CHAR16>(VA_ARG(*Args, INT32));
      TEXT String = {&Char, sizeof(CHAR16)};
      // Char has no terminator after it, so a precision of 1 keeps PutString from reading beyond
      // it. A character of 0 prints only the padding.
      Field.HasPrecision = TRUE;
      Field.Precision = 1;
      PutString(Sink, &Field, &String);
      break;
    }
    case u's':
      PutStringArgument(Sink, &Field, VA_ARG(*Args, const VOID *),
                        (Field.Flags & FLAG_LONG) != 0 ? sizeof(CHAR16) : Format->CharSize);
      break;
    case u'S':
      PutStringArgument(Sink, &Field, VA_ARG(*Args, const VOID *), sizeof(CHAR16));
      break;
    case u'a':
      PutStringArgument(Sink, &Field, VA_ARG(*Args, const VOID *), sizeof(CHAR8));
      break;
    default:  // '%' and any unknown type print as themselves
      PutChar(Sink, Type);
      break;
  }
  return TRUE;
}

}  // namespace

UINTN FormatText(VOID *Buffer, UINTN BufferSize, UINTN OutputCharSize, const VOID *Format, UINTN FormatCharSize,
                 VA_LIST Marker) {
  // At least one character must fit, or the subtraction of 1 for the terminator below would wrap.
  if (Buffer == NULL || BufferSize < OutputCharSize) {
    return 0;
  }
  // A 10-byte buffer for CHAR16 output holds 10 / 2 = 5 elements, so Capacity is 4.
  PRINT_SINK Sink = {Buffer, OutputCharSize, Clamp(BufferSize / OutputCharSize, LARGEST_CAPACITY) - 1, 0};
  if (Format != NULL) {
    TEXT Source = {Format, FormatCharSize};
    VA_LIST Args;
    // PutConversion needs a pointer to the list. VA_LIST may be an array type, which decays as a
    // parameter, so the address of a local copy is passed; the copy also needs its own VA_END.
    VA_COPY(Args, Marker);
    UINTN Index = 0;
    while (!IsFull(&Sink)) {
      CHAR16 Char = TextAt(&Source, Index++);
      if (Char == 0) {
        break;
      }
      if (Char != u'%') {
        PutChar(&Sink, Char);
      } else if (!PutConversion(&Sink, &Source, &Index, &Args)) {
        break;
      }
    }
    VA_END(Args);
  }
  // Count is at most Capacity, so this fits even when the text was cut, and a NULL format gives an
  // empty text.
  StoreChar(&Sink, Sink.Count, 0);
  return Sink.Count;
}

// The print engine with a format of the input (either width), an output buffer of any size in
// bytes (0 and odd sizes included) and hostile arguments: each one NULL or a string of the
// input, valid read as either width; as a number or a '*' width it is a huge value. The text
// must stay inside the buffer, be terminated when the buffer has room for a terminator, and
// the answer must count what was written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstring>

#include "fuzz/FuzzMachine.h"
#include "platform/kit/PrintEngine.h"

namespace {

constexpr size_t kStrings = 8;
// Arguments passed, the strings over again: a format may take no more than these (each '%'
// and each '*' takes one at most), as a caller's format matches its arguments.
constexpr size_t kArguments = 32;

size_t MostArgumentsTaken(const std::vector<uint8_t> &Format, UINTN CharSize) {
  size_t Taken = 0;
  for (size_t At = 0; At + CharSize <= Format.size(); At += CharSize) {
    UINTN Char = CharSize == 1 ? Format[At] : Format[At] | Format[At + 1] << 8;
    Taken += Char == '%' || Char == '*';
  }
  return Taken;
}

// Calls the engine through a real variable argument list.
UINTN Format(VOID *Buffer, UINTN BufferSize, UINTN OutputCharSize, const VOID *Text, UINTN FormatCharSize, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatCharSize);
  UINTN Written = FormatText(Buffer, BufferSize, OutputCharSize, Text, FormatCharSize, Marker);
  VA_END(Marker);
  return Written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  UINTN OutputCharSize = Input.ConsumeBool() ? sizeof(CHAR16) : sizeof(CHAR8);
  UINTN FormatCharSize = Input.ConsumeBool() ? sizeof(CHAR16) : sizeof(CHAR8);
  size_t BufferSize = Input.ConsumeIntegralInRange<size_t>(0, 700);
  // Strings end in four zero bytes: terminated whether read as CHAR8 or as aligned CHAR16.
  std::vector<std::vector<uint8_t>> Strings(kStrings);
  void *Arguments[kArguments];
  for (size_t Index = 0; Index < kStrings; Index++) {
    Strings[Index] = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 40));
    Strings[Index].insert(Strings[Index].end(), 4, 0);
    Arguments[Index] = Input.ConsumeBool() ? nullptr : Strings[Index].data();
  }
  std::vector<uint8_t> FormatBytes = Input.ConsumeRemainingBytes<uint8_t>();
  FormatBytes.insert(FormatBytes.end(), 4, 0);
  if (FormatCharSize == sizeof(CHAR16) && FormatBytes.size() % 2 != 0) FormatBytes.push_back(0);
  if (MostArgumentsTaken(FormatBytes, FormatCharSize) > kArguments) return 0;
  for (size_t Index = kStrings; Index < kArguments; Index++) Arguments[Index] = Arguments[Index % kStrings];

  // Exactly BufferSize bytes, so that a write past them is caught.
  std::vector<uint8_t> Output(BufferSize, 0xA5);
  UINTN Written = Format(Output.data(), BufferSize, OutputCharSize, FormatBytes.data(), FormatCharSize, Arguments[0],
                         Arguments[1], Arguments[2], Arguments[3], Arguments[4], Arguments[5], Arguments[6],
                         Arguments[7], Arguments[8], Arguments[9], Arguments[10], Arguments[11], Arguments[12],
                         Arguments[13], Arguments[14], Arguments[15], Arguments[16], Arguments[17], Arguments[18],
                         Arguments[19], Arguments[20], Arguments[21], Arguments[22], Arguments[23], Arguments[24],
                         Arguments[25], Arguments[26], Arguments[27], Arguments[28], Arguments[29], Arguments[30],
                         Arguments[31]);
  UINTN Room = BufferSize / OutputCharSize;
  if (Room == 0) {
    fuzz::Require(Written == 0, "characters counted without room for them");
    for (uint8_t Byte : Output) fuzz::Require(Byte == 0xA5, "a write into a buffer without room for a terminator");
    return 0;
  }
  fuzz::Require(Written < Room, "the text and its terminator do not fit the buffer");
  UINTN Terminator = 0;
  std::memcpy(&Terminator, Output.data() + Written * OutputCharSize, OutputCharSize);
  fuzz::Require(Terminator == 0, "the text is not terminated where the count says");
  return 0;
}

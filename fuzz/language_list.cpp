// Language lists as the HII database and the "PlatformLang" variable give them: the best
// language of a supported list for two candidate lists. The answer is NULL or a pool copy of
// one of the supported tags, spelled as the supported list spells it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "fuzz/FuzzMachine.h"
#include "platform/kit/BestLanguage.h"
#include "platform/kit/Memory.h"

namespace {

bool IsSupportedTag(const std::string &Supported, const std::string &Tag) {
  size_t Start = 0;
  for (;;) {
    size_t End = Supported.find(';', Start);
    if (Supported.compare(Start, End == std::string::npos ? std::string::npos : End - Start, Tag) == 0) return true;
    if (End == std::string::npos) return false;
    Start = End + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  std::string Supported = Input.ConsumeRandomLengthString(200);
  std::string First = Input.ConsumeRandomLengthString(100);
  std::string Second = Input.ConsumeRemainingBytesAsString();
  // Each list is one C string: what follows a NUL is not part of it.
  for (std::string *List : {&Supported, &First, &Second}) List->resize(std::strlen(List->c_str()));

  sim::Machine &Machine = fuzz::SharedMachine();
  size_t LiveBefore = Machine.Memory().Live().size();
  auto Ascii = [](const std::string &Text) { return reinterpret_cast<const CHAR8 *>(Text.c_str()); };
  CHAR8 *Best = GetBestLanguage(Ascii(Supported), Ascii(First), Ascii(Second), NULL);
  if (Best != NULL) {
    std::string Tag(reinterpret_cast<const char *>(Best));
    fuzz::Require(!Tag.empty() && IsSupportedTag(Supported, Tag), "the answer is not one of the supported tags");
    FreePool(Best);
  }
  fuzz::RequirePoolAsBefore(Machine, LiveBefore);
  return 0;
}

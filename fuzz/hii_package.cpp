// Package lists as the HII database takes them from HiiAddPackages (one block: its length,
// then the packages of the input), with the platform language of the input, and the strings
// read back with HiiGetString: what the database answers (the list's languages, the texts)
// is read by the kit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "fuzz/FuzzMachine.h"
#include "platform/kit/Hii.h"
#include "platform/kit/Memory.h"
#include "platform/uefi/SystemTable.h"
#include "sim/Hii.h"

namespace {

constexpr EFI_GUID kListGuid = {0x6a3c61d2, 0x41d5, 0x4ea7, {0x9e, 0x41, 0x2f, 0x3b, 0x11, 0x0c, 0x8e, 0x57}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  std::string Platform = Input.ConsumeRandomLengthString(24);
  std::string Language = Input.ConsumeRandomLengthString(24);
  bool AskPlatform = Input.ConsumeBool();
  EFI_STRING_ID Ids[] = {1, Input.ConsumeIntegral<EFI_STRING_ID>(), Input.ConsumeIntegral<EFI_STRING_ID>()};
  std::vector<uint8_t> Packages = Input.ConsumeRemainingBytes<uint8_t>();

  // One machine for the process: the simulator keeps a database per machine it was installed
  // on, and each list is removed again before the input ends.
  static std::unique_ptr<sim::Machine> Shared = fuzz::NewMachine([](sim::Machine &M) { sim::InstallHii(M); });
  sim::Machine &Machine = *Shared;
  std::vector<uint8_t> Variable(Platform.begin(), Platform.end());
  Variable.push_back(0);
  Machine.SetVariable(u"PlatformLang", gEfiGlobalVariableGuid, Variable);
  size_t LiveBefore = Machine.Memory().Live().size();

  UINT32 Length = static_cast<UINT32>(Packages.size() + sizeof(UINT32));
  std::vector<uint8_t> Block(sizeof(UINT32));
  std::memcpy(Block.data(), &Length, sizeof(Length));
  Block.insert(Block.end(), Packages.begin(), Packages.end());
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, Machine.ImageHandle(), Block.data(), NULL);
  if (Handle != NULL) {
    for (EFI_STRING_ID Id : Ids) {
      CHAR16 *Text = HiiGetString(Handle, Id, AskPlatform ? NULL : reinterpret_cast<const CHAR8 *>(Language.c_str()));
      if (Text != NULL) FreePool(Text);
    }
    HiiRemovePackages(Handle);
  }
  fuzz::RequirePoolAsBefore(Machine, LiveBefore);
  return 0;
}

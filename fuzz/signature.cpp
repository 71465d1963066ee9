// Signature files and images as a server may serve them: a signature of any length and an
// image of any content, checked against the built-in key. Only a signature made with the key
// verifies; nothing is left on the pool and neither buffer changes.
#include <fuzzer/FuzzedDataProvider.h>

#include "boot/VerifySignature.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  // Mostly the 256 bytes of an RSA-2048 signature, sometimes another length.
  size_t SignatureSize = Input.ConsumeBool() ? 256 : Input.ConsumeIntegralInRange<size_t>(0, 600);
  std::vector<uint8_t> Signature = Input.ConsumeBytes<uint8_t>(SignatureSize);
  std::vector<uint8_t> Image = Input.ConsumeRemainingBytes<uint8_t>();
  const std::vector<uint8_t> SignatureBefore = Signature;
  const std::vector<uint8_t> ImageBefore = Image;

  sim::Machine &Machine = fuzz::SharedMachine();
  size_t LiveBefore = Machine.Memory().Live().size();
  EFI_STATUS Status = VerifySignature(Signature.empty() ? NULL : Signature.data(), Signature.size(),
                                      Image.empty() ? NULL : Image.data(), Image.size());
  fuzz::Require(Status == EFI_SUCCESS || Status == EFI_SECURITY_VIOLATION || Status == EFI_INVALID_PARAMETER,
                "an answer the check does not give for its input");
  fuzz::Require(Signature == SignatureBefore && Image == ImageBefore, "the check changed a buffer");
  fuzz::RequirePoolAsBefore(Machine, LiveBefore);
  return 0;
}

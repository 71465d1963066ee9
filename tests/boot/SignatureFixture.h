// A machine attached to the application code for the signature check, with a log stick, and
// signatures made in the test with the development private key (DevelopmentSigner.h). The
// tests are skipped when the build was given another key.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "boot/VerifySignature.h"
#include "tests/base/LogFixture.h"
#include "tests/boot/DevelopmentSigner.h"
#include "tests/boot/OpenSslAllocations.h"

namespace test {

using Bytes = std::vector<uint8_t>;

// Count pseudo-random bytes, the same for the same Seed.
inline Bytes SampleImage(size_t Count, uint32_t Seed = 1) {
  Bytes Image(Count);
  for (uint8_t &Byte : Image) {
    Seed = Seed * 1103515245u + 12345u;
    Byte = static_cast<uint8_t>(Seed >> 16);
  }
  return Image;
}

inline Bytes Sha256Of(const Bytes &Data) {
  Bytes Digest(32);
  EVP_Digest(Data.data(), Data.size(), Digest.data(), nullptr, EVP_sha256(), nullptr);
  return Digest;
}

class SignatureMachine : public AttachedMachine {
 protected:
  void SetUp() override {
    AttachedMachine::SetUp();
    if (!HaveDevelopmentKey()) GTEST_SKIP() << "CLOUD_SIGNING_KEY names a key whose private half the tests do not have";
    WarmUp();
  }
  void TearDown() override {
    EXPECT_TRUE(Machine.Memory().Live().empty()) << DescribeLive(Machine.Memory().Live());
    AttachedMachine::TearDown();
  }

  Bytes Sign(const Bytes &Data, const EVP_MD *Md = EVP_sha256(), bool Pss = false) {
    Bytes Signature = SignWithDevelopmentKey(Data, Md, Pss);
    EXPECT_EQ(Signature.size(), 256u) << "signing failed";
    return Signature;
  }

  // VerifySignature over the vectors. Afterwards libcrypto must hold no more blocks than
  // before, but for what its error queue keeps.
  EFI_STATUS Verify(const Bytes &Signature, const Bytes &Image) {
    int64_t Held = OpenSslAllocations::Held();
    EFI_STATUS Status = VerifySignature(Signature.data(), Signature.size(), Image.data(), Image.size());
    ERR_clear_error();
    EXPECT_EQ(OpenSslAllocations::Held(), Held) << "the RSA context is released";
    return Status;
  }

  // libcrypto's state that lives as long as the process (its library context, the thread's
  // error queue) is made by a first failed check, outside debug mode.
  static void WarmUp() {
    gDebugMode = FALSE;
    Bytes Zeros(256);
    VerifySignature(Zeros.data(), Zeros.size(), nullptr, 0);
    ERR_clear_error();
    gDebugMode = TRUE;
  }

  std::string Log() const { return Stick.ReadFile(kLogFile); }

  sim::Volume &Stick = AddLogStick(Machine);
};

}  // namespace test

// Recovery images signed in the test as the release process signs them (RSASSA-PKCS1-v1_5
// over SHA-256) with the development private key (CLOUD_DEV_SIGNING_KEY) whose public half
// the build compiled in.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test {

// Whether the build verifies with the development key, so that the tests can sign.
inline bool HaveDevelopmentKey() { return std::string(CLOUD_DEV_SIGNING_KEY).size() != 0; }

// The 256-byte signature of Data, PKCS #1 v1.5 over the digest Md unless Pss; empty when the
// key cannot be read or signing fails.
inline std::vector<uint8_t> SignWithDevelopmentKey(const std::vector<uint8_t> &Data, const EVP_MD *Md = EVP_sha256(),
                                                   bool Pss = false) {
  std::vector<uint8_t> Signature;
  FILE *File = std::fopen(CLOUD_DEV_SIGNING_KEY, "r");
  if (File == nullptr) return Signature;
  EVP_PKEY *Key = PEM_read_PrivateKey(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  EVP_MD_CTX *Context = EVP_MD_CTX_new();
  EVP_PKEY_CTX *KeyContext = nullptr;
  size_t Length = 0;
  if (Key != nullptr && EVP_DigestSignInit(Context, &KeyContext, Md, nullptr, Key) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(KeyContext, Pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) == 1 &&
      EVP_DigestSign(Context, nullptr, &Length, Data.data(), Data.size()) == 1) {
    Signature.resize(Length);
    if (EVP_DigestSign(Context, Signature.data(), &Length, Data.data(), Data.size()) != 1) Signature.clear();
  }
  EVP_MD_CTX_free(Context);
  EVP_PKEY_free(Key);
  return Signature;
}

}  // namespace test

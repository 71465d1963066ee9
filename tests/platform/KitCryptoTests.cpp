// The cryptography wrappers over the host's libcrypto: SHA-256 over pieces and over nothing,
// the parts of an RSA key loaded one at a time in either order, and the arguments refused.
#define OPENSSL_SUPPRESS_DEPRECATED  // RSA_get0_key, to look into the context
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "platform/kit/Crypto.h"

namespace {

std::string Hex(const UINT8 *Bytes, size_t Count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text;
  for (size_t Index = 0; Index < Count; Index++) {
    Text += kDigits[Bytes[Index] >> 4];
    Text += kDigits[Bytes[Index] & 15];
  }
  return Text;
}

// SHA-256 of the pieces, each through its own Sha256Update.
std::string Sha256Hex(const std::vector<std::string> &Pieces) {
  std::vector<UINT8> Context(Sha256GetContextSize());
  UINT8 Digest[SHA256_DIGEST_SIZE] = {};
  EXPECT_TRUE(Sha256Init(Context.data()));
  for (const std::string &Piece : Pieces) EXPECT_TRUE(Sha256Update(Context.data(), Piece.data(), Piece.size()));
  EXPECT_TRUE(Sha256Final(Context.data(), Digest));
  return Hex(Digest, sizeof(Digest));
}

TEST(KitCrypto, Sha256GivesTheStandardDigestsWhateverThePieces) {
  const std::string Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Sha256Hex({"abc"}), Abc);
  EXPECT_EQ(Sha256Hex({"a", "", "bc"}), Abc);
  EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(KitCrypto, Sha256RefusesAMissingContextOrData) {
  std::vector<UINT8> Context(Sha256GetContextSize());
  UINT8 Digest[SHA256_DIGEST_SIZE];
  ASSERT_TRUE(Sha256Init(Context.data()));
  EXPECT_TRUE(Sha256Update(Context.data(), nullptr, 0));
  EXPECT_FALSE(Sha256Update(Context.data(), nullptr, 1));
  EXPECT_FALSE(Sha256Init(nullptr));
  EXPECT_FALSE(Sha256Update(nullptr, "a", 1));
  EXPECT_FALSE(Sha256Final(nullptr, Digest));
  EXPECT_FALSE(Sha256Final(Context.data(), nullptr));
}

// The modulus and exponent the context holds, in hex ("" for a part not there).
std::pair<std::string, std::string> KeyParts(VOID *Context) {
  const BIGNUM *N = nullptr, *E = nullptr;
  RSA_get0_key(static_cast<RSA *>(Context), &N, &E, nullptr);
  auto Text = [](const BIGNUM *Number) {
    std::vector<UINT8> Bytes(BN_num_bytes(Number));
    BN_bn2bin(Number, Bytes.data());
    return Hex(Bytes.data(), Bytes.size());
  };
  return {N ? Text(N) : "", E ? Text(E) : ""};
}

TEST(KitCrypto, RsaSetKeyLoadsEachPartWithoutTouchingTheOther) {
  const UINT8 Modulus[] = {0x00, 0xc3, 0x5a, 0x01};  // a leading zero byte is no digit
  const UINT8 OtherModulus[] = {0x9d, 0x11};
  const UINT8 Exponent[] = {0x01, 0x00, 0x01};
  for (bool ExponentFirst : {false, true}) {
    SCOPED_TRACE(ExponentFirst ? "exponent first" : "modulus first");
    VOID *Context = RsaNew();
    ASSERT_NE(Context, nullptr);
    if (ExponentFirst) ASSERT_TRUE(RsaSetKey(Context, RsaKeyE, Exponent, sizeof(Exponent)));
    ASSERT_TRUE(RsaSetKey(Context, RsaKeyN, Modulus, sizeof(Modulus)));
    if (!ExponentFirst) ASSERT_TRUE(RsaSetKey(Context, RsaKeyE, Exponent, sizeof(Exponent)));
    EXPECT_EQ(KeyParts(Context), std::make_pair(std::string("c35a01"), std::string("010001")));
    ASSERT_TRUE(RsaSetKey(Context, RsaKeyN, OtherModulus, sizeof(OtherModulus)));
    EXPECT_EQ(KeyParts(Context), std::make_pair(std::string("9d11"), std::string("010001")));
    RsaFree(Context);
  }
}

TEST(KitCrypto, RsaFunctionsRefuseWhatTheyCannotUse) {
  const UINT8 Bytes[256] = {1};
  VOID *Context = RsaNew();
  ASSERT_NE(Context, nullptr);
  EXPECT_FALSE(RsaSetKey(nullptr, RsaKeyN, Bytes, 1));
  EXPECT_FALSE(RsaSetKey(Context, RsaKeyN, nullptr, 1));
  EXPECT_FALSE(RsaSetKey(Context, static_cast<RSA_KEY_TAG>(7), Bytes, 1));
  ASSERT_TRUE(RsaSetKey(Context, RsaKeyN, Bytes, sizeof(Bytes)));
  ASSERT_TRUE(RsaSetKey(Context, RsaKeyE, Bytes, 3));
  // Only a SHA-256 digest is known; a signature needs bytes, and no more than 2^31 - 1.
  EXPECT_FALSE(RsaPkcs1Verify(Context, Bytes, 20, Bytes, sizeof(Bytes)));
  EXPECT_FALSE(RsaPkcs1Verify(Context, Bytes, SHA256_DIGEST_SIZE, Bytes, 0));
  EXPECT_FALSE(RsaPkcs1Verify(Context, Bytes, SHA256_DIGEST_SIZE, nullptr, sizeof(Bytes)));
  EXPECT_FALSE(RsaPkcs1Verify(nullptr, Bytes, SHA256_DIGEST_SIZE, Bytes, sizeof(Bytes)));
  RsaFree(Context);
  RsaFree(nullptr);
}

}  // namespace

// The cryptography wrappers over the host's libcrypto: SHA-256 over pieces and over nothing,
// FIPS 180-4's examples, the whole blocks handed to a block function of its own (as the
// processor's SHA-2 instructions get them in the firmware) at any split, the parts of an RSA
// key loaded one at a time in either order, and the arguments refused.
#define OPENSSL_SUPPRESS_DEPRECATED  // RSA_get0_key, SHA256_Transform, to look into the contexts
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/kit/Crypto.h"
#include "platform/kit/Sha256Blocks.h"
#include "tests/platform/Sha256KnownAnswers.h"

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

// A block function made of OpenSSL's own compression, counting the blocks it is given.
UINTN gBlocksGiven = 0;
VOID TransformBlocks(UINT32 State[8], const UINT8 *Blocks, UINTN Count) {
  SHA256_CTX Context;
  std::memcpy(Context.h, State, sizeof(Context.h));
  for (UINTN Index = 0; Index < Count; Index++) SHA256_Transform(&Context, Blocks + Index * SHA256_BLOCK_SIZE);
  std::memcpy(State, Context.h, sizeof(Context.h));
  gBlocksGiven += Count;
}

// The message's digest with Sha256Update (InBlocks false) or Sha256UpdateInBlocks over
// TransformBlocks, the message given in pieces of the sizes Cuts lists (the rest in one).
std::string PiecewiseHex(const std::string &Message, const std::vector<size_t> &Cuts, bool InBlocks) {
  std::vector<UINT8> Context(Sha256GetContextSize());
  UINT8 Digest[SHA256_DIGEST_SIZE] = {};
  EXPECT_TRUE(Sha256Init(Context.data()));
  size_t Start = 0;
  for (size_t Cut = 0; Cut <= Cuts.size(); Cut++) {
    size_t Size = Cut < Cuts.size() ? Cuts[Cut] : Message.size() - Start;
    EXPECT_TRUE(InBlocks ? Sha256UpdateInBlocks(Context.data(), Message.data() + Start, Size, TransformBlocks)
                         : Sha256Update(Context.data(), Message.data() + Start, Size));
    Start += Size;
  }
  EXPECT_TRUE(Sha256Final(Context.data(), Digest));
  return Hex(Digest, sizeof(Digest));
}

TEST(KitCrypto, Sha256GetsTheFipsExamplesRightWithAndWithoutABlockFunction) {
  for (const Sha256KnownAnswer &Answer : kSha256KnownAnswers) {
    SCOPED_TRACE(Answer.Name);
    std::string Message;
    for (UINTN Count = 0; Count < Answer.Repeat; Count++) Message += Answer.Text;
    std::vector<size_t> Pieces(Answer.Repeat - 1, std::strlen(Answer.Text));
    for (bool InBlocks : {false, true}) {
      EXPECT_EQ(PiecewiseHex(Message, Pieces, InBlocks), Hex(Answer.Digest, sizeof(Answer.Digest)));
    }
  }
}

TEST(KitCrypto, Sha256InBlocksMatchesOpenSslAtAnyLengthAndSplit) {
  std::mt19937 Random(16);
  gBlocksGiven = 0;
  for (int Trial = 0; Trial < 300; Trial++) {
    std::string Message(Random() % 1200, '\0');
    for (char &Byte : Message) Byte = static_cast<char>(Random());
    std::vector<size_t> Cuts;
    for (size_t Left = Message.size(); Left > 0 && Cuts.size() < 8;) {
      Cuts.push_back(Random() % (Left + 1));
      Left -= Cuts.back();
    }
    UINT8 Expected[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(Message.data()), Message.size(), Expected);
    ASSERT_EQ(PiecewiseHex(Message, Cuts, true), Hex(Expected, sizeof(Expected))) << "length " << Message.size();
  }
  EXPECT_GT(gBlocksGiven, 1000u);
}

// The bit count is 64 bits in two words: the whole blocks carry into the high word as
// OpenSSL's own update does.
TEST(KitCrypto, Sha256InBlocksCarriesTheBitCountIntoItsHighWord) {
  const std::string Bytes(1000, 'x');
  SHA256_CTX Theirs, Ours;
  SHA256_Init(&Theirs);
  Theirs.Nl = 0xFFFFF000;
  Theirs.Nh = 7;
  Ours = Theirs;
  SHA256_Update(&Theirs, Bytes.data(), Bytes.size());
  ASSERT_TRUE(Sha256UpdateInBlocks(&Ours, Bytes.data(), Bytes.size(), TransformBlocks));
  EXPECT_EQ(std::make_pair(Ours.Nl, Ours.Nh), std::make_pair(Theirs.Nl, Theirs.Nh));
  EXPECT_EQ(Theirs.Nh, 8u);
  UINT8 TheirDigest[SHA256_DIGEST_LENGTH], OurDigest[SHA256_DIGEST_LENGTH];
  SHA256_Final(TheirDigest, &Theirs);
  SHA256_Final(OurDigest, &Ours);
  EXPECT_EQ(Hex(OurDigest, sizeof(OurDigest)), Hex(TheirDigest, sizeof(TheirDigest)));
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

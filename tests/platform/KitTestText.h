// Helpers shared by the kit tests: readable text of either width, and a buffer that ends at
// an inaccessible page so that a read past its end faults.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/uefi/Types.h"
#include "sim/GuardedBytes.h"

namespace kit_test {

// UCS-2 text as ASCII, other code units as \u{XXXX}, so that gtest shows it readably.
inline std::string Readable(const std::u16string &Text) {
  std::string Out;
  for (char16_t Char : Text) {
    if (Char >= 0x20 && Char < 0x7F) {
      Out += static_cast<char>(Char);
    } else {
      char Escaped[16];
      std::snprintf(Escaped, sizeof(Escaped), "\\u{%04X}", static_cast<unsigned>(Char));
      Out += Escaped;
    }
  }
  return Out;
}

// Each byte as one code unit.
template <typename CHAR_TYPE>
std::basic_string<CHAR_TYPE> OfWidth(const std::string &Text) {
  std::basic_string<CHAR_TYPE> Out;
  for (char Char : Text) {
    Out += static_cast<CHAR_TYPE>(static_cast<unsigned char>(Char));
  }
  return Out;
}

// Texts placed so that their last character is the last readable one, without a terminator.
class GuardedBuffer {
 public:
  template <typename CHAR_TYPE>
  CHAR_TYPE *Unterminated(const std::string &Text) {
    std::basic_string<CHAR_TYPE> Chars = OfWidth<CHAR_TYPE>(Text);
    texts_.push_back(std::make_unique<sim::GuardedBytes>(Chars.data(), Chars.size() * sizeof(CHAR_TYPE)));
    return reinterpret_cast<CHAR_TYPE *>(texts_.back()->Data());
  }

 private:
  std::vector<std::unique_ptr<sim::GuardedBytes>> texts_;
};

}  // namespace kit_test

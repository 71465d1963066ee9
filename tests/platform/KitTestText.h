// Helpers shared by the kit tests: readable text of either width, and a buffer that ends at
// an inaccessible page so that a read past its end faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/uefi/Types.h"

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

class GuardedBuffer {
 public:
  GuardedBuffer() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void *Mapping = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED) {
      throw std::runtime_error("mmap");
    }
    base_ = static_cast<char *>(Mapping);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect");
    }
  }
  ~GuardedBuffer() { munmap(base_, 2 * page_); }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  // Text placed so that its last character is the last readable one, without a terminator.
  template <typename CHAR_TYPE>
  CHAR_TYPE *Unterminated(const std::string &Text) {
    std::basic_string<CHAR_TYPE> Chars = OfWidth<CHAR_TYPE>(Text);
    CHAR_TYPE *Start = reinterpret_cast<CHAR_TYPE *>(base_ + page_) - Chars.size();
    std::memcpy(Start, Chars.data(), Chars.size() * sizeof(CHAR_TYPE));
    return Start;
  }

 private:
  size_t page_;
  char *base_;
};

}  // namespace kit_test

// Bytes that end right before an inaccessible page, so that code reading past their end
// faults at once instead of reading whatever follows.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace sim {

class GuardedBytes {
 public:
  GuardedBytes(const void *Bytes, size_t Size) : size_(Size) {
    size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (Size + Page - 1) / Page * Page + Page;
    void *Mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED) {
      throw std::runtime_error("mmap");
    }
    base_ = static_cast<uint8_t *>(Mapping);
    if (mprotect(base_ + mapped_ - Page, Page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      throw std::runtime_error("mprotect");
    }
    if (Size > 0) {
      std::memcpy(Data(), Bytes, Size);
    }
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  uint8_t *Data() const { return base_ + mapped_ - static_cast<size_t>(sysconf(_SC_PAGESIZE)) - size_; }
  size_t Size() const { return size_; }

 private:
  size_t size_;
  size_t mapped_;
  uint8_t *base_;
};

}  // namespace sim

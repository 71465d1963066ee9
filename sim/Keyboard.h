// The keyboard of the simulated machine behind ConIn: keys queued by the test, each available
// from a virtual time on; WaitForKey is signalled while a key is available.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/Uefi.h"
#include "sim/Clock.h"
#include "sim/Events.h"
#include "sim/Waiting.h"

namespace sim {

class Keyboard {
 public:
  Keyboard(Clock &Time, Events &Ev, PollWatch &Polls);
  Keyboard(const Keyboard &) = delete;
  Keyboard &operator=(const Keyboard &) = delete;

  void Press(UINT16 ScanCode, CHAR16 UnicodeChar);  // available now
  void PressAt(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar);
  size_t Pending() const { return keys_.size(); }
  size_t Resets() const { return resets_; }
  bool Available() const;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &binding_.Protocol; }
  const Event *WaitEvent() const { return wait_; }

  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY *Key);
  EFI_STATUS Reset();

 private:
  struct QueuedKey {
    uint64_t Time;
    uint64_t Sequence;
    EFI_INPUT_KEY Key;
  };
  struct Binding {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;  // first: This is the binding
    Keyboard *Owner;
  };

  static EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  void Queue(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar);

  Clock &time_;
  PollWatch &polls_;
  Event *wait_;
  Binding binding_;
  std::deque<QueuedKey> keys_;  // in time order
  uint64_t sequence_ = 0;
  size_t resets_ = 0;
};

}  // namespace sim

/*
 * Holds queued keys in time order and hands out the front one once virtual time has reached it.
 * ReadKeyStroke, Reset and the wait event all rely on Available for that test.
 */
#include "sim/Keyboard.h"

#include <algorithm>

namespace sim {

Keyboard::Keyboard(Clock &Time, Events &Ev, PollWatch &Polls)
    : time_(Time), polls_(Polls), wait_(Ev.CreateLevel([this] { return Available(); }, true)) {
  binding_.Protocol.Reset = ResetThunk;
  binding_.Protocol.ReadKeyStroke = ReadKeyStrokeThunk;
  binding_.Protocol.WaitForKey = wait_;
  binding_.Owner = this;
}

void Keyboard::Press(UINT16 ScanCode, CHAR16 UnicodeChar) { Queue(time_.Now(), ScanCode, UnicodeChar); }

void Keyboard::PressAt(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar) {
  Queue(Time, ScanCode, UnicodeChar);
  // Wakes a wait when the key comes.
  time_.Schedule(Time, Scheduled::Key, this, [] {});
}

// Equal times fall back to the sequence number, so keys come out as queued: with keys at 50 and
// 100, another at 50 goes between them.
void Keyboard::Queue(uint64_t Time, UINT16 ScanCode, CHAR16 UnicodeChar) {
  QueuedKey Key{Time, ++sequence_, EFI_INPUT_KEY{ScanCode, UnicodeChar}};
  auto Position = std::upper_bound(keys_.begin(), keys_.end(), Key, [](const QueuedKey &A, const QueuedKey &B) {
    return A.Time != B.Time ? A.Time < B.Time : A.Sequence < B.Sequence;
  });
  keys_.insert(Position, Key);
}

bool Keyboard::Available() const { return !keys_.empty() && keys_.front().Time <= time_.Now(); }

EFI_STATUS Keyboard::ReadKeyStroke(EFI_INPUT_KEY *Key) {
  if (Key == nullptr) return EFI_INVALID_PARAMETER;
  if (!Available()) {
    // The queue is asked again after Idle, since the front key may still not be due.
    if (!polls_.Idle(wait_, true) || !Available()) return EFI_NOT_READY;
  }
  *Key = keys_.front().Key;
  keys_.pop_front();
  return EFI_SUCCESS;
}

// Drops only the keys already due; those scheduled for later stay queued.
EFI_STATUS Keyboard::Reset() {
  resets_++;
  while (Available()) keys_.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Keyboard::ResetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  // The cast works because Protocol is the first member of Binding.
  return reinterpret_cast<Binding *>(This)->Owner->Reset();
}

EFI_STATUS EFIAPI Keyboard::ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  return reinterpret_cast<Binding *>(This)->Owner->ReadKeyStroke(Key);
}

}  // namespace sim

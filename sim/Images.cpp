// The tests' side of the image services: the images they register and what the services saw.
#include "sim/Images.h"

#include <stdexcept>

#include "sim/MachineImpl.h"

namespace sim {

std::vector<uint8_t> MakeImageBytes(const std::string &Name, size_t Size) {
  if (Size < 2) throw std::invalid_argument("MakeImageBytes: an image has at least its \"MZ\"");
  std::vector<uint8_t> Bytes(Size);
  Bytes[0] = 'M';
  Bytes[1] = 'Z';
  // FNV-1a of the name seeds the filler, so different names give different bytes.
  uint32_t State = 2166136261u;
  for (char Char : Name) State = (State ^ static_cast<uint8_t>(Char)) * 16777619u;
  for (size_t Index = 2; Index < Size; Index++) {
    State = State * 1664525u + 1013904223u;
    Bytes[Index] = static_cast<uint8_t>(State >> 24);
  }
  return Bytes;
}

void RegisterImage(Machine &M, std::vector<uint8_t> Bytes, ImageOptions Options) {
  M.Internals().Images.Register(std::move(Bytes), std::move(Options));
}

void SetSecureBoot(Machine &M, bool Enforced) { M.Internals().Images.SecureBoot = Enforced; }

const std::vector<LoadImageRecord> &LoadImageCalls(Machine &M) { return M.Internals().Images.LoadCalls; }
const std::vector<ImageRun> &StartedImages(Machine &M) { return M.Internals().Images.Runs; }
size_t UnloadImageCalls(Machine &M) { return M.Internals().Images.UnloadCalls; }
std::vector<std::string> LiveImages(Machine &M) { return M.Internals().Images.Live(); }

}  // namespace sim

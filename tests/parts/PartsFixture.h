// The cloud recovery on an application built with CLOUD_TEST_CONNECTIONS_COUNT connections
// (tests/parts/CMakeLists.txt), with a recovery image large enough to be cut into that many
// parts, and the ranges its requests are expected to ask for.
#pragma once

#include <string>
#include <vector>

#include "download/DownloadParts.h"
#include "tests/boot/IsoSequenceFixture.h"

namespace test {

constexpr size_t kConnections = CLOUD_TEST_CONNECTIONS_COUNT;
// Not a multiple of the number of parts: the last part takes the rest.
constexpr size_t kPartedIsoSize = 8 * kMiB + 12345;

// The first byte of part Index of a file of Size bytes in kConnections parts, and its last.
inline size_t PartFirst(size_t Index, size_t Size = kPartedIsoSize) { return Index * (Size / kConnections); }
inline size_t PartLast(size_t Index, size_t Size = kPartedIsoSize) {
  return Index + 1 == kConnections ? Size - 1 : PartFirst(Index + 1, Size) - 1;
}
inline std::string RangeOf(size_t First, size_t Last) {
  return "bytes=" + std::to_string(First) + "-" + std::to_string(Last);
}

// What the image's requests ask for at the start: "bytes=0-", then the other parts.
inline std::vector<std::string> FirstRanges(size_t Size = kPartedIsoSize) {
  std::vector<std::string> Ranges = {"bytes=0-"};
  for (size_t Index = 1; Index < kConnections; Index++) Ranges.push_back(RangeOf(PartFirst(Index, Size), PartLast(Index, Size)));
  return Ranges;
}

class PartsMachine : public IsoSequenceMachine {
 protected:
  void ServeParted() { ServeRecovery(kPartedIsoSize); }

  // A response call that fails at once, the connection broken.
  static sim::HttpCall Broken() {
    sim::HttpCall Call;
    Call.Failure = sim::HttpCallFailure{};
    return Call;
  }
  // A script for the last part's next request (with one connection: the next request that
  // no other script is kept for).
  static sim::HttpExchange ForLastPart() {
    sim::HttpExchange Exchange;
    if (kConnections > 1) Exchange.ForRangeEnd = PartLast(kConnections - 1);
    return Exchange;
  }
  // The last part breaks after its first piece (the megabyte offered).
  static sim::HttpExchange LastPartCut() {
    sim::HttpExchange Cut = ForLastPart();
    Cut.Responses = {sim::HttpCall{}, Broken()};
    return Cut;
  }
  // The image's requests' Range headers from the Index-th on.
  std::vector<std::string> RangesFrom(size_t Index) {
    std::vector<std::string> All = ImageRanges();
    return Index >= All.size() ? std::vector<std::string>{} : std::vector<std::string>(All.begin() + Index, All.end());
  }
};

}  // namespace test

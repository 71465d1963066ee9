// The CRC-32 of the table headers and of CalculateCrc32 (the IEEE 802.3 polynomial).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

uint32_t Crc32(const void *Data, size_t Size);

}  // namespace sim

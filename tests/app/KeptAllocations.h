// What a run leaves on the pool at its reset on purpose: the download registry's head, made at
// start-up and kept for the whole life of the application.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "download/DownloadFileData.h"
#include "sim/Pool.h"
#include "tests/base/LogFixture.h"

namespace test {

inline void ExpectOnlyTheRegistryHeadLive(const std::vector<sim::AllocationRecord> &Live) {
  ASSERT_EQ(Live.size(), 1u) << "only the registry head: " << DescribeLive(Live);
  EXPECT_EQ(Live[0].Size, sizeof(DOWNLOAD_FILE_DATA));
}

}  // namespace test

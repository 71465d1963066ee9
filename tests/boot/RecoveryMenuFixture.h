// The booted application (every menu entry, a log stick) with a network card and the web
// server, for the menu's cloud recovery options: a recovery image signed with the development
// key whose RAM disk holds a loader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Http.h"
#include "sim/Network.h"
#include "sim/RamDisk.h"
#include "tests/boot/ApplicationMenuFixture.h"
#include "tests/boot/DevelopmentSigner.h"

namespace test {

const std::u16string kRecoveryMenuLocation = u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/bimage/wim_staging/";

class RecoveryMenu : public ApplicationMenu {
 protected:
  explicit RecoveryMenu(size_t IsoSize = 300000) : Iso(sim::MakeImageBytes("recovery iso", IsoSize)) {
    sim::AddNic(Machine, sim::NicOptions());
  }

  void SetUp() override {
    if (!HaveDevelopmentKey()) {
      GTEST_SKIP() << "CLOUD_SIGNING_KEY names a key whose private half the tests do not have";
    }
    std::string LoaderFile(Loader.begin(), Loader.end());
    sim::RegisterDiskImage(Machine, Iso,
                           [LoaderFile](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", LoaderFile); });
  }

  // The recovery image under Name, with its signature beside it.
  void Serve(const std::u16string &Name) {
    Server.AddFile(kRecoveryMenuLocation + Name, Iso);
    Server.AddFile(kRecoveryMenuLocation + Name + u".RSIG", SignWithDevelopmentKey(Iso));
  }

  std::vector<uint8_t> Iso;
  std::vector<uint8_t> Loader = sim::MakeImageBytes("loader", 8192);
  sim::HttpServer &Server = sim::Http(Machine);
};

}  // namespace test

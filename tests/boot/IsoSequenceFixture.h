// A machine attached to the application code for the cloud recovery: the status dialog drawn,
// a log stick, a wired NIC on DHCP whose server answers at once, the download registry, and the
// web server holding a recovery image signed with the development key, its signature and,
// inside the image, a loader that the simulated RAM disk exposes. When a test ends the
// sequence must have released both records and unregistered its disk: nothing else may be
// left on the pool, no HTTP child alive, no image loaded, no RAM disk fault.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildSettings.h"
#include "boot/IsoSequence.h"
#include "boot/RamDiskBoot.h"
#include "download/DownloadRegistry.h"
#include "download/ProgressBar.h"
#include "platform/kit/Memory.h"
#include "sim/Http.h"
#include "sim/Images.h"
#include "sim/RamDisk.h"
#include "tests/boot/DevelopmentSigner.h"
#include "tests/net/NetFixture.h"

namespace test {

constexpr size_t kMiB = 1048576;
constexpr const CHAR16 *kSignatureName = u"VKR_WinPE_ARM64.ISO.RSIG";
constexpr const CHAR16 *kImageName = u"VKR_WinPE_ARM64.ISO";
const std::u16string kRecoveryLocation = u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/bimage/wim_staging/";
const std::u16string kSignatureUrl = kRecoveryLocation + kSignatureName;
const std::u16string kImageUrl = kRecoveryLocation + kImageName;

class IsoSequenceMachine : public NetMachine {
 protected:
  void SetUp() override {
    NetMachine::SetUp();
    if (!HaveDevelopmentKey()) {
      GTEST_SKIP() << "CLOUD_SIGNING_KEY names a key whose private half the tests do not have";
    }
    ASSERT_EQ(CreateDownloadRegistry(), EFI_SUCCESS);
    gSelectedBootOption = BOOT_OPTION_RECOVERY_WIRED;
    gRamDiskRegistered = FALSE;
    sim::NicOptions Nic = Wired(u"eth0");
    Nic.Policy = Ip4Config2PolicyDhcp;
    Nic.Dhcp.Delay = 0;
    Eth0 = &AddNic(Nic);
    sim::ImageOptions LoaderOptions;
    LoaderOptions.Name = "loader";
    LoaderOptions.Run = [this](sim::StartedImage &) {
      AtLoaderStart = {sim::RamDisks(Machine).size(), PopupDialogSmallThreeRows == NULL, PrivateIfConfig == NULL,
                       Registry().size()};
      return LoaderAnswer;
    };
    sim::RegisterImage(Machine, Loader, LoaderOptions);
  }

  void TearDown() override {
    if (ListheadFileData != NULL) {
      EXPECT_TRUE(Registry().empty()) << "both records released";
      while (!Registry().empty()) ReleaseDownloadFileData(&gIsoImageFileOwner, Registry().front());
      FreePool(ListheadFileData);
      ListheadFileData = NULL;
    }
    CleanUpProgressBar();
    gSelectedBootOption = 0;
    EXPECT_FALSE(gRamDiskRegistered);
    EXPECT_TRUE(sim::RamDisks(Machine).empty());
    for (const std::string &Fault : sim::RamDiskFaults(Machine)) ADD_FAILURE() << "RAM disk: " << Fault;
    EXPECT_EQ(Server().LiveChildren(), 0u);
    for (const std::string &Fault : Server().Faults()) ADD_FAILURE() << "server: " << Fault;
    EXPECT_TRUE(sim::LiveImages(Machine).empty());
    NetMachine::TearDown();
  }

  // A recovery image of Size bytes with the loader inside, on the server with its signature.
  void ServeRecovery(size_t Size = kMiB / 2) {
    Iso = sim::MakeImageBytes("recovery iso " + std::to_string(Size), Size);
    std::string LoaderFile(Loader.begin(), Loader.end());
    sim::RegisterDiskImage(Machine, Iso,
                           [LoaderFile](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", LoaderFile); });
    Signature = SignWithDevelopmentKey(Iso);
    ASSERT_EQ(Signature.size(), 256u);
    Server().AddFile(kSignatureUrl, Signature);
    Server().AddFile(kImageUrl, Iso);
  }

  // The next request (the signature's, when it is to be downloaded) is answered from the
  // files, and the image's requests after it by Exchanges in order.
  void ScriptImageRequests(const std::vector<sim::HttpExchange> &Exchanges) {
    Server().Script(sim::HttpExchange{});
    for (const sim::HttpExchange &Exchange : Exchanges) Server().Script(Exchange);
  }

  EFI_STATUS Run() { return RunISOBootSequence2(kSignatureName, kImageName, &FailureCode, &HttpStatus); }

  // An interface list from an earlier operation with its interface configured.
  void ConfigureInterfaces() {
    ReleaseList();
    ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
    for (IFCONFIG_PRIVATE_DATA2 *Interface : Records()) Interface->IsConfigured = TRUE;
    gNicConfigured = TRUE;
  }

  static std::vector<DOWNLOAD_FILE_DATA *> Registry() {
    std::vector<DOWNLOAD_FILE_DATA *> Found;
    LIST_ENTRY *Head = &ListheadFileData->Link;
    for (LIST_ENTRY *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) {
      Found.push_back(BASE_CR(Node, DOWNLOAD_FILE_DATA, Link));
    }
    return Found;
  }

  sim::HttpServer &Server() { return sim::Http(Machine); }
  std::vector<sim::HttpRequestRecord> RequestsFor(const std::u16string &Url) {
    std::vector<sim::HttpRequestRecord> Found;
    for (const sim::HttpRequestRecord &Request : Server().Requests()) {
      if (Request.Url == Url) Found.push_back(Request);
    }
    return Found;
  }
  std::vector<std::string> ImageRanges() {
    std::vector<std::string> Ranges;
    for (const sim::HttpRequestRecord &Request : RequestsFor(kImageUrl)) {
      Ranges.push_back(Request.Header("Range").value_or(""));
    }
    return Ranges;
  }

  // The log's lines that begin with Prefix, in order.
  std::vector<std::string> LogLinesStarting(const std::string &Prefix) const {
    std::vector<std::string> Found;
    for (const std::string &Line : Lines(Log())) {
      if (Line.compare(0, Prefix.size(), Prefix) == 0) Found.push_back(Line);
    }
    return Found;
  }
  // The "Free: " lines of the records, their addresses dropped.
  std::vector<std::string> RecordFrees() const {
    std::vector<std::string> Found;
    for (const std::string &Line : LogLinesStarting("Free: RunISOBootSequence")) {
      Found.push_back(Line.substr(0, Line.rfind(' ')));
    }
    return Found;
  }

  // What the loader found when it was started.
  struct LOADER_START {
    size_t RamDisks;
    bool DialogGone;
    bool ListGone;
    size_t Records;
  };

  sim::Nic *Eth0 = nullptr;
  std::vector<uint8_t> Loader = sim::MakeImageBytes("loader", 8192);
  EFI_STATUS LoaderAnswer = EFI_SUCCESS;
  LOADER_START AtLoaderStart = {};
  std::vector<uint8_t> Iso;
  std::vector<uint8_t> Signature;
  UINT32 FailureCode = 99;
  UINT32 HttpStatus = 42;
};

}  // namespace test

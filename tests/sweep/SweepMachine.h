// A machine that offers every menu entry (the BIOS family with all modes, a prior boot
// detected), with a log stick, a wired NIC, the web server holding each download-and-run
// application and a signed recovery image per recovery entry, and a loader inside the images
// that returns. The application is booted on it afresh for each run of a sweep.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BuildSettings.h"
#include "sim/Hii.h"
#include "sim/Http.h"
#include "sim/Images.h"
#include "sim/Network.h"
#include "sim/PriorBoot.h"
#include "sim/RamDisk.h"
#include "sim/Smbios.h"
#include "tests/app/ClassificationFixture.h"
#include "tests/base/LogFixture.h"
#include "tests/boot/ApplicationMenuFixture.h"
#include "tests/boot/DevelopmentSigner.h"

namespace test {

const std::u16string kRecoveryUrl = u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/bimage/wim_staging/";
const std::u16string kWiredImageUrl = kRecoveryUrl + u"VKR_WinPE_ARM64.ISO";
const std::u16string kWirelessImageUrl = kRecoveryUrl + u"VKR_WinRE_ARM64.ISO";
const std::u16string kVdiAppUrl = u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/vdiboot/efi_staging/arm/vdi.efi";
const std::u16string kFieldServiceAppUrl =
    u"https://" CLOUD_SERVICE_HOST_TEXT u"/static_file/download2/cloud/production/arm/RbService.efi";
const std::u16string kFirmwareUpdateAppUrl =
    u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/fwupdate/efi_staging/arm/FwUpdateA.efi";

constexpr size_t kSweepIsoSize = 64 * 1024;
constexpr size_t kSweepAppSize = 20000;

// The recovery image of Size bytes and its signature, made once for every machine of a sweep.
inline const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> &SignedIso(size_t Size) {
  static std::map<size_t, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> Made;
  auto Found = Made.find(Size);
  if (Found == Made.end()) {
    std::vector<uint8_t> Bytes = sim::MakeImageBytes("recovery iso", Size);
    std::vector<uint8_t> Signature = SignWithDevelopmentKey(Bytes);
    Found = Made.emplace(Size, std::make_pair(std::move(Bytes), std::move(Signature))).first;
  }
  return Found->second;
}

class SweepMachine {
 public:
  explicit SweepMachine(size_t IsoSize = kSweepIsoSize) : Iso(SignedIso(IsoSize).first) {
    sim::InstallHii(Machine);
    sim::InstallSmbios(Machine, TableWithBiosVersion("000KT1"));
    sim::InstallPriorBoot(Machine, 1, 1);
    sim::AddNic(Machine, sim::NicOptions());
    ServeApplication(kVdiAppUrl, "vdi");
    ServeApplication(kFieldServiceAppUrl, "field service");
    ServeApplication(kFirmwareUpdateAppUrl, "firmware update");
    sim::ImageOptions Returns;
    Returns.Name = "loader";
    sim::RegisterImage(Machine, Loader, Returns);
    std::string LoaderFile(Loader.begin(), Loader.end());
    sim::RegisterDiskImage(Machine, Iso,
                           [LoaderFile](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", LoaderFile); });
    ServeRecovery(kWiredImageUrl, SignedIso(IsoSize));
    ServeRecovery(kWirelessImageUrl, SignedIso(IsoSize));
  }

  // Replaces the signature of the image at ImageUrl with one over other bytes.
  void ServeWrongSignature(const std::u16string &ImageUrl) {
    Server.AddFile(ImageUrl + u".RSIG", SignWithDevelopmentKey(Loader));
  }

  // The keys that choose Entry in a freshly drawn menu.
  void Choose(MenuEntry Entry) {
    for (UINTN Step = 0; Step < Entry; Step++) Machine.PressKey(SCAN_DOWN);
    Machine.PressKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  }

  // The menu as a pass draws it: the first entry highlighted, waiting for a key.
  bool AtFreshMenu() {
    if (Machine.LastOutcome() != sim::Outcome::WaitingForKey || Machine.PendingKeys() != 0) return false;
    const std::string First = "Morvex Cloud Rebuild Recovery (Ethernet or Wireless)";
    sim::Console &Screen = Machine.Screen();
    for (UINTN Row = 0; Row < Screen.Rows(); Row++) {
      size_t Column = Screen.RowAscii(Row).find(First);
      if (Column != std::string::npos) return Screen.At(Column, Row).Attribute == (EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY);
    }
    return false;
  }

  std::string Log() const { return Stick.ReadFile(kLogFile); }

  sim::Machine Machine;
  sim::Volume &Stick = AddLogStick(Machine);
  sim::HttpServer &Server = sim::Http(Machine);
  std::vector<uint8_t> Iso;
  std::vector<uint8_t> Loader = sim::MakeImageBytes("loader", 8192);

 private:
  void ServeApplication(const std::u16string &Url, const std::string &Name) {
    std::vector<uint8_t> Bytes = sim::MakeImageBytes(Name, kSweepAppSize);
    sim::ImageOptions Options;
    Options.Name = Name;
    sim::RegisterImage(Machine, Bytes, Options);
    Server.AddFile(Url, Bytes);
  }
  void ServeRecovery(const std::u16string &ImageUrl, const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> &Signed) {
    Server.AddFile(ImageUrl, Signed.first);
    Server.AddFile(ImageUrl + u".RSIG", Signed.second);
  }
};

}  // namespace test

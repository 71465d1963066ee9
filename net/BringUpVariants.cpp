#include "net/BringUpVariants.h"

#include "base/MachineMode.h"
#include "net/WirelessBoot.h"

namespace {

BOOLEAN Always() { return TRUE; }
BOOLEAN NotBootedOverWiFi() { return !gWirelessSelected; }
BOOLEAN WiFiDeployMode() { return MvxDeployWiFiMachineMode; }

constexpr BRING_UP_VARIANT_RECORD kVariants[] = {
    // BringUpApplication
    {u"DEBUG: RunEFISequence2(): Not an WiFi [%ls], skipping\n",
     u"DEBUG: RunEFISequence2(): Found network device [%ls]\n",
     u"DEBUG: RunEFISequence2(): ERROR: [%ls] DHCP timout [%d]\n",
     u"DEBUG: RunEFISequence2(): ERROR: [%ls] Media check no connection [%d]\n",
     u"DEBUG: RunEFISequence2(): ERROR: [%ls] DHCP error [%d]\n",
     u"DEBUG: RunEFISequence2(): [%ls] SUCCESS Initialize\n", NotBootedOverWiFi, Always, TRUE},
    // BringUpRecovery
    {u"DEBUG: RunISOBootSequence2(): Not an ethernet [%ls], skipping\n",
     u"DEBUG: RunISOBootSequence2(): Found network device [%ls]\n",
     u"DEBUG: RunISOBootSequence2(): ERROR: [%ls] DHCP timout [%d]\n",
     u"DEBUG: RunISOBootSequence2(): ERROR: [%ls] Media check no connection [%d]\n",
     u"DEBUG: RunISOBootSequence2(): ERROR: [%ls] DHCP error [%d]\n",
     u"DEBUG: RunISOBootSequence2(): [%ls] SUCCESS Initialize. Handle[%x]\n", Always, WiFiDeployMode, FALSE},
};

constexpr BRING_UP_FAILURE_SCREEN kAnyNetworkScreen = {
    u"Network device not found",
    u"Failed to initialize network device.",
    u"Please check your network connection and setting.",
};
constexpr BRING_UP_FAILURE_SCREEN kWiredNetworkScreen = {
    u"Wired network device not found",
    u"Morvex Cloud Rebuild Recovery will use a wired network.",
    u"Please check your network connection and setting.\n",
};

}  // namespace

const BRING_UP_VARIANT_RECORD *BringUpVariantRecord(BRING_UP_VARIANT Variant) {
  return (UINTN)Variant < ARRAY_SIZE(kVariants) ? &kVariants[Variant] : NULL;
}

BOOLEAN BringUpAccepts(const BRING_UP_VARIANT_RECORD *Record, const IFCONFIG_INTERFACE_BLOCK *IfCb) {
  return IfCb->IsWireless ? Record->WirelessAccepted() : Record->WiredAccepted();
}

const BRING_UP_FAILURE_SCREEN *BringUpFailureScreen(const BRING_UP_VARIANT_RECORD *Record) {
  return Record->WirelessAccepted() ? &kAnyNetworkScreen : &kWiredNetworkScreen;
}

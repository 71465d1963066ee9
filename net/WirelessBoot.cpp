/*
 * Decides whether the running image came over Wi-Fi by searching its device path, converted to
 * text, for the Wi-Fi node name. Each lookup that fails ends in FALSE, so the result defaults to
 * not wireless.
 */
#include "net/WirelessBoot.h"

#include "base/DebugLog.h"
#include "base/RunState.h"
#include "platform/Firmware.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/String.h"
#include "platform/uefi/DevicePathText.h"
#include "base/TracedPool.h"

BOOLEAN gWirelessSelected = FALSE;

namespace {

// The text form of a Wi-Fi device path node.
constexpr const CHAR16 *kWiFiNodeText = u"Wi-Fi";

BOOLEAN LoadedImageIsOnWiFi() {
  const EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  // GET_PROTOCOL only borrows the interface, so no CloseProtocol has to follow.
  EFI_STATUS Status =
      OpenProtocolOf(gAppImageHandle, &DevicePath, gAppImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IsWirelessSelected(): ERROR: LoadedImageDevicePathProtocol Not Found. Status = %d\n", Status);
    return FALSE;
  }

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = NULL;
  // The order matters: ToText may be dereferenced only once the lookup has succeeded.
  if (EFI_ERROR(LocateProtocolOf(&ToText)) || ToText->ConvertDevicePathToText == NULL) {
    DEBUG_LOG(u"DEBUG: IsWirelessSelected(): ERROR: DevicePathtoTextProtocol Not Found.\n");
    return FALSE;
  }

  // The protocol allocates the text and leaves freeing it to the caller, hence the pool holder.
  TracedPool<CHAR16> Text(TracedAs(u"IsWirelessSelected() TextLoadedImageDevicePath"),
                          ToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE));
  BOOLEAN Found = Text && StrStr(Text.Get(), kWiFiNodeText) != NULL;
  if (Found) {
    DEBUG_LOG(u"DEBUG: IsWirelessSelected(): SUCCESS with %ls\n", Text.Get());
  } else {
    DEBUG_LOG(u"DEBUG: IsWirelessSelected(): WIFI_DEV_PATH not found in %ls\n", Text.Get());
  }
  DEBUG_LOG(u"%ls\n", Text.Get());
  return Found;
}

}  // namespace

VOID IsWirelessSelected() {
  BOOLEAN Selected = LoadedImageIsOnWiFi();
  DEBUG_LOG(u"DEBUG: IsWirelessSelected(): End [%d]\n", Selected);
  // Assigned on each call, so a failed check also overwrites an earlier TRUE.
  gWirelessSelected = Selected;
}

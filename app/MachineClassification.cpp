/*
 * Derives the machine-mode flags from the first three characters of the SMBIOS BIOS version,
 * compared in upper case. Smbios_CheckVendorAndBiosStrings() finds the tables, has them scanned,
 * takes the version string out of the type 0 structure and matches its start against two families.
 * The flags are only raised here, never cleared, so they keep their earlier values when no family
 * matches or a step fails.
 */
#include "app/MachineClassification.h"

#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "base/MachineMode.h"
#include "app/SmbiosAccess.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

namespace {

// The BIOS family: the first three characters of the BIOS version.
constexpr UINTN kFamilyCharacters = 3;
// Three characters and a terminator, at two bytes each.
constexpr UINTN kFamilyBufferBytes = 8;

}  // namespace

EFI_STATUS ConvertStrToUpperCaseAscii16(CHAR16 *String) {
  if (String == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (; *String != 0; String++) {
    if (*String >= u'a' && *String <= u'z') {
      *String = static_cast<CHAR16>(*String - u'a' + u'A');
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS Smbios_CheckVendorAndBiosStrings() {
  // Declared in this order so that the BIOS version goes before the family.
  TracedPool<CHAR16> ptrToBiosString(TracedAs(u"Smbios_CheckVendorAndBiosStrings() ptrToBiosString"));
  // Traced where Smbios_GetString makes it.
  TracedPool<CHAR16> StringBIOS(FreeTracedAs(u"Smbios_CheckVendorAndBiosStrings() StringBIOS"));

  SMBIOS_PRIVATE_DATA Private;
  if (EFI_ERROR(Smbios_Initialize(&Private))) {
    DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Smbios_Initialize failed...\n");
    return EFI_ABORTED;
  }
  EFI_STATUS Status = Private.ScanSmbios(&Private);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Smbios scan failed...\n");
    return Status;
  }
  // The scan reports success even when it finds nothing, so a missing type 0 structure shows up
  // only here.
  if (Private.Table0 == NULL) {
    DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Table0 == NULL, aborting...\n");
    return EFI_ABORTED;
  }

  // A structure too short to hold the field gives string number 0, which Smbios_GetString()
  // answers with an error.
  UINT8 BiosVersion = Smbios_FormattedByte(Private.Table0, SMBIOS_TYPE0_BIOS_VERSION_OFFSET);
  Status = Private.Smbios_GetString(&Private, Private.Table0, BiosVersion, StringBIOS.OutPointer());
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: GetString for BIOSVersion failed %d\n", Status);
    return Status;
  }
  DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): SMBIOS BiosVersion string [%ls]\n", StringBIOS.Get());

  // After a failed allocation the conversion below gets NULL and returns EFI_INVALID_PARAMETER, so
  // StrCmp() is not reached.
  if (ptrToBiosString.Allocate(kFamilyBufferBytes) != NULL) {
    StrnCpyS(ptrToBiosString.Get(), kFamilyBufferBytes / sizeof(CHAR16), StringBIOS.Get(), kFamilyCharacters);
  }
  DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): SMBIOS BiosVersion string Ridgebook first 3 [%ls]\n",
            ptrToBiosString.Get());
  Status = ConvertStrToUpperCaseAscii16(ptrToBiosString.Get());
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: ConvertStrToUpperCaseAscii16() failed #2 %d\n",
              Status);
    return Status;
  }

  BOOLEAN VdiFamily = StrCmp(ptrToBiosString.Get(), u"000") == 0;
  // "000" counts as both families and raises all three flags; "R7K", or "r7k" before the
  // conversion, raises the last two.
  BOOLEAN ServiceFamily = VdiFamily || StrCmp(ptrToBiosString.Get(), u"R7K") == 0;
  if (VdiFamily) {
    MvxVDIMachineMode = TRUE;
  }
  DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): VDI BIOS compare results MvxVDIMachineMode[%d]\n",
            MvxVDIMachineMode);
  if (ServiceFamily) {
    MvxFwUpdateMode = TRUE;
  }
  DEBUG_LOG(u"DEBUG: Smbios_CheckVendorAndBiosStrings(): FwUpdate BIOS compare results MvxFwUpdateMode[%d]\n",
            MvxFwUpdateMode);
  if (ServiceFamily) {
    MvxDeployWiFiMachineMode = TRUE;
  }
  DEBUG_LOG(
      u"DEBUG: Smbios_CheckVendorAndBiosStrings(): WiFiDeploy BIOS compare results MvxDeployWiFiMachineMode[%d]\n",
      MvxDeployWiFiMachineMode);
  return EFI_SUCCESS;
}

// The network bring-up on its own, for the end-to-end tests on the emulated PC.
//
// A second image of the application's code with an entry point of its own (the firmware
// build links it with /entry:NetworkHarnessMain, so the application's EfiMain and its menu
// are never reached). It starts the way the application does (firmware pointers, load
// options and debug-log decision, machine classification, the Wi-Fi boot check), then:
//
//   1. reads the settings file \harness.txt of its boot volume (optional), lines of
//      key=value, '#' starting a comment:
//        variant=application         the bring-up of the EFI application sequence (default)
//        variant=recovery            the bring-up of the ISO recovery sequence
//        wireless-selected=yes|no    overrides what the Wi-Fi boot check found
//   2. sets the 80x25 text mode, creates the status dialog and draws its frame;
//   3. runs BringUpNetwork with the chosen variant, which writes the status rows and, when
//      no interface comes up, waits for R or Esc;
//   4. writes one result line at the top of the screen, above the dialog,
//        Network harness: status [S] failure [F] interfaces [N] interface [NAME] address [A.B.C.D]
//      S the bring-up's status (low 32 bits, as the application prints it), F the failure
//      code, N the interfaces discovered, NAME and the address those of the interface marked
//      configured ("-" for both when none is), and resets the machine, which ends QEMU.
//
// A settings file it cannot read or parse is reported on the console instead of a result
// line, and the machine is reset all the same.
#include "base/DebugLog.h"
#include "app/Initialize.h"
#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "base/RunState.h"
#include "net/InterfaceInfo.h"
#include "net/InterfaceList.h"
#include "net/NetworkBringUp.h"
#include "net/WirelessBoot.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"
#include "platform/kit/Protocol.h"
#include "platform/uefi/LoadedImage.h"
#include "platform/uefi/SimpleFileSystem.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleMode.h"
#include "ui/ConsoleOutput.h"
#include "ui/Dialog.h"
#include "tests/e2e/efi-support/HarnessDialog.h"
#include "tests/e2e/efi-support/SettingsFile.h"

namespace {

constexpr const CHAR16 *kSettingsPath = u"\\harness.txt";

struct HarnessSettings {
  BRING_UP_VARIANT Variant = BringUpApplication;
  // -1: as the Wi-Fi boot check found; 0 or 1: gWirelessSelected forced to that.
  INT32 WirelessSelected = -1;
};

// One setting of the file; FALSE for a key or value it does not know.
bool ApplySetting(settings_file::TEXT Key, settings_file::TEXT Value, HarnessSettings *Out) {
  if (Key.Is("variant")) {
    if (Value.Is("application") || Value.Is("recovery")) {
      Out->Variant = Value.Is("application") ? BringUpApplication : BringUpRecovery;
      return true;
    }
    return false;
  }
  if (Key.Is("wireless-selected")) {
    if (Value.Is("yes") || Value.Is("no")) {
      Out->WirelessSelected = Value.Is("yes") ? 1 : 0;
      return true;
    }
    return false;
  }
  return false;
}

// Reads the settings file of the volume the harness was loaded from; no file is no settings.
// On an error the console says why.
EFI_STATUS ReadSettings(HarnessSettings *Out) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status = HandleProtocolOf(gImageHandle, &LoadedImage);
  if (EFI_ERROR(Status)) {
    Print(u"Network harness: no loaded image protocol [%d]\r\n", Status);
    return Status;
  }
  EFI_HANDLE Device = LoadedImage->DeviceHandle;
  if (!HasProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(Device)) {
    // Not loaded from a file system (a memory image, say): nothing to read.
    return EFI_SUCCESS;
  }
  return settings_file::Load(
      gBS, Device, kSettingsPath,
      [Out](settings_file::TEXT Key, settings_file::TEXT Value) { return ApplySetting(Key, Value, Out); },
      [](const CHAR16 *Reason, UINTN BadLine, EFI_STATUS Status) {
        Print(u"Network harness: %s %s, line %d (variant=application|recovery, wireless-selected=yes|no) [%d]\r\n",
              kSettingsPath, Reason, (UINT32)BadLine, Status);
      });
}

VOID PrintResult(EFI_STATUS Status, UINT32 FailureCode) {
  UINTN Interfaces = 0;
  const IFCONFIG_INTERFACE_BLOCK *Configured = NULL;
  if (PrivateIfConfig != NULL) {
    for (LIST_ENTRY *Entry = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Entry);
         Entry = GetNextNode(&PrivateIfConfig->Link, Entry)) {
      IFCONFIG_PRIVATE_DATA2 *Record = IFCONFIG_PRIVATE_FROM_LINK(Entry);
      Interfaces++;
      if (Record->IsConfigured && Record->IfCB != NULL && Configured == NULL) {
        Configured = Record->IfCB;
      }
    }
  }

  CHAR16 Address[16] = u"-";
  const CHAR16 *Name = u"-";
  if (Configured != NULL) {
    Name = InterfaceName(Configured);
    if (Configured->IfInfo != NULL) {
      const UINT8 *Bytes = Configured->IfInfo->StationAddress.Addr;
      UnicodeSPrint(Address, sizeof(Address), u"%d.%d.%d.%d", Bytes[0], Bytes[1], Bytes[2], Bytes[3]);
    }
  }

  // At the top, above the dialog: a line too long for a row goes on in the next one, and the
  // screen does not scroll the dialog away.
  SetTextAttribute(EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  gST->ConOut->SetCursorPosition(gST->ConOut, 0, 0);
  Print(u"Network harness: status [%d] failure [%d] interfaces [%d] interface [%s] address [%s]\r\n", Status,
        FailureCode, (UINT32)Interfaces, Name, Address);
  DEBUG_LOG(u"DEBUG: NetworkHarness: status [%d] failure [%d] interfaces [%d] interface [%s] address [%s]\n", Status,
            FailureCode, (UINT32)Interfaces, Name, Address);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI NetworkHarnessMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EnterImage(ImageHandle, SystemTable);
  SaveTextMode();
  // As the application's start-up: the debug log decision (a USB stick with \MorvexLog
  // turns it on), the machine mode the recovery variant filters by, the Wi-Fi boot check.
  Initialize();
  Smbios_CheckVendorAndBiosStrings();
  IsWirelessSelected();

  HarnessSettings Settings;
  EFI_STATUS Status = ReadSettings(&Settings);
  if (!EFI_ERROR(Status)) {
    if (Settings.WirelessSelected >= 0) {
      gWirelessSelected = Settings.WirelessSelected != 0 ? TRUE : FALSE;
    }
    PrepareHarnessDialog();
    UINT32 FailureCode = 0;
    Status = BringUpNetwork(Settings.Variant, &FailureCode);
    PrintResult(Status, FailureCode);
  }

  CleanUpDialogSmall();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  return Status;
}

// SMBIOS structure tables as a firmware may hand them over: the structures' bytes, and an
// entry point whose structure count and table length need not match them. The classification
// reads the BIOS version; the accessor's walks and string reads must stay inside the table
// (the simulated table ends right before an inaccessible page).
#include <fuzzer/FuzzedDataProvider.h>

#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "app/SmbiosAccess.h"
#include "fuzz/FuzzMachine.h"
#include "platform/kit/Memory.h"
#include "sim/Smbios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  UINT16 Count = Input.ConsumeIntegral<UINT16>();
  UINT8 Type = Input.ConsumeIntegral<UINT8>();
  UINT8 StringNumber = Input.ConsumeIntegral<UINT8>();
  std::vector<uint8_t> Bytes = Input.ConsumeRemainingBytes<uint8_t>();
  if (Bytes.empty()) return 0;
  if (Bytes.size() > 0xFFFF) Bytes.resize(0xFFFF);  // what a 2.x entry point can address
  std::unique_ptr<sim::Machine> Machine = fuzz::NewMachine();
  sim::SmbiosTable Table;
  Table.AddRaw(Bytes);
  sim::InstallSmbios(*Machine, Table, {Count, static_cast<UINT16>(Bytes.size())});

  MvxVDIMachineMode = MvxFwUpdateMode = MvxDeployWiFiMachineMode = FALSE;
  EFI_STATUS Status = Smbios_CheckVendorAndBiosStrings();
  fuzz::Require(!EFI_ERROR(Status) || !(MvxVDIMachineMode || MvxFwUpdateMode || MvxDeployWiFiMachineMode),
                "a failed classification set a machine-mode flag");

  SMBIOS_PRIVATE_DATA Private;
  if (!EFI_ERROR(Smbios_Initialize(&Private))) {
    Private.ScanSmbios(&Private);
    for (UINT8 Wanted : {UINT8(0), UINT8(1), UINT8(4), UINT8(127), Type}) {
      for (UINT32 Index = 0; Index < 3; Index++) {
        const SMBIOS_STRUCTURE *Structure = NULL;
        if (EFI_ERROR(Private.GetSmBiosTable(&Private, Wanted, &Structure, Index))) {
          fuzz::Require(Structure == NULL, "a failed look-up answered a structure");
          continue;
        }
        fuzz::Require(Structure != NULL && Structure->Type == Wanted, "a look-up answered another type");
        for (UINT8 Number : {UINT8(1), UINT8(2), StringNumber}) {
          CHAR16 *String = NULL;
          if (!EFI_ERROR(Private.Smbios_GetString(&Private, Structure, Number, &String))) FreePool(String);
        }
        Smbios_FormattedByte(Structure, StringNumber);
      }
    }
  }
  fuzz::RequirePoolAsBefore(*Machine, 0);
  MvxVDIMachineMode = MvxFwUpdateMode = MvxDeployWiFiMachineMode = FALSE;
  return 0;
}

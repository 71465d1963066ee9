/*
 * Builds the boot services table: the header first, then each group of services fills its own
 * slots.
 */
#include "sim/Services.h"

namespace sim {

void FillBootServices(EFI_BOOT_SERVICES &Table) {
  Table.Hdr =
      EFI_TABLE_HEADER{EFI_BOOT_SERVICES_SIGNATURE, EFI_2_100_SYSTEM_TABLE_REVISION, sizeof(EFI_BOOT_SERVICES), 0, 0};
  FillMemoryServices(Table);
  FillEventServices(Table);
  FillProtocolServices(Table);
  FillImageServices(Table);
}

}  // namespace sim

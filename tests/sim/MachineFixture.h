// A machine attached to the test's thread: the test calls its services the way application
// code linked into the test does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/Guid.h"
#include "sim/Machine.h"

class AttachedMachine : public ::testing::Test {
 protected:
  AttachedMachine() { M.Attach(); }

  EFI_STATUS Out(const CHAR16 *Text) { return St->ConOut->OutputString(St->ConOut, Text); }

  sim::Machine M;
  EFI_SYSTEM_TABLE *St = M.SystemTable();
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  EFI_RUNTIME_SERVICES *Rt = St->RuntimeServices;
};

// Some protocol GUIDs and interfaces for the handle database tests.
inline constexpr EFI_GUID kGuidA = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr EFI_GUID kGuidB = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};

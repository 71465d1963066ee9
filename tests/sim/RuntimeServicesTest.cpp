/*
 * Exercises the simulated clock, variables, reset, watchdog, image exit and configuration tables.
 * Calls go through the runtime and boot services tables, as an application makes them, and their
 * effects are read back from the machine. Time is virtual and moves on with Stall, so the expected
 * times are exact. A reset or an exit of the image leaves the service as a C++ exception, which
 * the test has to catch before it looks at what the machine recorded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "sim/RealTimeClock.h"

namespace {

// Differs from gEfiGlobalVariableGuid, so the tests can look up one name under two vendors.
constexpr EFI_GUID kVendor = {0x44444444, 0x4444, 0x4444, {4, 4, 4, 4, 4, 4, 4, 4}};

class RuntimeServicesTest : public AttachedMachine {
 protected:
  EFI_TIME Now() {
    EFI_TIME Time{};
    EXPECT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
    return Time;
  }
  static EFI_TIME Date(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
    return sim::CalendarTime(Year, Month, Day, Hour, Minute, Second);
  }
  static std::string Text(const EFI_TIME &T) {
    // The text takes 29 characters and a terminator.
    char Buffer[40];
    std::snprintf(Buffer, sizeof(Buffer), "%04u-%02u-%02u %02u:%02u:%02u.%09u", T.Year, T.Month, T.Day, T.Hour,
                  T.Minute, T.Second, T.Nanosecond);
    return Buffer;
  }
};

TEST_F(RuntimeServicesTest, GetTimeIsThePowerOnTimePlusVirtualTime) {
  EXPECT_EQ(Text(Now()), "2026-01-15 10:00:00.000000000");
  // Stall takes microseconds, so this is 1.5 seconds.
  Bs->Stall(1500 * 1000);
  EXPECT_EQ(Text(Now()), "2026-01-15 10:00:01.500000000");

  // This sets the time of power-on and not the present time: 23:59:58 plus the 1.5 seconds already
  // passed reads as 23:59:59.5.
  M.SetWallClock(Date(2024, 2, 28, 23, 59, 58));
  EXPECT_EQ(Text(Now()), "2024-02-28 23:59:59.500000000");
  Bs->Stall(1000 * 1000);
  // 2.5 seconds have passed, which leads into the leap day of 2024. The next date crosses the end
  // of a year by the same amount.
  EXPECT_EQ(Text(Now()), "2024-02-29 00:00:00.500000000");
  M.SetWallClock(Date(2025, 12, 31, 23, 59, 58));
  EXPECT_EQ(Text(M.WallClock()), "2026-01-01 00:00:00.500000000");

  M.FailGetTime(true);
  EFI_TIME Time{};
  EXPECT_EQ(Rt->GetTime(&Time, nullptr), EFI_DEVICE_ERROR);
}

TEST_F(RuntimeServicesTest, TheSecondsChangeOncePerVirtualSecond) {
  int Changes = 0;
  UINT8 Last = Now().Second;
  for (int Step = 0; Step < 30; Step++) {
    Bs->Stall(100 * 1000);
    UINT8 Second = Now().Second;
    // Adds 1 for a change. Testing for inequality also covers the step from 59 to 0. Thirty steps
    // of 100 ms make 3 seconds, hence 3 changes.
    Changes += Second != Last;
    Last = Second;
  }
  EXPECT_EQ(Changes, 3);
}

TEST_F(RuntimeServicesTest, GetVariableTellsTheSizeThenCopies) {
  M.SetVariable(u"Setting", kVendor, {1, 2, 3});
  UINTN Size = 0;
  // A size of 0 makes this a query: the call fails but stores the needed size, which the next call
  // passes back as the capacity of Data.
  EXPECT_EQ(Rt->GetVariable(u"Setting", &kVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3u);
  UINT8 Data[3] = {};
  UINT32 Attributes = 0;
  ASSERT_EQ(Rt->GetVariable(u"Setting", &kVendor, &Attributes, &Size, Data), EFI_SUCCESS);
  EXPECT_EQ(Data[2], 3);
  // M.SetVariable got no attributes above, so these are its defaults.
  EXPECT_EQ(Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  // Name and vendor GUID identify a variable together; either one alone does not find it.
  EXPECT_EQ(Rt->GetVariable(u"Setting", &gEfiGlobalVariableGuid, nullptr, &Size, Data), EFI_NOT_FOUND);
  EXPECT_EQ(Rt->GetVariable(u"Other", &kVendor, nullptr, &Size, Data), EFI_NOT_FOUND);
}

TEST_F(RuntimeServicesTest, SetVariableWritesReplacesAndDeletes) {
  const UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  UINT8 First[2] = {7, 8};
  ASSERT_EQ(Rt->SetVariable(u"Count", &kVendor, Volatile, 2, First), EFI_SUCCESS);
  ASSERT_NE(M.Variable(u"Count", kVendor), nullptr);
  EXPECT_EQ(*M.Variable(u"Count", kVendor), (std::vector<uint8_t>{7, 8}));
  // An existing variable cannot change its attributes by a write. Runtime access without boot
  // service access is refused as well.
  EXPECT_EQ(Rt->SetVariable(u"Count", &kVendor, Volatile | EFI_VARIABLE_NON_VOLATILE, 2, First), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(u"Count", &kVendor, EFI_VARIABLE_RUNTIME_ACCESS, 2, First), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Rt->SetVariable(u"Count", &kVendor, Volatile, 1, First + 1), EFI_SUCCESS);
  // The new value replaces the old one whole, so one byte is left and not two.
  EXPECT_EQ(*M.Variable(u"Count", kVendor), (std::vector<uint8_t>{8}));
  // A size of zero deletes the variable, so deleting it again finds nothing.
  ASSERT_EQ(Rt->SetVariable(u"Count", &kVendor, Volatile, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(M.Variable(u"Count", kVendor), nullptr);
  EXPECT_EQ(Rt->SetVariable(u"Count", &kVendor, 0, 0, nullptr), EFI_NOT_FOUND);
}

TEST_F(RuntimeServicesTest, VariableNamesAreListedInTheOrderTheyWereMade) {
  M.SetVariable(u"One", kVendor, {1});
  M.SetVariable(u"Two", gEfiGlobalVariableGuid, {2});
  // An empty name starts the listing. Each later call takes the previous name and GUID as its
  // position, so both must be passed back unchanged.
  CHAR16 Name[16] = {0};
  EFI_GUID Guid{};
  UINTN Size = sizeof(Name);
  ASSERT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Name), u"One");
  Size = 2;
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_BUFFER_TOO_SMALL);
  // "Two" and its terminator are 4 units of 2 bytes. The failed call left the position at "One",
  // so the retry with this size goes on from there.
  EXPECT_EQ(Size, 8u);
  ASSERT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Name), u"Two");
  EXPECT_TRUE(sim::SameGuid(Guid, gEfiGlobalVariableGuid));
  Size = sizeof(Name);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_NOT_FOUND);
}

TEST_F(RuntimeServicesTest, AResetIsThrownToTheCallerAndLosesVolatileVariables) {
  M.SetVariable(u"Kept", kVendor, {1});
  // Without the non-volatile attribute the variable does not outlast the reset.
  M.SetVariable(u"Lost", kVendor, {2}, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  try {
    Rt->ResetSystem(EfiResetShutdown, EFI_ABORTED, 0, nullptr);
    FAIL() << "ResetSystem returned";
  } catch (const sim::MachineReset &Reset) {
    EXPECT_EQ(Reset.Record.Type, EfiResetShutdown);
  }
  // The machine has finished its part of the reset by the time the exception is caught: record,
  // outcome and the loss of volatile variables.
  ASSERT_NE(M.LastReset(), nullptr);
  EXPECT_EQ(M.LastReset()->Status, EFI_ABORTED);
  EXPECT_EQ(M.LastOutcome(), sim::Outcome::Reset);
  EXPECT_NE(M.Variable(u"Kept", kVendor), nullptr);
  EXPECT_EQ(M.Variable(u"Lost", kVendor), nullptr);
}

TEST_F(RuntimeServicesTest, AnExpiredWatchdogResetsTheMachine) {
  EXPECT_EQ(M.WatchdogTimeout(), 300u);
  ASSERT_EQ(Bs->SetWatchdogTimer(5, 0x10000, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(M.WatchdogTimeout(), 5u);
  Bs->Stall(4 * 1000 * 1000);
  // Setting the timer again at 4 seconds moves its expiry from 5 to 9.
  Bs->SetWatchdogTimer(5, 0x10000, 0, nullptr);
  Bs->Stall(4 * 1000 * 1000);
  // The stall would last from 8 to 10 seconds, but the reset cuts it off at 9.
  EXPECT_THROW(Bs->Stall(2 * 1000 * 1000), sim::MachineReset);
  ASSERT_NE(M.LastReset(), nullptr);
  EXPECT_TRUE(M.LastReset()->ByWatchdog);
  EXPECT_EQ(M.Now(), sim::Seconds(9));
}

TEST_F(RuntimeServicesTest, ServicesTheMachineDoesNotOfferAreRecorded) {
  EXPECT_EQ(Bs->ConnectController(M.ImageHandle(), nullptr, nullptr, TRUE), EFI_UNSUPPORTED);
  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  EXPECT_EQ(Rt->QueryVariableInfo(EFI_VARIABLE_NON_VOLATILE, &Maximum, &Remaining, &Largest), EFI_UNSUPPORTED);
  EXPECT_EQ(M.UnexpectedCalls(), (std::vector<std::string>{"ConnectController", "QueryVariableInfo"}));
}

TEST_F(RuntimeServicesTest, ConfigurationTablesAreInTheSystemTable) {
  int First = 0, Second = 0;
  M.AddConfigurationTable(kVendor, &First);
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiGlobalVariableGuid, &Second), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 2u);
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &First);
  // A null table removes the entry, and the one behind it moves up to index 0.
  ASSERT_EQ(Bs->InstallConfigurationTable(&kVendor, nullptr), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 1u);
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &Second);
  EXPECT_EQ(Bs->InstallConfigurationTable(&kVendor, nullptr), EFI_NOT_FOUND);

  // The header's CRC covers the change.
  UINT32 Stored = St->Hdr.CRC32;
  // The CRC is defined over the header with its own field zero, so the field is cleared for the
  // calculation and restored afterwards.
  St->Hdr.CRC32 = 0;
  UINT32 Computed = 0;
  Bs->CalculateCrc32(St, St->Hdr.HeaderSize, &Computed);
  St->Hdr.CRC32 = Stored;
  EXPECT_EQ(Computed, Stored);
}

TEST_F(RuntimeServicesTest, ExitOfTheImageIsThrownToTheCaller) {
  // A handle that is not the running image is refused with an ordinary return and no exception.
  EXPECT_EQ(Bs->Exit(M.NewHandle(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  try {
    Bs->Exit(M.ImageHandle(), EFI_ABORTED, 0, nullptr);
    FAIL() << "Exit returned";
  } catch (const sim::ImageExit &Exit) {
    EXPECT_EQ(Exit.Status, EFI_ABORTED);
  }
  // Exit counts as a return of the image, even with an error status.
  EXPECT_EQ(M.LastOutcome(), sim::Outcome::Returned);
}

}  // namespace

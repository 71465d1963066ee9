/*
 * Tests the protocol and handle services of the simulated machine: installing, finding, opening,
 * registering for and removing interfaces. The tests reach them mostly through the boot services
 * table, and use the machine's own methods to make handles that belong to it or to look at the
 * result. Interfaces are just addresses of fixture bytes, so a comparison of pointers tells which
 * one was found. Searches go in creation order, which many expectations rest on. Lists handed out
 * by the services are pool memory that the caller frees.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"

namespace {

class HandleDatabaseTest : public AttachedMachine {
 protected:
  // Handle is a copy that the call fills in when it is NULL, so the new handle comes back as the
  // result. A given handle comes back unchanged.
  EFI_HANDLE Install(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  // Only the addresses matter, as nothing reads the values. A1 and A2 are two different interfaces
  // for the same GUID, which shows whether the pointer is compared as well.
  UINT8 A1 = 0, A2 = 0, B1 = 0;
};

TEST_F(HandleDatabaseTest, InstallMakesAHandleAndRefusesASecondCopyOfAProtocol) {
  // The machine has handles of its own from the start, so the test counts from here and not from
  // zero.
  size_t Before = M.Handles().size();
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A1);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(M.Handles().size(), Before + 1);
  EXPECT_EQ(M.Handles().back(), Handle);
  // One handle holds a GUID once, even if the second interface is another one.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &kGuidA, EFI_NATIVE_INTERFACE, &A2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Install(Handle, kGuidB, &B1), Handle);

  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &kGuidB, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &B1);
  // An address that was not given out as a handle. It must be recognised as unknown, not
  // dereferenced.
  EFI_HANDLE Unknown = reinterpret_cast<EFI_HANDLE>(&A1);
  EXPECT_EQ(Bs->InstallProtocolInterface(&Unknown, &kGuidA, EFI_NATIVE_INTERFACE, &A1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->HandleProtocol(Unknown, &kGuidA, &Interface), EFI_INVALID_PARAMETER);
}

TEST_F(HandleDatabaseTest, TheLastProtocolTakesAHandleWithIt) {
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A1);
  // GUID and interface must both match: A2 was not installed here, so nothing is removed.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &kGuidA, &A2), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &kGuidA, &A1), EFI_SUCCESS);
  VOID *Interface = nullptr;
  // The error is for the handle, not the protocol: with its last protocol gone, the handle itself
  // is no longer valid.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &kGuidA, &Interface), EFI_INVALID_PARAMETER);

  // One the machine made stays, like a device that is still there.
  EFI_HANDLE Kept = M.NewHandle();
  M.InstallProtocol(Kept, kGuidA, &A1);
  M.UninstallProtocol(Kept, kGuidA);
  EXPECT_EQ(M.Handles().back(), Kept);
  M.RemoveHandle(Kept);
  EXPECT_EQ(Bs->HandleProtocol(Kept, &kGuidA, &Interface), EFI_INVALID_PARAMETER);
}

TEST_F(HandleDatabaseTest, LocateHandleTellsTheSizeThenFillsInCreationOrder) {
  EFI_HANDLE First = Install(nullptr, kGuidA, &A1);
  EFI_HANDLE Second = Install(nullptr, kGuidA, &A2);
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kGuidA, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  // Size now holds the room for two handles from the call before, so the null buffer is no longer
  // a question about size but a bad argument.
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kGuidA, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE Found[2] = {};
  ASSERT_EQ(Bs->LocateHandle(ByProtocol, &kGuidA, nullptr, &Size, Found), EFI_SUCCESS);
  EXPECT_EQ(Found[0], First);
  EXPECT_EQ(Found[1], Second);

  // Enough room is given again, so that the answers below cannot come from a short buffer.
  Size = sizeof(Found);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kGuidB, nullptr, &Size, Found), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, nullptr, nullptr, &Size, Found), EFI_INVALID_PARAMETER);
  Size = 0;
  EXPECT_EQ(Bs->LocateHandle(AllHandles, nullptr, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, M.Handles().size() * sizeof(EFI_HANDLE));
}

TEST_F(HandleDatabaseTest, LocateHandleBufferHandsOutPoolMemory) {
  Install(nullptr, kGuidA, &A1);
  EFI_HANDLE Second = Install(nullptr, kGuidA, &A2);
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &kGuidA, nullptr, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Buffer[1], Second);
  ASSERT_EQ(M.Memory().Live().size(), 1u);
  EXPECT_EQ(M.Memory().Live()[0].Address, Buffer);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);

  // Count and Buffer hold old values, 7 and the freed address, so the checks below prove that a
  // failed search resets both.
  Count = 7;
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &kGuidB, nullptr, &Count, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Buffer, nullptr);
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &kGuidA, nullptr, &Count, &Buffer), EFI_OUT_OF_RESOURCES);
}

TEST_F(HandleDatabaseTest, LocateProtocolFindsTheFirstHandleInOrder) {
  Install(nullptr, kGuidA, &A1);
  Install(nullptr, kGuidA, &A2);
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&kGuidA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &A1);
  EXPECT_EQ(Bs->LocateProtocol(&kGuidB, nullptr, &Interface), EFI_NOT_FOUND);
  // Interface held A1 from the search before, so the failed one has cleared it.
  EXPECT_EQ(Interface, nullptr);
}

TEST_F(HandleDatabaseTest, OpenProtocolByAttribute) {
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A1);
  EFI_HANDLE Agent = M.ImageHandle();
  VOID *Interface = nullptr;
  for (UINT32 Attributes : {EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL}) {
    Interface = nullptr;
    EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidA, &Interface, Agent, nullptr, Attributes), EFI_SUCCESS);
    EXPECT_EQ(Interface, &A1);
  }
  // Testing for a protocol returns no interface, so a null pointer is allowed here, whereas a
  // GET_PROTOCOL open with one is refused below.
  EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidA, nullptr, Agent, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidB, nullptr, Agent, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidB, &Interface, Agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidA, nullptr, Agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  // 0x40 is none of the defined open attributes.
  EXPECT_EQ(Bs->OpenProtocol(Handle, &kGuidA, &Interface, Agent, nullptr, 0x40), EFI_INVALID_PARAMETER);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(Handle, &kGuidA, &Entries, &Count), EFI_SUCCESS);
  // The two opens in the loop were recorded, in order and with their own attributes. The test-only
  // open and the refused ones left no entry.
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Entries[0].AgentHandle, Agent);
  EXPECT_EQ(Entries[0].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  Bs->FreePool(Entries);
  // One close drops both of the agent's entries, so a second finds nothing to close.
  EXPECT_EQ(Bs->CloseProtocol(Handle, &kGuidA, Agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs->CloseProtocol(Handle, &kGuidA, Agent, nullptr), EFI_NOT_FOUND);
}

TEST_F(HandleDatabaseTest, ADriverHoldsWhatItOpened) {
  EFI_HANDLE Controller = Install(nullptr, kGuidA, &A1);
  EFI_HANDLE Driver = M.NewHandle();
  EFI_HANDLE Other = M.NewHandle();
  VOID *Interface = nullptr;
  const UINT32 ByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
  // The first driver to open gets hold of the protocol. The same driver asking again is told it
  // has already started, and another is denied.
  ASSERT_EQ(Bs->OpenProtocol(Controller, &kGuidA, &Interface, Driver, Controller, ByDriver), EFI_SUCCESS);
  EXPECT_EQ(Bs->OpenProtocol(Controller, &kGuidA, &Interface, Driver, Controller, ByDriver), EFI_ALREADY_STARTED);
  EXPECT_EQ(Bs->OpenProtocol(Controller, &kGuidA, &Interface, Other, Controller, ByDriver), EFI_ACCESS_DENIED);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Controller, &kGuidA, &A1), EFI_ACCESS_DENIED);
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Controller, &kGuidA, &A1, &A2), EFI_ACCESS_DENIED);
  // Until this close the interface can be neither removed nor replaced. The calls after it fail or
  // succeed by their arguments alone.
  ASSERT_EQ(Bs->CloseProtocol(Controller, &kGuidA, Driver, Controller), EFI_SUCCESS);
  // The old interface comes before the new one. A2 is not installed yet, so there is nothing to
  // replace.
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Controller, &kGuidA, &A2, &A1), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->ReinstallProtocolInterface(Controller, &kGuidA, &A1, &A2), EFI_SUCCESS);
  EXPECT_EQ(M.FindProtocol(Controller, kGuidA), &A2);
}

TEST_F(HandleDatabaseTest, ProtocolsPerHandleListsTheGuidsInPoolMemory) {
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A1);
  Install(Handle, kGuidB, &B1);
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(Handle, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_TRUE(sim::SameGuid(*Guids[0], kGuidA));
  EXPECT_TRUE(sim::SameGuid(*Guids[1], kGuidB));
  EXPECT_TRUE(M.Memory().IsLive(Guids));
  Bs->FreePool(Guids);
}

TEST_F(HandleDatabaseTest, ARegistrationHearsOfEachNewInterfaceOnce) {
  EFI_EVENT Event = nullptr;
  // A plain event without a function, so the test can ask with CheckEvent whether the registration
  // signalled it.
  Bs->CreateEvent(0, 0, nullptr, nullptr, &Event);
  VOID *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&kGuidA, Event, &Registration), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);

  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A1);
  Install(nullptr, kGuidB, &B1);
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_SUCCESS);
  EFI_HANDLE Found = nullptr;
  UINTN Size = sizeof(Found);
  ASSERT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Handle);
  // The registration remembers what it has reported. The handle still has the protocol, but it is
  // not new any more.
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);

  Install(nullptr, kGuidA, &A2);
  VOID *Interface = nullptr;
  // With a registration the search passes over the handle already reported and finds A2; without
  // one it would return A1, the first in order.
  ASSERT_EQ(Bs->LocateProtocol(&kGuidA, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &A2);
  EXPECT_EQ(Bs->LocateProtocol(&kGuidA, Registration, &Interface), EFI_NOT_FOUND);
}

TEST_F(HandleDatabaseTest, MultipleInterfacesGoOnTogetherOrNotAtAll) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &kGuidA, &A1, &kGuidB, &B1, nullptr), EFI_SUCCESS);
  EXPECT_EQ(M.FindProtocol(Handle, kGuidB), &B1);

  EFI_HANDLE Again = nullptr;
  // The first kGuidB goes on and the second is refused as a duplicate, so the first has to be
  // taken off again and no handle is left behind.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Again, &kGuidB, &B1, &kGuidB, &B1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Again, nullptr);
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kGuidB, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Still one handle with kGuidB, the one from the successful call above.
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));

  // kGuidA matches but the interface for kGuidB does not. The whole call fails, and A1 must be
  // found on the handle as before.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &kGuidA, &A1, &kGuidB, &A2, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(M.FindProtocol(Handle, kGuidA), &A1);
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &kGuidA, &A1, &kGuidB, &B1, nullptr), EFI_SUCCESS);
  EXPECT_EQ(M.FindProtocol(Handle, kGuidA), nullptr);
}

TEST_F(HandleDatabaseTest, LocateDevicePathFindsTheLongestMatchingHandle) {
  // These vectors are installed as interfaces by address, so they have to stay alive and unchanged
  // through the searches.
  std::vector<uint8_t> Bus = sim::DevicePathBuilder().PciRoot(0).Pci(2, 0).End();
  std::vector<uint8_t> Port = sim::DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).End();
  std::vector<uint8_t> Wanted = sim::DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).FilePath(u"\\a.efi").End();
  EFI_HANDLE BusHandle = M.NewHandle();
  M.InstallProtocol(BusHandle, gEfiDevicePathProtocolGuid, Bus.data());
  M.InstallProtocol(BusHandle, kGuidA, &A1);
  EFI_HANDLE PortHandle = M.NewHandle();
  M.InstallProtocol(PortHandle, gEfiDevicePathProtocolGuid, Port.data());
  M.InstallProtocol(PortHandle, kGuidA, &A2);

  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data());
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs->LocateDevicePath(&kGuidA, &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, PortHandle);
  // The path is moved past the matched part to the rest. Port is 12 + 6 + 6 bytes plus its 4-byte
  // end node, so the rest starts at 28 - 4 = 24, the file path node.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(Path), Wanted.data() + Port.size() - END_DEVICE_PATH_LENGTH);
  EXPECT_EQ(Path->Type, MEDIA_DEVICE_PATH);

  // The successful search moved Path, so it is set back to the start before the next one.
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data());
  EXPECT_EQ(Bs->LocateDevicePath(&kGuidB, &Path, &Device), EFI_NOT_FOUND);
}

}  // namespace

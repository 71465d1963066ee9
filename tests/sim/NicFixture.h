// A machine with network interfaces, used through their protocols the way the application's
// code does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"
#include "sim/Network.h"

class NicTest : public AttachedMachine {
 protected:
  // The data of Type read with the size protocol: a size query, then the data (empty on an error).
  std::vector<uint8_t> Read(sim::Nic &N, EFI_IP4_CONFIG2_DATA_TYPE Type) {
    UINTN Size = 0;
    EFI_STATUS Status = N.Config()->GetData(N.Config(), Type, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) return {};
    std::vector<uint8_t> Data(Size);
    EXPECT_EQ(N.Config()->GetData(N.Config(), Type, &Size, Data.data()), EFI_SUCCESS);
    EXPECT_EQ(Size, Data.size());
    return Data;
  }

  const EFI_IP4_CONFIG2_INTERFACE_INFO &Info(const std::vector<uint8_t> &Data) {
    EXPECT_GE(Data.size(), sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
    return *reinterpret_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO *>(Data.data());
  }

  // The station address as a poll of the application sees it, into a buffer of its own.
  sim::Ipv4 Polled(sim::Nic &N) {
    std::vector<uint8_t> Data = Read(N, Ip4Config2DataTypeInterfaceInfo);
    const EFI_IPv4_ADDRESS &A = Info(Data).StationAddress;
    return {A.Addr[0], A.Addr[1], A.Addr[2], A.Addr[3]};
  }

  EFI_STATUS SetPolicy(sim::Nic &N, EFI_IP4_CONFIG2_POLICY Policy) {
    return N.Config()->SetData(N.Config(), Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
  }

  void WaitSeconds(uint64_t Seconds) { Bs->Stall(Seconds * 1000000); }

  VOID *Protocol(EFI_HANDLE Handle, const EFI_GUID &Guid, EFI_STATUS Expected = EFI_SUCCESS) {
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, &Guid, &Interface), Expected);
    return Interface;
  }
};

inline constexpr sim::Ipv4 kNoAddress{};
inline constexpr sim::Ipv4 kLeased = {192, 168, 1, 100};

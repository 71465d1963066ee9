// The link state of the simulated NICs through the adapter information and simple network
// protocols.
#include <gtest/gtest.h>

#include "NicFixture.h"
#include "sim/Guid.h"

namespace {

using sim::NicMedia;
using sim::NicOptions;

// One row of the table: the link state given to a NIC and the answers expected from both
// protocols. MediaState is compared only when InformationStatus is EFI_SUCCESS.
struct MediaCase {
  NicMedia Media;
  EFI_STATUS InformationStatus;  // of GetInformation
  EFI_STATUS MediaState;         // in its record
  EFI_STATUS GetStatusStatus;
  BOOLEAN MediaPresent;  // after GetStatus
};

// gtest builds a new fixture object for each row, so a row does not depend on the NICs of the one
// before.
class MediaStateTest : public NicTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaStateTest, BothProtocolsTellTheLinkState) {
  const MediaCase &Case = GetParam();
  NicOptions Options;
  Options.Media = Case.Media;
  // Set in every row, though only the DetectionError row expects it back. The other rows thereby
  // show that it has no effect while detection works.
  Options.DetectionStatus = EFI_TIMEOUT;
  sim::Nic &N = sim::AddNic(M, Options);

  auto *Aip = static_cast<EFI_ADAPTER_INFORMATION_PROTOCOL *>(Protocol(N.Handle(), gEfiAdapterInformationProtocolGuid));
  ASSERT_NE(Aip, nullptr);
  VOID *Block = nullptr;
  UINTN Size = 0;
  // On success the record comes from the pool and belongs to the caller, who has to free it.
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &Size), Case.InformationStatus);
  if (Case.InformationStatus == EFI_SUCCESS) {
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Size, sizeof(EFI_ADAPTER_INFO_MEDIA_STATE));
    EXPECT_EQ(static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(Block)->MediaState, Case.MediaState);
    EXPECT_TRUE(M.Memory().IsLive(Block)) << "pool memory of the caller";
    EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  }
  // Holds for both outcomes: the record was freed above, and a failed call must not leave one
  // behind.
  EXPECT_TRUE(M.Memory().Live().empty());

  auto *Snp = static_cast<EFI_SIMPLE_NETWORK_PROTOCOL *>(Protocol(N.Handle(), gEfiSimpleNetworkProtocolGuid));
  ASSERT_NE(Snp, nullptr);
  UINT32 Interrupts = 0xFF;
  EXPECT_EQ(Snp->GetStatus(Snp, &Interrupts, nullptr), Case.GetStatusStatus);
  EXPECT_TRUE(Snp->Mode->MediaPresentSupported);
  // Read after GetStatus, since that call refreshes Mode. In the NotReady row this is TRUE
  // although the adapter information says EFI_NOT_READY, so the flag alone does not show a link
  // that is still coming up.
  EXPECT_EQ(Snp->Mode->MediaPresent, Case.MediaPresent);
}

// The columns follow the fields of MediaCase. With Absent the call itself succeeds and
// EFI_NO_MEDIA stands in the record, so a caller has to look at both. With DetectionError the call
// fails, and the 0 for MediaState is not compared.
INSTANTIATE_TEST_SUITE_P(States, MediaStateTest,
                         ::testing::Values(MediaCase{NicMedia::Present, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, TRUE},
                                           MediaCase{NicMedia::Absent, EFI_SUCCESS, EFI_NO_MEDIA, EFI_SUCCESS, FALSE},
                                           MediaCase{NicMedia::NotReady, EFI_SUCCESS, EFI_NOT_READY, EFI_SUCCESS, TRUE},
                                           // Mode keeps what the stack saw when it started: link up.
                                           MediaCase{NicMedia::DetectionError, EFI_TIMEOUT, 0, EFI_TIMEOUT, TRUE}));

TEST_F(NicTest, ModeMediaPresentChangesOnlyWhenGetStatusRefreshesIt) {
  sim::Nic &N = sim::AddNic(M);
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = N.SimpleNetwork();
  EXPECT_TRUE(Snp->Mode->MediaPresent);
  N.SetMedia(NicMedia::Absent);
  // The link is already down here, but Mode still holds the old value because nothing has called
  // GetStatus since.
  EXPECT_TRUE(Snp->Mode->MediaPresent);
  ASSERT_EQ(Snp->GetStatus(Snp, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Snp->Mode->MediaPresent);
  N.SetMedia(NicMedia::Present);
  ASSERT_EQ(Snp->GetStatus(Snp, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Snp->Mode->MediaPresent);

  NicOptions Unsupported;
  // The link is up by default, as the first NIC shows, yet this one keeps MediaPresent FALSE. The
  // flag has a meaning only while MediaPresentSupported is TRUE.
  Unsupported.MediaPresentSupported = false;
  EFI_SIMPLE_NETWORK_PROTOCOL *Blind = sim::AddNic(M, Unsupported).SimpleNetwork();
  ASSERT_EQ(Blind->GetStatus(Blind, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Blind->Mode->MediaPresentSupported);
  EXPECT_FALSE(Blind->Mode->MediaPresent);
}

TEST_F(NicTest, OptionsChooseTheMediaProtocols) {
  // The four combinations put four NICs on the same machine, so each is asked through its own
  // handle.
  for (bool Aip : {false, true}) {
    for (bool Snp : {false, true}) {
      NicOptions Options;
      Options.AdapterInformation = Aip;
      Options.SimpleNetwork = Snp;
      sim::Nic &N = sim::AddNic(M, Options);
      Protocol(N.Handle(), gEfiAdapterInformationProtocolGuid, Aip ? EFI_SUCCESS : EFI_UNSUPPORTED);
      Protocol(N.Handle(), gEfiSimpleNetworkProtocolGuid, Snp ? EFI_SUCCESS : EFI_UNSUPPORTED);
      // The accessors give null for a protocol that the options left out.
      EXPECT_EQ(N.AdapterInformation() != nullptr, Aip);
      EXPECT_EQ(N.SimpleNetwork() != nullptr, Snp);
    }
  }
}

TEST_F(NicTest, AdapterInformationOffersTheMediaStateType) {
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = sim::AddNic(M).AdapterInformation();
  EFI_GUID *Types = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Aip->GetSupportedTypes(Aip, &Types, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_TRUE(sim::SameGuid(Types[0], gEfiAdapterInfoMediaStateGuid));
  // The type list is the caller's pool memory as well; the check for live memory at the end
  // depends on this free.
  EXPECT_EQ(Bs->FreePool(Types), EFI_SUCCESS);

  VOID *Block = nullptr;
  UINTN Size = 0;
  // This GUID names a protocol and not an information type, so the request is unsupported.
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiSimpleNetworkProtocolGuid, &Block, &Size), EFI_UNSUPPORTED);
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, nullptr, &Size), EFI_INVALID_PARAMETER);
  EFI_ADAPTER_INFO_MEDIA_STATE State = {EFI_NO_MEDIA};
  EXPECT_EQ(Aip->SetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &State, sizeof(State)), EFI_WRITE_PROTECTED);
  // The count begins at this call: 1 means the next allocation, although the type list was
  // allocated earlier.
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &Size), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(M.Memory().Live().empty());
}

}  // namespace

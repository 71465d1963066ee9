// Media detection on the simulated NICs: the adapter information protocol's media state first,
// the simple network protocol's MediaPresent second, nothing waited for.
#include <ostream>
#include <string>
#include <vector>

#include "platform/kit/MediaDetection.h"
#include "sim/DevicePathBuilder.h"
#include "sim/Network.h"
#include "tests/base/LogFixture.h"

namespace {

// One row holds the NIC options to simulate and the two answers expected. Result is the status the
// call returns, MediaState what it stores through its pointer. Rows whose Result is a failure
// carry 0 there, which is a filler that the test does not compare.
struct MediaCase {
  const char *Name;
  bool AdapterInformation;
  bool SimpleNetwork;
  bool MediaPresentSupported;
  sim::NicMedia Media;
  EFI_STATUS Result;
  EFI_STATUS MediaState;  // when Result is EFI_SUCCESS
};
void PrintTo(const MediaCase &Case, std::ostream *Out) { *Out << Case.Name; }

// The same constant is set as the adapter's DetectionStatus and expected as Result, so the
// DetectionError rows show that the status comes through unchanged.
constexpr EFI_STATUS kDetection = EFI_DEVICE_ERROR;  // what the adapter answers when it cannot tell

// The row with both protocols and MediaPresent unsupported settles the order of the two. The
// simple network alone would answer EFI_SUCCESS there, as SnpCannotTellCountsAsPresent shows, so
// EFI_NO_MEDIA can only come from the adapter information.
const MediaCase kCases[] = {
    {"AipPresent", true, true, true, sim::NicMedia::Present, EFI_SUCCESS, EFI_SUCCESS},
    {"AipAbsent", true, true, true, sim::NicMedia::Absent, EFI_SUCCESS, EFI_NO_MEDIA},
    {"AipNotReadyPassedThrough", true, false, true, sim::NicMedia::NotReady, EFI_SUCCESS, EFI_NOT_READY},
    {"AipPreferredOverSnpThatCannotTell", true, true, false, sim::NicMedia::Absent, EFI_SUCCESS, EFI_NO_MEDIA},
    {"AipDetectionError", true, false, true, sim::NicMedia::DetectionError, kDetection, 0},
    {"SnpPresent", false, true, true, sim::NicMedia::Present, EFI_SUCCESS, EFI_SUCCESS},
    {"SnpAbsent", false, true, true, sim::NicMedia::Absent, EFI_SUCCESS, EFI_NO_MEDIA},
    {"SnpNotReadyIsPresent", false, true, true, sim::NicMedia::NotReady, EFI_SUCCESS, EFI_SUCCESS},
    {"SnpCannotTellCountsAsPresent", false, true, false, sim::NicMedia::Absent, EFI_SUCCESS, EFI_SUCCESS},
    {"SnpDetectionError", false, true, true, sim::NicMedia::DetectionError, kDetection, 0},
    {"NeitherProtocol", false, false, true, sim::NicMedia::Present, EFI_NOT_FOUND, 0},
};

// AttachedMachine is already a test fixture, so the parameter is mixed in by WithParamInterface;
// TestWithParam would bring in a second Test base.
class MediaDetectionTest : public test::AttachedMachine, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaDetectionTest, TellsTheStateAtOnceAndFreesTheBlock) {
  const MediaCase &Case = GetParam();
  sim::NicOptions Options;
  Options.AdapterInformation = Case.AdapterInformation;
  Options.SimpleNetwork = Case.SimpleNetwork;
  Options.MediaPresentSupported = Case.MediaPresentSupported;
  Options.Media = Case.Media;
  Options.DetectionStatus = kDetection;
  sim::Nic &Nic = sim::AddNic(Machine, Options);
  // The baselines are taken after AddNic, so that whatever adding the NIC allocates is not counted
  // against the call.
  size_t Live = Machine.Memory().Live().size();
  uint64_t Start = Machine.Now();

  // No row expects EFI_ABORTED, so a success that leaves MediaState unwritten fails.
  EFI_STATUS MediaState = EFI_ABORTED;
  EFI_STATUS Result = NetLibDetectMediaWaitTimeout(Nic.Handle(), 0, &MediaState);
  EXPECT_EQ(Result, Case.Result);
  if (Case.Result == EFI_SUCCESS) EXPECT_EQ(MediaState, Case.MediaState);
  EXPECT_EQ(Machine.Now(), Start) << "nothing is waited for";
  EXPECT_EQ(Machine.Memory().Live().size(), Live) << "the media state block is freed";
}

INSTANTIATE_TEST_SUITE_P(Adapters, MediaDetectionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MediaCase> &Info) { return std::string(Info.param.Name); });

class MediaDetectionCallsTest : public test::AttachedMachine {};

TEST_F(MediaDetectionCallsTest, AnInterfaceOnAChildOfTheAdapterIsAnsweredForByTheAdapter) {
  sim::NicOptions Options;
  Options.Media = sim::NicMedia::Absent;
  sim::Nic &Nic = sim::AddNic(Machine, Options);
  // A VLAN interface: the adapter's path and a VLAN node, no adapter protocol of its own.
  std::vector<uint8_t> ChildPath = sim::DevicePathBuilder().Append(Nic.DevicePath()).Raw(3, 20, 6, {5, 0}).End();
  // The path bytes belong to a vector local to this test, while Machine belongs to the fixture and
  // outlives it. The handle is therefore removed at the end of the body, before the vector goes.
  EFI_HANDLE Child = Machine.NewHandle();
  Machine.InstallProtocol(Child, gEfiDevicePathProtocolGuid, ChildPath.data());

  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(Child, 0, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_NO_MEDIA);
  Machine.RemoveHandle(Child);
}

TEST_F(MediaDetectionCallsTest, BadArgumentsAndATimeoutAreRefused) {
  sim::Nic &Nic = sim::AddNic(Machine);
  EFI_STATUS MediaState = EFI_ABORTED;
  // A nonzero timeout is refused even though the handle and the pointer are good.
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(Nic.Handle(), 10000000, &MediaState), EFI_UNSUPPORTED);
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(Nic.Handle(), 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(nullptr, 0, &MediaState), EFI_INVALID_PARAMETER);
}

TEST_F(MediaDetectionCallsTest, NoMemoryForTheAdapterBlockFallsBackToTheSimpleNetwork) {
  sim::NicOptions Options;
  Options.Media = sim::NicMedia::Absent;
  sim::Nic &Nic = sim::AddNic(Machine, Options);
  // Armed after AddNic, so that setting up the NIC cannot use up the failure.
  Machine.Memory().FailNthAllocation(1);
  EFI_STATUS MediaState = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(Nic.Handle(), 0, &MediaState), EFI_SUCCESS);
  EXPECT_EQ(MediaState, EFI_NO_MEDIA);
  // Absent media gives EFI_NO_MEDIA by either protocol, so the state alone would not prove the
  // fallback. The count shows that an allocation really failed, and just one.
  EXPECT_EQ(Machine.Memory().FailedCount(), 1u);
}

}  // namespace

// What tests make a volume do: a removed medium, write protection, injected failures, and the
// counts of handles and calls.
#include <functional>
#include <map>
#include <string>

#include "tests/sim/VolumeFixture.h"

namespace {

// Every handle function but Close and Delete.
std::vector<std::pair<const char *, std::function<EFI_STATUS(EFI_FILE_PROTOCOL *)>>> Operations() {
  // Static storage lets the lambdas use the buffer without a capture and keeps it alive after the
  // return. GetInfo comes before SetInfo, which passes back whatever the buffer then holds.
  static char Buffer[256];
  return {
      {"Open", [](EFI_FILE_PROTOCOL *F) { EFI_FILE_PROTOCOL *N; return F->Open(F, &N, u"", kRead, 0); }},
      {"Read", [](EFI_FILE_PROTOCOL *F) { UINTN S = 1; return F->Read(F, &S, Buffer); }},
      {"Write", [](EFI_FILE_PROTOCOL *F) { UINTN S = 1; return F->Write(F, &S, "x"); }},
      {"GetPosition", [](EFI_FILE_PROTOCOL *F) { UINT64 P; return F->GetPosition(F, &P); }},
      {"SetPosition", [](EFI_FILE_PROTOCOL *F) { return F->SetPosition(F, 0); }},
      {"GetInfo",
       [](EFI_FILE_PROTOCOL *F) {
         UINTN S = sizeof(Buffer);
         return F->GetInfo(F, &gEfiFileInfoGuid, &S, Buffer);
       }},
      {"SetInfo", [](EFI_FILE_PROTOCOL *F) { return F->SetInfo(F, &gEfiFileInfoGuid, sizeof(Buffer), Buffer); }},
      {"Flush", [](EFI_FILE_PROTOCOL *F) { return F->Flush(F); }},
  };
}

TEST_F(VolumeTest, ARemovedMediumAnswersNoMedia) {
  Vol.WriteFile("\\f", "f");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  // Delete uses up its handle, so it needs one of its own; the other is kept for the loop and for
  // Close.
  EFI_FILE_PROTOCOL *Doomed = OpenPath(u"\\f", kReadWrite);
  ASSERT_TRUE(File && Doomed);
  Vol.SetMediaPresent(false);

  EFI_FILE_PROTOCOL *Root = nullptr;
  EXPECT_EQ(Vol.Protocol()->OpenVolume(Vol.Protocol(), &Root), EFI_NO_MEDIA);
  for (const auto &[Name, Call] : Operations()) EXPECT_EQ(Call(File), EFI_NO_MEDIA) << Name;
  // The missing medium shows in the status here, whereas a write-protected volume answers Delete
  // with a warning.
  EXPECT_EQ(Doomed->Delete(Doomed), EFI_NO_MEDIA);
  EXPECT_EQ(Vol.OpenHandles(), 1u) << "Delete closed its handle";
  // Close succeeds without a medium, one reason why it cannot be in the list that the loop expects
  // to fail.
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Vol.OpenHandles(), 0u);
  // ReadFile looks at the stored contents directly and works while the medium is out, so it can
  // show that the failed calls changed nothing.
  EXPECT_EQ(Vol.ReadFile("\\f"), "f");
}

TEST_F(VolumeTest, HandlesFromBeforeARemovalStayDeadWhenTheMediumIsBack) {
  EFI_FILE_PROTOCOL *Old = Root();
  // Removing and returning the medium is enough to invalidate the old handle, though the contents
  // are the same. Its calls then answer EFI_MEDIA_CHANGED, not EFI_NO_MEDIA.
  Vol.SetMediaPresent(false);
  Vol.SetMediaPresent(true);
  EFI_FILE_PROTOCOL *New = Root();
  ASSERT_NE(New, nullptr);
  UINT64 Position;
  EFI_FILE_PROTOCOL *File;
  // The create mode matters: if the dead handle were still obeyed, a file x would appear and the
  // last check would find it.
  EXPECT_EQ(Old->Open(Old, &File, u"x", kCreate, 0), EFI_MEDIA_CHANGED);
  EXPECT_EQ(Old->SetPosition(Old, 0), EFI_MEDIA_CHANGED);
  EXPECT_EQ(New->GetPosition(New, &Position), EFI_UNSUPPORTED) << "an ordinary answer on a directory";
  Old->Close(Old);
  New->Close(New);
  EXPECT_FALSE(Vol.Exists("\\x"));
}

// As AAVMF's file system answers for a file kept open while its stick is pulled.
TEST_F(VolumeTest, ADetachedVolumeCutsItsOpenFilesOff) {
  Vol.WriteFile("\\f", "kept");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  ASSERT_NE(File, nullptr);
  Vol.Detach();

  // The answers are gathered first and compared as one map, so a failure shows the whole pattern
  // and not just the first difference.
  std::map<std::string, EFI_STATUS> Answers;
  for (const auto &[Name, Call] : Operations()) Answers[Name] = Call(File);
  // Write, the position calls and GetInfo still succeed, so a writer learns of the loss only from
  // a call such as Flush. Code that checks Write alone would take its data for stored.
  const std::map<std::string, EFI_STATUS> Expected = {
      {"Open", EFI_NO_MEDIA},       {"Read", EFI_NO_MEDIA},        {"Write", EFI_SUCCESS},
      {"GetPosition", EFI_SUCCESS}, {"SetPosition", EFI_SUCCESS},   {"GetInfo", EFI_SUCCESS},
      {"SetInfo", EFI_NO_MEDIA},    {"Flush", EFI_NO_MEDIA},
  };
  EXPECT_EQ(Answers, Expected);
  // The one-byte write at position 0 would have made this "xept".
  EXPECT_EQ(Vol.ReadFile("\\f"), "kept") << "what was written never reached the medium";
  EFI_FILE_PROTOCOL *Root = nullptr;
  EXPECT_EQ(Vol.Protocol()->OpenVolume(Vol.Protocol(), &Root), EFI_NO_MEDIA);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Vol.OpenHandles(), 0u);
}

TEST_F(VolumeTest, AWriteProtectedVolumeOnlyReads) {
  Vol.WriteFile("\\f", "f");
  // This handle has to be opened before protection is set, because opening for writing is refused
  // afterwards. It shows that protection also reaches handles that already exist.
  EFI_FILE_PROTOCOL *Writer = OpenPath(u"\\f", kReadWrite);
  ASSERT_NE(Writer, nullptr);
  Vol.SetWriteProtected(true);

  // The variable hides the fixture's method of the same name from its own declaration on, hence
  // this->.
  EFI_FILE_PROTOCOL *Root = this->Root();
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ(Root->Open(Root, &File, u"f", kReadWrite, 0), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Root->Open(Root, &File, u"new", kCreate, 0), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Root->Open(Root, &File, u"f", kRead, 0), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File), "f");
  File->Close(File);
  EXPECT_EQ(Write(Writer, "x"), EFI_WRITE_PROTECTED);
  // Flush is refused although no write got through, so its status says nothing about pending data.
  EXPECT_EQ(Writer->Flush(Writer), EFI_WRITE_PROTECTED);
  // Delete reports a warning instead of EFI_WRITE_PROTECTED. A warning code does not have the
  // error bit set, so a caller that tests only for errors would miss it.
  EXPECT_EQ(Writer->Delete(Writer), EFI_WARN_DELETE_FAILURE);
  Root->Close(Root);
  // The exact list also proves that the refused create left no "new" behind.
  EXPECT_EQ(Vol.List("\\"), std::vector<std::string>{"f"});
  EXPECT_EQ(Vol.ReadFile("\\f"), "f");
}

TEST_F(VolumeTest, FailNextAnswersAndDoesNothing) {
  Vol.WriteFile("\\f", "f");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  ASSERT_NE(File, nullptr);
  // Starting at the end makes a successful write append. The two failed writes must not move the
  // position, or "3" would land after a gap instead of giving "f3".
  ASSERT_EQ(File->SetPosition(File, EFI_FILE_POSITION_END), EFI_SUCCESS);
  Vol.FailNext(sim::FileOperation::Write, EFI_DEVICE_ERROR, 2);
  EXPECT_EQ(Write(File, "1"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Write(File, "2"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Write(File, "3"), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), "f3");
  // Injected failures count as calls too: two failed and one went through.
  EXPECT_EQ(Vol.CallCount(sim::FileOperation::Write), 3u);

  // The injected status replaces the operation even when it is a success; a real write would have
  // given "f34".
  Vol.FailNext(sim::FileOperation::Write, EFI_SUCCESS);  // success reported, nothing written
  EXPECT_EQ(Write(File, "4"), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), "f3");

  Vol.FailNext(sim::FileOperation::Flush, EFI_DEVICE_ERROR, 5);
  // Arming again replaces the earlier setting, so a count of 0 cancels the five failures that were
  // pending.
  Vol.FailNext(sim::FileOperation::Flush, EFI_DEVICE_ERROR, 0);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS) << "disarmed";

  Vol.FailNext(sim::FileOperation::Close, EFI_DEVICE_ERROR);
  EXPECT_EQ(File->Close(File), EFI_DEVICE_ERROR);
  EXPECT_EQ(Vol.OpenHandles(), 0u) << "Close frees the handle whatever it answers";

  Vol.FailNext(sim::FileOperation::OpenVolume, EFI_VOLUME_CORRUPTED);
  EFI_FILE_PROTOCOL *Root = nullptr;
  EXPECT_EQ(Vol.Protocol()->OpenVolume(Vol.Protocol(), &Root), EFI_VOLUME_CORRUPTED);
  // The failed OpenVolume must not leave a handle counted as open.
  EXPECT_EQ(Vol.OpenHandles(), 0u);
}

TEST_F(VolumeTest, FailNextOfOpenMatchesTheEndOfTheAbsolutePath) {
  Vol.WriteFile("\\MorvexLog\\boot.log", "");
  Vol.WriteFile("\\MorvexLog\\other.log", "");
  // The pattern differs from the real path in case and in its slashes, and it still has to match.
  Vol.FailNext(sim::FileOperation::Open, EFI_ACCESS_DENIED, 1, "/morvexlog/BOOT.LOG");
  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\MorvexLog", kRead);
  ASSERT_NE(Dir, nullptr);
  EFI_FILE_PROTOCOL *File = nullptr;
  // Opening the directory and this file does not match the pattern, so neither call fails nor uses
  // up the single failure.
  EXPECT_EQ(Dir->Open(Dir, &File, u"other.log", kRead, 0), EFI_SUCCESS);
  File->Close(File);
  // The name is resolved against the directory before the comparison: ".\Boot.log" becomes the
  // absolute path of boot.log, which the pattern fits.
  EXPECT_EQ(Dir->Open(Dir, &File, u".\\Boot.log", kRead, 0), EFI_ACCESS_DENIED);
  EXPECT_EQ(Dir->Open(Dir, &File, u"boot.log", kRead, 0), EFI_SUCCESS) << "used up";
  File->Close(File);
  Dir->Close(Dir);
}

TEST_F(VolumeTest, CountsOpenHandlesAndSeesCallsOnClosedOnes) {
  EFI_FILE_PROTOCOL *Root = this->Root();
  EFI_FILE_PROTOCOL *A = nullptr;
  EFI_FILE_PROTOCOL *B = nullptr;
  ASSERT_EQ(Root->Open(Root, &A, u"a", kCreate, 0), EFI_SUCCESS);
  ASSERT_EQ(Root->Open(Root, &B, u"a", kRead, 0), EFI_SUCCESS);
  EXPECT_NE(A, B);
  // The root, A and B make three; two handles on one file count separately.
  EXPECT_EQ(Vol.OpenHandles(), 3u);
  A->Close(A);
  Root->Close(Root);
  EXPECT_EQ(Vol.OpenHandles(), 1u);
  EXPECT_TRUE(Vol.Errors().empty());

  // A is used after its Close on purpose. The volume recognises the stale handle, answers with an
  // error status and records one entry in Errors() per call.
  EXPECT_EQ(A->Close(A), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Write(A, "x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vol.Errors().size(), 2u);
  EXPECT_EQ(Vol.OpenHandles(), 1u);
  // Only A and B came through Open; the root came from OpenVolume, which is a separate operation.
  EXPECT_EQ(Vol.CallCount(sim::FileOperation::Open), 2u);
  EXPECT_EQ(Vol.CallCount(sim::FileOperation::Close), 2u) << "calls on closed handles are not counted";
  B->Close(B);
}

}  // namespace

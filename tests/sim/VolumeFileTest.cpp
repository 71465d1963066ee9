// Reading, writing, positions, Flush and Delete of file handles.
#include "tests/sim/VolumeFixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(VolumeTest, ReadsFromThePositionToTheEnd) {
  // The explicit length is needed because the data contains a NUL: ten digits, the NUL and 0xff
  // make 12 bytes.
  Vol.WriteFile("\\data.bin", std::string("0123456789\0\xff", 12));
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\data.bin", kRead);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(ReadAll(File), std::string("0123456789\0\xff", 12));

  char Buffer[8];
  // ReadAll has left the position at 12, the end of the file. Reading there is a success with size
  // 0, which is how callers recognise the end.
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u) << "at the end";
  ASSERT_EQ(File->SetPosition(File, 8), EFI_SUCCESS);
  // Three bytes from position 8 are '8', '9' and the NUL, which moves the position to 11.
  Size = 3;
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, Size), std::string("89\0", 3));
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 11u);

  ASSERT_EQ(File->SetPosition(File, EFI_FILE_POSITION_END), EFI_SUCCESS);
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 12u);
  // Setting a position past the end is accepted, and only the read fails. Position 12 would still
  // read as an ordinary end of file.
  ASSERT_EQ(File->SetPosition(File, 13), EFI_SUCCESS);
  Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_DEVICE_ERROR) << "beyond the end";
  EXPECT_EQ(File->Read(File, nullptr, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(File->GetPosition(File, nullptr), EFI_INVALID_PARAMETER);
  File->Close(File);
}

TEST_F(VolumeTest, WritesOverwriteAndGrowWithZerosInTheGap) {
  Vol.WriteFile("\\f", "abcdef");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  ASSERT_NE(File, nullptr);
  // The write covers bytes 2 and 3 only; "ef" stays because writing does not cut the file off.
  ASSERT_EQ(File->SetPosition(File, 2), EFI_SUCCESS);
  EXPECT_EQ(Write(File, "XY"), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), "abXYef");
  // The file has 6 bytes, so writing at 9 fills bytes 6 to 8 with zeros and puts Z last, for a
  // size of 10.
  ASSERT_EQ(File->SetPosition(File, 9), EFI_SUCCESS);
  EXPECT_EQ(Write(File, "Z"), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), std::string("abXYef\0\0\0Z", 10));
  UINT64 Position = 0;
  File->GetPosition(File, &Position);
  EXPECT_EQ(Position, 10u);

  ASSERT_EQ(File->SetPosition(File, 20), EFI_SUCCESS);
  // With a size of 0 the null buffer is accepted, and position 20 does not stretch the file.
  UINTN Size = 0;
  EXPECT_EQ(File->Write(File, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f").size(), 10u) << "an empty write does not grow the file";
  File->Close(File);
}

TEST_F(VolumeTest, AWrittenHandleIsUnflushedUntilItsFlushOrClose) {
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kCreate);
  // Both handles refer to the same file, which shows that unflushed state belongs to the handle:
  // two writers count as 2.
  EFI_FILE_PROTOCOL *Other = OpenPath(u"\\f", kReadWrite);
  ASSERT_TRUE(File && Other);
  EXPECT_EQ(Vol.UnflushedHandles(), 0u);
  ASSERT_EQ(Write(File, "a"), EFI_SUCCESS);
  ASSERT_EQ(Write(Other, "b"), EFI_SUCCESS);
  EXPECT_EQ(Vol.UnflushedHandles(), 2u);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);
  // Flushing one handle does not clear the other, even though they share the file.
  EXPECT_EQ(Vol.UnflushedHandles(), 1u);
  Other->Close(Other);
  EXPECT_EQ(Vol.UnflushedHandles(), 0u);
  File->Close(File);
}

TEST_F(VolumeTest, WritesThatAreRefused) {
  Vol.WriteFile("\\Dir\\f", "f");
  EFI_FILE_PROTOCOL *ReadOnly = OpenPath(u"\\Dir\\f", kRead);
  // The directory is opened for writing so that the refusal below comes from its being a directory
  // and not from the mode.
  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\Dir", kReadWrite);
  ASSERT_TRUE(ReadOnly && Dir);
  EXPECT_EQ(Write(ReadOnly, "x"), EFI_ACCESS_DENIED);
  EXPECT_EQ(Write(Dir, "x"), EFI_UNSUPPORTED);
  // Flush depends on the mode: the read-only handle is denied, while the writable directory handle
  // succeeds with nothing to write.
  EXPECT_EQ(ReadOnly->Flush(ReadOnly), EFI_ACCESS_DENIED);
  EXPECT_EQ(Dir->Flush(Dir), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\Dir\\f"), "f");
  ReadOnly->Close(ReadOnly);
  Dir->Close(Dir);
}

TEST_F(VolumeTest, AFullVolumeRefusesWhatDoesNotFit) {
  // The 1000 bytes of \a take up 1024, which leaves 1024 for \b. The first write fills that
  // exactly, and one more byte is too many.
  Vol.SetCapacity(2048);
  Vol.WriteFile("\\a", std::string(1000, 'a'));  // two clusters
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\b", kCreate);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(Write(File, std::string(1024, 'b')), EFI_SUCCESS);
  // File->Write is called directly because the Write helper does not give back the size, which
  // must drop to 0 when nothing was written.
  UINTN Size = 1;
  EXPECT_EQ(File->Write(File, &Size, "b"), EFI_VOLUME_FULL);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(Vol.ReadFile("\\b").size(), 1024u);
  File->Close(File);
}

TEST_F(VolumeTest, DeleteRemovesAndAlwaysCloses) {
  Vol.WriteFile("\\Full\\f", "f");
  Vol.AddDirectory("\\Empty");
  Vol.WriteFile("\\gone.txt", "g");
  Vol.WriteFile("\\kept.txt", "k");
  // The three warnings have different causes: a directory that is not empty, a handle without
  // write access, and the root itself.
  struct {
    const char16_t *Path;
    UINT64 Mode;
    EFI_STATUS Status;
  } Cases[] = {
      {u"\\gone.txt", kReadWrite, EFI_SUCCESS},
      {u"\\Empty", kReadWrite, EFI_SUCCESS},
      {u"\\Full", kReadWrite, EFI_WARN_DELETE_FAILURE},
      {u"\\kept.txt", kRead, EFI_WARN_DELETE_FAILURE},
      {u"\\", kReadWrite, EFI_WARN_DELETE_FAILURE},
  };
  for (const auto &C : Cases) {
    EFI_FILE_PROTOCOL *File = OpenPath(C.Path, C.Mode);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Delete(File), C.Status) << Narrow(C.Path);
    // OpenPath has closed its root handle, so 0 means that Delete closed this one, whether or not
    // it removed anything.
    EXPECT_EQ(Vol.OpenHandles(), 0u) << Narrow(C.Path);
  }
  EXPECT_EQ(Vol.List("\\"), (Names{"Full", "kept.txt"}));
  EXPECT_EQ(Vol.List("\\Full"), (Names{"f"}));
}

TEST_F(VolumeTest, AHandleOnADeletedFileLeavesTheVolumeAlone) {
  Vol.WriteFile("\\f", "f");
  // This handle outlives the file, which is deleted through the other one.
  EFI_FILE_PROTOCOL *Other = OpenPath(u"\\f", kReadWrite);
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  ASSERT_TRUE(Other && File);
  ASSERT_EQ(File->Delete(File), EFI_SUCCESS);
  // The late write reports success but must not bring the file back, as the Exists check below
  // confirms.
  EXPECT_EQ(Write(Other, "late"), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Child = nullptr;
  // An empty name refers to the handle's own file, which is no longer there to be opened again.
  EXPECT_EQ(Other->Open(Other, &Child, u"", kRead, 0), EFI_NOT_FOUND);
  EXPECT_EQ(Other->Delete(Other), EFI_WARN_DELETE_FAILURE);
  EXPECT_FALSE(Vol.Exists("\\f"));
  EXPECT_EQ(Vol.OpenHandles(), 0u);
}

TEST_F(VolumeTest, DirectoriesHaveNoBytePosition) {
  Vol.AddDirectory("\\D");
  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\D", kRead);
  ASSERT_NE(Dir, nullptr);
  UINT64 Position;
  EXPECT_EQ(Dir->GetPosition(Dir, &Position), EFI_UNSUPPORTED);
  EXPECT_EQ(Dir->SetPosition(Dir, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Dir->SetPosition(Dir, EFI_FILE_POSITION_END), EFI_UNSUPPORTED);
  // Zero is the one position accepted here; on a directory it restarts the listing.
  EXPECT_EQ(Dir->SetPosition(Dir, 0), EFI_SUCCESS);
  Dir->Close(Dir);
}

TEST_F(VolumeTest, HandlesAreRevisionOneWithoutAsynchronousFunctions) {
  EFI_FILE_PROTOCOL *Root = this->Root();
  EXPECT_EQ(Vol.Protocol()->Revision, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION);
  EXPECT_EQ(Root->Revision, EFI_FILE_PROTOCOL_REVISION);
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_FILE_IO_TOKEN Token{};
  // The asynchronous functions can be called and answer EFI_UNSUPPORTED. The create mode would
  // leave an x behind if OpenEx did any work.
  EXPECT_EQ(Root->OpenEx(Root, &File, u"x", kCreate, 0, &Token), EFI_UNSUPPORTED);
  EXPECT_EQ(Root->ReadEx(Root, &Token), EFI_UNSUPPORTED);
  EXPECT_EQ(Root->WriteEx(Root, &Token), EFI_UNSUPPORTED);
  EXPECT_EQ(Root->FlushEx(Root, &Token), EFI_UNSUPPORTED);
  Root->Close(Root);
  EXPECT_FALSE(Vol.Exists("\\x"));
}

}  // namespace

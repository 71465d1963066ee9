// File and file system information, directory listings, and the changes SetInfo makes.
#include "tests/sim/VolumeFixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(VolumeTest, FileInfoDescribesTheFile) {
  Vol.WriteFile("\\Logs\\boot.log", "");
  // Saved now because the clock is moved later, when creation and modification times must differ.
  EFI_TIME Created = Clock;
  // The path is opened in another case, so the name check below can tell the stored name from the
  // one asked for.
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\logs\\BOOT.LOG", kReadWrite);
  ASSERT_NE(File, nullptr);
  // Physical size is the file size rounded up to 512-byte units: 0 stays 0, 1 becomes 512, 512
  // fits exactly, and 513 needs 1024.
  struct {
    size_t Size;
    UINT64 Physical;
  } Sizes[] = {{0, 0}, {1, 512}, {512, 512}, {513, 1024}};
  for (const auto &S : Sizes) {
    // The handle stays open across the passes while WriteFile empties the file. Without the
    // rewind, the next write would start where the last one ended and leave a gap that counts
    // towards the size.
    ASSERT_EQ(File->SetPosition(File, 0), EFI_SUCCESS);
    Vol.WriteFile("\\Logs\\boot.log", "");
    if (S.Size != 0) ASSERT_EQ(Write(File, std::string(S.Size, 'x')), EFI_SUCCESS);
    std::vector<uint8_t> Record = Info(File, gEfiFileInfoGuid);
    const EFI_FILE_INFO &I = AsFileInfo(Record);
    EXPECT_EQ(I.Size, Record.size());
    EXPECT_EQ(I.FileSize, S.Size);
    EXPECT_EQ(I.PhysicalSize, S.Physical) << S.Size;
  }
  // Moving the clock before the write separates the two times: creation keeps the old value and
  // modification takes the new one.
  Clock = Time(2024, 5, 7, 10, 0, 0);
  ASSERT_EQ(Write(File, "y"), EFI_SUCCESS);
  std::vector<uint8_t> Record = Info(File, gEfiFileInfoGuid);
  const EFI_FILE_INFO &I = AsFileInfo(Record);
  EXPECT_EQ(std::u16string(I.FileName), u"boot.log") << "the name as created, without its directory";
  EXPECT_TRUE(I.CreateTime == Created);
  EXPECT_TRUE(I.ModificationTime == Clock);
  EXPECT_EQ(I.Attribute & EFI_FILE_DIRECTORY, 0u);
  File->Close(File);

  EFI_FILE_PROTOCOL *Root = this->Root();
  Record = Info(Root, gEfiFileInfoGuid);
  // The root has no name, so its record ends in a bare terminator.
  EXPECT_EQ(std::u16string(AsFileInfo(Record).FileName), u"");
  EXPECT_NE(AsFileInfo(Record).Attribute & EFI_FILE_DIRECTORY, 0u);
  Root->Close(Root);
}

TEST_F(VolumeTest, GetInfoArguments) {
  EFI_FILE_PROTOCOL *Root = this->Root();
  std::vector<uint8_t> Buffer(200);
  // The root's empty name still needs 2 bytes for its terminator, so the fixed part alone is too
  // small. The failed call puts the needed size into Size.
  UINTN Size = SIZE_OF_EFI_FILE_INFO;  // no room for the name's terminator
  EXPECT_EQ(Root->GetInfo(Root, &gEfiFileInfoGuid, &Size, Buffer.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16));
  // The full buffer size is restored so that the next refusal comes from the unsupported type and
  // not from a lack of room.
  Size = Buffer.size();
  EXPECT_EQ(Root->GetInfo(Root, &gEfiDevicePathProtocolGuid, &Size, Buffer.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(Root->GetInfo(Root, nullptr, &Size, Buffer.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Root->GetInfo(Root, &gEfiFileInfoGuid, nullptr, Buffer.data()), EFI_INVALID_PARAMETER);
  Root->Close(Root);
}

TEST_F(VolumeTest, FileSystemInfoDescribesTheVolume) {
  Vol.SetCapacity(1 << 20);
  // 600 bytes occupy two 512-byte blocks, so the free space falls by 1024 and not by 600.
  Vol.WriteFile("\\a", std::string(600, 'a'));
  Vol.SetWriteProtected(true);
  EFI_FILE_PROTOCOL *Root = this->Root();
  std::vector<uint8_t> Record = Info(Root, gEfiFileSystemInfoGuid);
  const auto &I = *reinterpret_cast<const EFI_FILE_SYSTEM_INFO *>(Record.data());
  EXPECT_EQ(I.Size, Record.size());
  // Write protection set on the volume is what appears here as ReadOnly.
  EXPECT_EQ(I.ReadOnly, TRUE);
  EXPECT_EQ(I.VolumeSize, 1u << 20);
  EXPECT_EQ(I.FreeSpace, (1u << 20) - 1024);
  EXPECT_EQ(I.BlockSize, 512u);
  EXPECT_EQ(std::u16string(I.VolumeLabel), u"MORVEX");
  Root->Close(Root);
}

TEST_F(VolumeTest, DirectoryReadsGiveOneEntryEach) {
  Vol.WriteFile("\\Dir\\one.txt", "1");
  Vol.AddDirectory("\\Dir\\Sub");
  EFI_FILE_PROTOCOL *Root = this->Root();
  // The root lists no "." or "..", unlike the subdirectory below.
  EXPECT_EQ(ReadDirectory(Root), (std::vector<std::u16string>{u"Dir"}));

  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\Dir", kRead);
  ASSERT_NE(Dir, nullptr);
  // Sized to fit the "one.txt" record exactly: sizeof of the literal counts 8 characters of 2
  // bytes, with the terminator.
  std::vector<uint8_t> Entry(SIZE_OF_EFI_FILE_INFO + sizeof(u"one.txt"));
  for (int Skip = 0; Skip < 2; ++Skip) {  // "." and ".."
    UINTN Size = Entry.size();
    ASSERT_EQ(Dir->Read(Dir, &Size, Entry.data()), EFI_SUCCESS);
    EXPECT_NE(AsFileInfo(Entry).Attribute & EFI_FILE_DIRECTORY, 0u);
  }
  // One byte short of what the entry needs. The failed read must store the needed size and leave
  // the position alone.
  UINTN Size = Entry.size() - 1;
  ASSERT_EQ(Dir->Read(Dir, &Size, Entry.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Entry.size());
  // Size now holds the value from the failed call, so the retry has just enough room.
  ASSERT_EQ(Dir->Read(Dir, &Size, Entry.data()), EFI_SUCCESS) << "the entry was not skipped";
  EXPECT_EQ(std::u16string(AsFileInfo(Entry).FileName), u"one.txt");
  EXPECT_EQ(AsFileInfo(Entry).FileSize, 1u);
  // The listing goes on from the handle's position, so only the entry after one.txt is left.
  EXPECT_EQ(ReadDirectory(Dir), (std::vector<std::u16string>{u"Sub"}));
  Size = Entry.size();
  EXPECT_EQ(Dir->Read(Dir, &Size, Entry.data()), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u) << "still at the end";

  // Going back to 0 brings the whole listing again, with the two dot entries first.
  ASSERT_EQ(Dir->SetPosition(Dir, 0), EFI_SUCCESS);
  EXPECT_EQ(ReadDirectory(Dir), (std::vector<std::u16string>{u".", u"..", u"one.txt", u"Sub"}));
  Dir->Close(Dir);
  Root->Close(Root);
}

// SetInfo with the record GetInfo gave, changed by Edit.
template <typename EditFunction>
EFI_STATUS SetFileInfo(EFI_FILE_PROTOCOL *File, const std::u16string &Name, EditFunction Edit) {
  // This first call can only fail, and it is made for the size it stores.
  UINTN Size = 0;
  File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr);
  // The buffer takes the larger of the current record and one with the new name, so neither
  // GetInfo nor the copied name runs out of room.
  std::vector<uint8_t> Record(std::max<size_t>(Size, SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * 2));
  File->GetInfo(File, &gEfiFileInfoGuid, &Size, Record.data());
  auto &Info = *reinterpret_cast<EFI_FILE_INFO *>(Record.data());
  // GetInfo stored the length of the old record. It has to agree with the buffer passed to
  // SetInfo, which may be longer.
  Info.Size = Record.size();
  std::copy(Name.begin(), Name.end() + 1, Info.FileName);
  // Edit runs last so that it can override any field set above, even Size, as the refusal tests
  // do.
  Edit(Info);
  return File->SetInfo(File, &gEfiFileInfoGuid, Record.size(), Record.data());
}

TEST_F(VolumeTest, SetInfoChangesTheSize) {
  Vol.WriteFile("\\f", "abcdef");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\f", kReadWrite);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(SetFileInfo(File, u"f", [](EFI_FILE_INFO &I) { I.FileSize = 2; }), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), "ab");
  // Growing from 2 to 4 bytes must give zeros, not the "cd" that was cut off before.
  EXPECT_EQ(SetFileInfo(File, u"f", [](EFI_FILE_INFO &I) { I.FileSize = 4; }), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\f"), std::string("ab\0\0", 4));
  File->Close(File);
}

TEST_F(VolumeTest, SetInfoRenamesAndMoves) {
  Vol.WriteFile("\\Logs\\boot.log", "b");
  Vol.WriteFile("\\Logs\\old.log", "o");
  Vol.AddDirectory("\\Archive");
  EFI_FILE_PROTOCOL *File = OpenPath(u"\\Logs\\boot.log", kReadWrite);
  ASSERT_NE(File, nullptr);
  // Leaves the record as it was, so that the name is the only change.
  auto Keep = [](EFI_FILE_INFO &) {};
  // Names are compared without regard to case, so OLD.LOG collides with old.log.
  EXPECT_EQ(SetFileInfo(File, u"OLD.LOG", Keep), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(File, u"a:b", Keep), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetFileInfo(File, u"boot.1.log", Keep), EFI_SUCCESS);
  EXPECT_EQ(Vol.List("\\Logs"), (Names{"boot.1.log", "old.log"}));
  // The new name matches the file's own entry when case is ignored, and that must not count as a
  // collision.
  EXPECT_EQ(SetFileInfo(File, u"BOOT.1.LOG", Keep), EFI_SUCCESS) << "a change of case";
  EXPECT_EQ(Vol.List("\\Logs"), (Names{"BOOT.1.LOG", "old.log"}));
  // A relative path starts at the directory that holds the file, so ".." leads from \Logs to the
  // root. The same handle has followed the file through both renames.
  EXPECT_EQ(SetFileInfo(File, u"..\\Archive\\boot.log", Keep), EFI_SUCCESS);
  EXPECT_EQ(Vol.ReadFile("\\Archive\\boot.log"), "b");
  EXPECT_EQ(Vol.List("\\Logs"), (Names{"old.log"}));
  File->Close(File);

  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\Archive", kReadWrite);
  ASSERT_NE(Dir, nullptr);
  // The leading backslash makes the path absolute. A directory moved below itself would be cut off
  // from the root.
  EXPECT_EQ(SetFileInfo(Dir, u"\\Archive\\Inside", Keep), EFI_ACCESS_DENIED) << "into itself";
  Dir->Close(Dir);
}

TEST_F(VolumeTest, SetInfoRefusals) {
  Vol.WriteFile("\\f", "abc");
  Vol.AddDirectory("\\D");
  EFI_FILE_PROTOCOL *ReadOnly = OpenPath(u"\\f", kRead);
  EFI_FILE_PROTOCOL *Dir = OpenPath(u"\\D", kReadWrite);
  ASSERT_TRUE(ReadOnly && Dir);
  EXPECT_EQ(SetFileInfo(ReadOnly, u"f", [](EFI_FILE_INFO &I) { I.FileSize = 0; }), EFI_ACCESS_DENIED);
  // The handle is writable, so this refusal is about the directory: it cannot be given a size.
  EXPECT_EQ(SetFileInfo(Dir, u"D", [](EFI_FILE_INFO &I) { I.FileSize = 10; }), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(Dir, u"D", [](EFI_FILE_INFO &I) { I.Attribute &= ~EFI_FILE_DIRECTORY; }), EFI_ACCESS_DENIED);
  // An attribute bit that is not defined is an invalid parameter, unlike the directory bit above,
  // which is valid but may not be changed.
  EXPECT_EQ(SetFileInfo(Dir, u"D", [](EFI_FILE_INFO &I) { I.Attribute |= 0x100; }), EFI_INVALID_PARAMETER);
  // The record is only 84 bytes long, so a Size of 1000 claims more than the buffer holds.
  EXPECT_EQ(SetFileInfo(Dir, u"D", [](EFI_FILE_INFO &I) { I.Size = 1000; }), EFI_BAD_BUFFER_SIZE);
  std::vector<uint8_t> Label(100);
  // Volume information can be read but not set here, and it gets the same answer as a GUID that is
  // no information type.
  EXPECT_EQ(Dir->SetInfo(Dir, &gEfiFileSystemInfoGuid, Label.size(), Label.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(Dir->SetInfo(Dir, &gEfiDevicePathProtocolGuid, Label.size(), Label.data()), EFI_UNSUPPORTED);
  // The refused calls must leave the contents and the directory as they were.
  EXPECT_EQ(Vol.ReadFile("\\f"), "abc");
  EXPECT_TRUE(Vol.IsDirectory("\\D"));
  ReadOnly->Close(ReadOnly);
  Dir->Close(Dir);
}

}  // namespace

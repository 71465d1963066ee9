/*
 * Checks the debug log by printing messages on simulated machines and comparing the bytes that
 * reach the log file on a USB stick. A test either uses the fixture's machine or, for tables of
 * cases, builds a LocalMachine per case so that files, handles and failures start afresh. Most
 * then look at side effects too: open handles, console text, live pool allocations. The open log
 * file, gDebugMode and gLogOpenFailureShown are state shared by the application code, so a case
 * that changes them affects what follows unless they are put back. The last tests cover the hex
 * dump and the two Fprint helpers, whose work buffers are traced into the same log.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "base/DebugLog.h"
#include "base/Fprint.h"
#include "tests/base/LogFixture.h"

namespace {

class DebugLogTest : public test::AttachedMachine {};

TEST_F(DebugLogTest, AppendsEachMessageAfterTheLastByteOfTheFile) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  Stick.WriteFile(test::kLogFile, "earlier run\n");

  DebugLogPrint(u"first %d\n", 1);
  // EFI_ABORTED is 21 with the top bit of the status word set; %d shows the low 32 bits, hence
  // [21] below.
  DebugLogPrint(u"status [%d]\n", EFI_ABORTED);

  EXPECT_EQ(Stick.ReadFile(test::kLogFile), "earlier run\nfirst 1\nstatus [21]\n");
  EXPECT_EQ(Stick.OpenHandles(), 1u) << "the log file alone is kept between messages";
  EXPECT_EQ(Stick.UnflushedHandles(), 0u) << "each message on the medium when the call returns";
  CloseLogFile();
  EXPECT_EQ(Stick.OpenHandles(), 0u);
}

// AddLogStick makes the directory alone, so the first message has to create the file.
TEST_F(DebugLogTest, CreatesTheLogFileInTheDirectory) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  DebugLogPrint(u"hello\n");
  EXPECT_EQ(Stick.ReadFile(test::kLogFile), "hello\n");
}

TEST_F(DebugLogTest, WritesTheFirst200CharactersAsTheirLowBytesKeepingTheLineEnd) {
  struct Case {
    const char *Label;
    const CHAR16 *Format;
    // Length of the text put in for %s, not of the whole message: the line end in Format comes on
    // top.
    size_t Characters;
    std::string Expected;
  };
  // Each expected text is 200 characters, line end included. For 250 characters and "\n", the line
  // end takes one place, leaving "A" and 198 x; CR LF takes two, leaving "A" and 197. Without a
  // line end all 200 go to the text. The last case is 199 + 1 = 200 and loses nothing.
  const Case Cases[] = {
      {"a long line", u"%s\n", 250, "A" + std::string(198, 'x') + "\n"},
      {"a long line ended by CR LF", u"%s\r\n", 250, "A" + std::string(197, 'x') + "\r\n"},
      {"a long text without a line end", u"%s", 250, "A" + std::string(199, 'x')},
      {"a line longer than the work buffer", u"%s\n", 600, "A" + std::string(198, 'x') + "\n"},
      {"a line of exactly 200", u"%s\n", 199, "A" + std::string(198, 'x') + "\n"},
  };
  for (const Case &C : Cases) {
    test::LocalMachine Local;
    sim::Volume &Stick = test::AddLogStick(Local);
    std::u16string Long(C.Characters, u'x');
    Long[0] = u'\u0141';  // written as 0x41
    DebugLogPrint(C.Format, Long.c_str());
    // A second message shows that the cut one left the file ready for appending; after the case
    // without a line end it follows directly on the 200th character.
    DebugLogPrint(u"next\n");
    EXPECT_EQ(Stick.ReadFile(test::kLogFile), C.Expected + "next\n") << C.Label;
  }
  // The last LocalMachine is destroyed by now. The fixture's machine is attached again so that
  // TearDown, which calls CloseLogFile, runs with a live machine behind the application code. A
  // test that uses LocalMachine has to end this way.
  Machine.Attach();
}

TEST_F(DebugLogTest, TheFirstUsbVolumeWithTheDirectoryGetsTheLog) {
  // The disk has the directory and is added first, so a search that looked at the directory alone
  // would be drawn to it. The plain stick is the opposite case: USB, but no directory.
  sim::Volume &Disk = Machine.AddDiskVolume("disk");
  Disk.AddDirectory(test::kLogDirectory);
  sim::Volume &Plain = Machine.AddUsbVolume("plain");
  sim::Volume &First = test::AddLogStick(Machine, "first");
  sim::Volume &Second = test::AddLogStick(Machine, "second");

  DebugLogPrint(u"line\n");

  EXPECT_EQ(First.ReadFile(test::kLogFile), "line\n");
  EXPECT_FALSE(Second.Exists(test::kLogFile));
  EXPECT_FALSE(Disk.Exists(test::kLogFile)) << "a volume that is not USB-attached is never used";
  EXPECT_EQ(Plain.List("\\").size(), 0u);
  EXPECT_EQ(Plain.CallCount(sim::FileOperation::Write), 0u);
}

TEST_F(DebugLogTest, AVolumeWhoseLogFileCannotBeOpenedIsPassedOver) {
  sim::Volume &Broken = test::AddLogStick(Machine, "broken");
  sim::Volume &Good = test::AddLogStick(Machine, "good");
  // The failure is tied to the name boot.log and lasts for two opens, so the directory is found
  // but its file is refused. The message must still reach the second stick, and the broken one
  // must keep no handle.
  Broken.FailNext(sim::FileOperation::Open, EFI_WRITE_PROTECTED, 2, "boot.log");

  DebugLogPrint(u"line\n");

  EXPECT_NE(Machine.ConsoleTranscript().find(u"\nGetUsbFileHandle Open failed\n"), std::u16string::npos);
  EXPECT_EQ(Good.ReadFile(test::kLogFile), "line\n");
  EXPECT_EQ(Broken.OpenHandles(), 0u);
}

// A stick with the directory whose log file cannot be opened or created: the console says so
// once, and the run goes on without the log.
TEST_F(DebugLogTest, AStickThatRefusesItsLogFileIsToldOnceAndLoggingStops) {
  struct Case {
    const char *Label;
    // False where the directory's name has to stay free for a plain file.
    bool WithDirectory;
    std::function<void(sim::Volume &)> Spoil;
    std::string Kept;  // what the log file holds afterwards
  };
  const Case Cases[] = {
      {"boot.log read-only", true,
       [](sim::Volume &Stick) {
         Stick.WriteFile(test::kLogFile, "earlier run\n");
         Stick.SetReadOnly(test::kLogFile, true);
       },
       "earlier run\n"},
      {"the stick write-protected", true, [](sim::Volume &Stick) { Stick.SetWriteProtected(true); }, ""},
      {"MorvexLog a file", false, [](sim::Volume &Stick) { Stick.WriteFile(test::kLogDirectory, "not a folder\n"); },
       ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    test::LocalMachine Local;
    // These globals outlive the case's machine. The previous case ends with gDebugMode FALSE,
    // which would silence every message of the next one, and the console line appears only once
    // unless its flag is cleared.
    gDebugMode = TRUE;
    gLogOpenFailureShown = FALSE;
    sim::Volume &Stick = C.WithDirectory ? test::AddLogStick(Local) : Local.AddUsbVolume("stick");
    C.Spoil(Stick);

    DebugLogPrint(u"first\n");
    // Counted after the first message, which is allowed to try the stick. The hundred messages and
    // the dump that follow must not add a single open.
    size_t Opens = Stick.CallCount(sim::FileOperation::Open);
    for (int Message = 0; Message < 100; Message++) DEBUG_LOG(u"later %d\n", Message);
    DebugLogHexDump(u"dump\n", "abc", 3);

    const std::u16string &Console = Local.ConsoleTranscript();
    EXPECT_EQ(Console, u"\nGetUsbFileHandle Open failed\n") << "once, and nothing else";
    EXPECT_FALSE(gDebugMode);
    EXPECT_EQ(Stick.CallCount(sim::FileOperation::Open), Opens) << "the stick is not tried again";
    EXPECT_EQ(Stick.CallCount(sim::FileOperation::Write), 0u);
    // In the two cases that expect an empty string there is no log file to read, and ReadFile
    // yields "" for it.
    EXPECT_EQ(Stick.ReadFile(test::kLogFile), C.Kept);
    EXPECT_EQ(Stick.OpenHandles(), 0u);
    EXPECT_TRUE(Local.Memory().Live().empty()) << test::DescribeLive(Local.Memory().Live());
  }
  Machine.Attach();
}

// Unlike the case of a single refusing stick, another volume takes the log here, so debug mode
// stays on. Three messages show that the refusal is not reported again for each one.
TEST_F(DebugLogTest, AStickThatRefusesItsLogFileLeavesTheLogToTheNextOne) {
  sim::Volume &Broken = test::AddLogStick(Machine, "broken");
  sim::Volume &Good = test::AddLogStick(Machine, "good");
  Broken.SetWriteProtected(true);

  for (int Message = 0; Message < 3; Message++) DebugLogPrint(u"line %d\n", Message);

  EXPECT_EQ(Good.ReadFile(test::kLogFile), "line 0\nline 1\nline 2\n");
  EXPECT_EQ(Machine.ConsoleTranscript(), u"\nGetUsbFileHandle Open failed\n") << "once";
  EXPECT_TRUE(gDebugMode);
  EXPECT_EQ(Broken.OpenHandles(), 0u);
}

TEST_F(DebugLogTest, AMessageIsDroppedWhenTheFileCannotBePositioned) {
  for (sim::FileOperation Failing : {sim::FileOperation::GetInfo, sim::FileOperation::SetPosition}) {
    test::LocalMachine Local;
    sim::Volume &Stick = test::AddLogStick(Local);
    Stick.WriteFile(test::kLogFile, "kept\n");
    // Fails one call only, so the second message goes through. Without a known end of file the
    // first must be dropped: written at the start, it would overwrite "kept".
    Stick.FailNext(Failing, EFI_DEVICE_ERROR);

    DebugLogPrint(u"dropped\n");
    DebugLogPrint(u"written\n");

    EXPECT_EQ(Stick.ReadFile(test::kLogFile), "kept\nwritten\n");
    EXPECT_EQ(Stick.OpenHandles(), 1u) << "the log file of the message written";
    EXPECT_TRUE(Local.Memory().Live().empty()) << test::DescribeLive(Local.Memory().Live());
  }
  Machine.Attach();
}

TEST_F(DebugLogTest, ARemovedStickLosesTheMessagesOfItsAbsence) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  DebugLogPrint(u"before\n");
  Stick.SetMediaPresent(false);
  DebugLogPrint(u"while away\n");
  Stick.SetMediaPresent(true);
  DebugLogPrint(u"after\n");
  EXPECT_EQ(Stick.ReadFile(test::kLogFile), "before\nafter\n");
}

// The log file stays open between messages. When its stick goes, the file is closed and the
// message goes to the log volume found then; the run keeps its debug mode and nothing leaks.
TEST_F(DebugLogTest, AKeptLogFileWhoseStickIsGoneIsClosedAndTheLogGoesOn) {
  struct Case {
    const char *Label;
    bool SecondStick;
    std::function<void(sim::Machine &, sim::Volume &)> Take;
    std::string First, Second;  // what the two sticks hold afterwards
  };
  // With no second stick, a pull loses both later messages. With one, the message printed at the
  // pull is itself carried over, not just the next. A medium put back is found again, so the first
  // stick gets all three.
  const Case Cases[] = {
      // 2025.02 takes the write into its cache and answers EFI_NO_MEDIA at the flush.
      {"pulled", false, [](sim::Machine &M, sim::Volume &Stick) { M.PullVolume(Stick); }, "before\n", ""},
      {"pulled, a second stick", true, [](sim::Machine &M, sim::Volume &Stick) { M.PullVolume(Stick); }, "before\n",
       "at the pull\nafter\n"},
      // 2022.11 answers EFI_MEDIA_CHANGED as soon as the file's size is asked for.
      {"pulled, the size refused", true,
       [](sim::Machine &M, sim::Volume &Stick) {
         M.PullVolume(Stick);
         Stick.FailNext(sim::FileOperation::GetInfo, EFI_MEDIA_CHANGED);
       },
       "before\n", "at the pull\nafter\n"},
      {"the medium taken out and put back", false,
       [](sim::Machine &, sim::Volume &Stick) {
         Stick.SetMediaPresent(false);
         Stick.SetMediaPresent(true);
       },
       "before\nat the pull\nafter\n", ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    test::LocalMachine Local;
    sim::Volume &First = test::AddLogStick(Local, "first");
    DebugLogPrint(u"before\n");
    // Added only after "before" is written, so the kept file is surely on the first stick.
    sim::Volume *Second = C.SecondStick ? &test::AddLogStick(Local, "second") : nullptr;
    C.Take(Local, First);

    DebugLogPrint(u"at the pull\n");
    DebugLogPrint(u"after\n");

    EXPECT_EQ(First.ReadFile(test::kLogFile), C.First);
    if (Second != nullptr) EXPECT_EQ(Second->ReadFile(test::kLogFile), C.Second);
    EXPECT_TRUE(gDebugMode);
    EXPECT_EQ(Local.ConsoleTranscript(), u"");
    // One handle is expected just where "after" landed on the first stick, which is the case of
    // the medium put back; a pulled stick must have had its handle closed.
    EXPECT_EQ(First.OpenHandles(), C.First.find("after") != std::string::npos ? 1u : 0u);
    EXPECT_TRUE(First.Errors().empty());
    EXPECT_TRUE(Local.Memory().Live().empty()) << test::DescribeLive(Local.Memory().Live());
  }
  Machine.Attach();
}

// Any other failure of the kept file loses that message, as a write failure always did; the
// next message opens the file again.
TEST_F(DebugLogTest, AKeptLogFileThatFailsOtherwiseLosesTheMessageAndIsOpenedAgain) {
  // Here the file is already open from an earlier message when the call fails, whereas the
  // positioning test above fails on a file just opened.
  for (sim::FileOperation Failing :
       {sim::FileOperation::GetInfo, sim::FileOperation::SetPosition, sim::FileOperation::Write}) {
    test::LocalMachine Local;
    sim::Volume &Stick = test::AddLogStick(Local);
    DebugLogPrint(u"kept\n");
    Stick.FailNext(Failing, EFI_DEVICE_ERROR);
    // Taken before the failure, so the later increase shows that the file was opened anew.
    size_t Opens = Stick.CallCount(sim::FileOperation::Open);

    DebugLogPrint(u"lost\n");
    EXPECT_EQ(Stick.OpenHandles(), 0u);
    DebugLogPrint(u"written\n");

    EXPECT_EQ(Stick.ReadFile(test::kLogFile), "kept\nwritten\n");
    EXPECT_GT(Stick.CallCount(sim::FileOperation::Open), Opens);
    EXPECT_EQ(Stick.OpenHandles(), 1u);
    EXPECT_TRUE(Local.Memory().Live().empty()) << test::DescribeLive(Local.Memory().Live());
  }
  Machine.Attach();
}

TEST_F(DebugLogTest, NoMemoryMeansNoMessageAndNoLeak) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  // The count starts again at each FailNthAllocation call. None of these four messages is written,
  // so no log file stays open and each one goes through the volume search again; the successful
  // message has to come last.
  for (uint64_t Failing : {1, 2, 3, 4}) {  // the two buffers, the handle array, the file information
    Machine.Memory().FailNthAllocation(Failing);
    DebugLogPrint(u"lost\n");
    EXPECT_TRUE(Machine.Memory().Live().empty()) << test::DescribeLive(Machine.Memory().Live());
  }
  DebugLogPrint(u"kept\n");
  EXPECT_EQ(Stick.ReadFile(test::kLogFile), "kept\n");
}

TEST_F(DebugLogTest, OutsideDebugModeNothingIsFormattedOrWritten) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  gDebugMode = FALSE;
  // Formatting takes its buffers from the pool, so an unchanged count shows that the calls
  // returned before any formatting.
  uint64_t Before = Machine.Memory().AllocationCount();
  DebugLogPrint(u"never\n");
  DebugLogHexDump(u"never\n", "abc", 3);
  EXPECT_EQ(Machine.Memory().AllocationCount(), Before);
  EXPECT_FALSE(Stick.Exists(test::kLogFile));
}

TEST_F(DebugLogTest, HexDumpLayout) {
  struct Case {
    const char *Label;
    size_t Length;
    std::string Expected;
  };
  const std::string Row0 = " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n";
  const std::string Row1 = " 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\n";
  // The first Count rows of bytes that count up from 0.
  auto Rows = [](unsigned Count) {
    std::string Text;
    char Cell[8];
    for (unsigned Index = 0; Index < Count * 16; Index++) {
      snprintf(Cell, sizeof(Cell), " %02x", Index & 0xFF);
      Text += Cell;
      if (Index % 16 == 15) Text += "\n";
    }
    return Text;
  };
  // A dump is the title, rows of 16 three-character cells, and an empty line. Twenty bytes fill
  // one row and four cells; the other 12 cells are padded with 12 * 3 = 36 spaces. At most 256
  // bytes are shown: of 65536, 65280 are reported as left out, and of 257, one.
  const Case Cases[] = {
      {"empty", 0, "Title:\n\n"},
      {"one full row and four cells", 20, "Title:\n" + Row0 + " 10 11 12 13" + std::string(12 * 3, ' ') + "\n\n"},
      {"a digest", 32, "Title:\n" + Row0 + Row1 + "\n"},
      {"a valid signature", 256, "Title:\n" + Rows(16) + "\n"},
      {"a signature file of 64 KiB", 65536, "Title:\n" + Rows(16) + " ... 65280 bytes left out\n\n"},
      {"one byte too many", 257, "Title:\n" + Rows(16) + " ... 1 bytes left out\n\n"},
  };
  static unsigned char Bytes[65536];
  // The cast wraps at 256, so the first 256 bytes count from 00 to ff, as Rows(16) expects.
  for (unsigned Index = 0; Index < sizeof(Bytes); Index++) Bytes[Index] = (unsigned char)Index;
  for (const Case &C : Cases) {
    test::LocalMachine Local;
    sim::Volume &Stick = test::AddLogStick(Local);
    DebugLogHexDump(u"Title:\n", Bytes, C.Length);
    EXPECT_EQ(Stick.ReadFile(test::kLogFile), C.Expected) << C.Label;
  }
  Machine.Attach();
}

TEST_F(DebugLogTest, Char16FprintCutsToTheBufferAndTheTwoHundredCharacterLimit) {
  test::AddLogStick(Machine);
  std::u16string Long(250, u'y');

  CHAR16 Wide[256] = {};
  Char16Fprint(Wide, u"%s", Long.c_str());
  EXPECT_EQ(std::u16string(Wide), std::u16string(200, u'y'));
  for (size_t Index = 200; Index < 256; Index++) ASSERT_EQ(Wide[Index], 0) << Index;

  // Guard lies directly behind Line, so characters written past the 80th element would show up
  // there. The 80 elements hold 79 characters and the terminator.
  struct {
    CHAR16 Line[80];
    CHAR16 Guard[8];
  } Status = {};
  Char16Fprint(Status.Line, u"%s", Long.c_str());
  EXPECT_EQ(std::u16string(Status.Line), std::u16string(79, u'y'));
  for (CHAR16 Guard : Status.Guard) EXPECT_EQ(Guard, 0) << "nothing written past the 80-character buffer";
}

TEST_F(DebugLogTest, FprintTracesItsWorkBuffer) {
  sim::Volume &Stick = test::AddLogStick(Machine);
  CHAR8 Range[100] = {};
  AsciiFprint(Range, "bytes=%d-", 123456);
  EXPECT_STREQ(Range, "bytes=123456-");
  CHAR16 Line[80] = {};
  Char16Fprint(Line, u"%ls [%ls]", u"Ethernet", u"eth0");
  EXPECT_EQ(std::u16string(Line), u"Ethernet [eth0]");

  // The back-references \1 and \2 require each Free line to show the same address as its Allocate
  // line. The match covers the whole file, so no other line may appear.
  std::regex Expected(
      "Allocate: AsciiFprint\\(\\) StringOut ([0-9a-f]+)\nFree: AsciiFprint\\(\\) StringOut \\1\n"
      "Allocate: Char16Fprint\\(\\) StringOut ([0-9a-f]+)\nFree: Char16Fprint\\(\\) StringOut \\2\n");
  EXPECT_TRUE(std::regex_match(Stick.ReadFile(test::kLogFile), Expected)) << Stick.ReadFile(test::kLogFile);
}

TEST_F(DebugLogTest, FprintLeavesTheBufferAloneWithoutMemory) {
  test::AddLogStick(Machine);
  // With debug mode off the log allocates nothing, so the first allocation of each call below is
  // the work buffer's own.
  gDebugMode = FALSE;
  CHAR16 Line[80];
  std::fill(std::begin(Line), std::end(Line), u'#');
  Machine.Memory().FailNthAllocation(1);
  Char16Fprint(Line, u"text");
  // Compared by length, since the untouched buffer holds no terminator to stop at.
  EXPECT_EQ(std::u16string(Line, std::size(Line)), std::u16string(std::size(Line), u'#')) << "not even a terminator";
  CHAR8 Range[100];
  std::fill(std::begin(Range), std::end(Range), '#');
  Machine.Memory().FailNthAllocation(1);
  AsciiFprint(Range, "bytes=%d-", 5);
  EXPECT_EQ(std::string(Range, std::size(Range)), std::string(std::size(Range), '#'));
  // Shows that both planned failures were really hit; otherwise an unchanged buffer would prove
  // little.
  EXPECT_EQ(Machine.Memory().FailedCount(), 2u);
  EXPECT_TRUE(Machine.Memory().Live().empty());
}

}  // namespace

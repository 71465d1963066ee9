// A machine attached to the application code for the downloader's tests: a NIC that has its
// DHCP lease, the interface list with it marked configured, the download registry with one
// record, and the simulated web server holding the record's file. After each test the
// records and the registry are released; no pool memory may be left then, no HTTP child
// alive, and the server must have seen no misuse.
#pragma once

#include <string>
#include <vector>

#include "download/DownloadRegistry.h"
#include "download/FileDownloader.h"
#include "download/ProgressBar.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "sim/Http.h"
#include "sim/MachineImpl.h"
#include "tests/net/NetFixture.h"

namespace test {

constexpr const CHAR16 *kDownloadUrl = u"https://dl.example/apps/";
constexpr const CHAR8 *kDownloadHost = "dl.example";
constexpr const char16_t *kFileUrl = u"https://dl.example/apps/vdi.efi";
// Sentinels that show an out-parameter was not written.
constexpr UINT32 kUnwrittenCode = 99;
constexpr UINT32 kUnwrittenStatus = 77;

inline std::vector<uint8_t> PatternBytes(size_t Size, uint8_t Seed = 1) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++) Bytes[Index] = static_cast<uint8_t>(Index * 7 + Index / 251 + Seed);
  return Bytes;
}

// The row of the progress bar at Percent: the full cells, the empty ones, the percentage.
inline std::u16string ProgressRow(UINTN Percent) {
  UINTN Full = Percent / 2 + 1 > PROGRESS_BAR_CELLS ? PROGRESS_BAR_CELLS : Percent / 2 + 1;
  std::u16string Row(Full, PROGRESS_BAR_FULL_CELL);
  Row.append(PROGRESS_BAR_CELLS - Full, PROGRESS_BAR_EMPTY_CELL);
  std::string Number = std::to_string(Percent);
  if (Number.size() < 2) Number = " " + Number;
  Row += u' ';
  for (char Digit : Number) Row += static_cast<char16_t>(Digit);
  return Row + u'%';
}

class DownloaderMachine : public NetMachine {
 protected:
  void SetUp() override {
    NetMachine::SetUp();
    ASSERT_EQ(CreateDownloadRegistry(), EFI_SUCCESS);
    gSelectedBootOption = 2;
    Nic = &AddNic(LeasedNic(u"eth0"));
    ConfigureInterfaces();
    Record = NewRecord(u"vdi.efi", kDownloadUrl);
  }

  void TearDown() override {
    ReleaseRecords();
    FreePool(ListheadFileData);
    ListheadFileData = NULL;
    CleanUpProgressBar();
    gSelectedBootOption = 0;
    EXPECT_EQ(Server().LiveChildren(), 0u);
    for (const std::string &Fault : Server().Faults()) ADD_FAILURE() << "server: " << Fault;
    NetMachine::TearDown();
  }

  // A NIC whose DHCP lease is there at once.
  static sim::NicOptions LeasedNic(const std::u16string &Name, bool Wireless = false) {
    sim::NicOptions Options = Wireless ? test::Wireless(Name) : Wired(Name);
    Options.Policy = Ip4Config2PolicyDhcp;
    Options.Dhcp.Delay = 0;
    return Options;
  }

  // The interface list of every NIC there is, each marked as the bring-up marks the one it
  // configured.
  void ConfigureInterfaces() {
    ReleaseList();
    ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
    for (IFCONFIG_PRIVATE_DATA2 *Interface : Records()) Interface->IsConfigured = TRUE;
  }

  DOWNLOAD_FILE_DATA *NewRecord(const CHAR16 *Filename, const CHAR16 *Url) {
    DOWNLOAD_FILE_DATA *Created = NULL;
    EXPECT_EQ(CreateDownloadFileData(&gExecutableFileOwner, Filename, Url, kDownloadHost,
                                     DOWNLOAD_FILE_TYPE_EFI_APPLICATION, &Created),
              EFI_SUCCESS);
    return Created;
  }

  static void ReleaseRecords() {
    if (ListheadFileData == NULL) return;
    LIST_ENTRY *Head = &ListheadFileData->Link;
    while (Head->ForwardLink != Head) {
      ReleaseDownloadFileData(&gExecutableFileOwner, BASE_CR(Head->ForwardLink, DOWNLOAD_FILE_DATA, Link));
    }
  }

  sim::HttpServer &Server() { return sim::Http(Machine); }
  void Serve(const std::vector<uint8_t> &Bytes, const std::u16string &Url = kFileUrl) { Server().AddFile(Url, Bytes); }

  // One call of the downloader; the events it made are closed again when it returns.
  EFI_STATUS Download(BOOLEAN Resume = FALSE) {
    FailureCode = kUnwrittenCode;
    HttpStatus = kUnwrittenStatus;
    size_t EventsBefore = Machine.Internals().Ev.OpenCount();
    EFI_STATUS Status = FileDownloader(Record, Resume, &FailureCode, &HttpStatus);
    EXPECT_EQ(Machine.Internals().Ev.OpenCount(), EventsBefore);
    return Status;
  }

  // A download from byte 0 whose connection breaks after its first piece (the megabyte the
  // receive buffer takes).
  void CutAfterFirstPiece() {
    sim::HttpExchange Cut;
    sim::HttpCall Broken;
    Broken.Failure = sim::HttpCallFailure{};
    Cut.Responses = {sim::HttpCall{}, Broken};
    Server().Script(Cut);
    ASSERT_NE(Download(), EFI_SUCCESS);
    ASSERT_EQ(Record->Downloaded, 1048576u);
  }

  std::vector<uint8_t> Received() const {
    if (Record->FileBuffer == NULL) return {};
    const uint8_t *Bytes = static_cast<const uint8_t *>(Record->FileBuffer);
    return std::vector<uint8_t>(Bytes, Bytes + Record->Downloaded);
  }

  // The status row's text inside the frame, without the blanks that centre it.
  std::u16string DialogRow(UINTN Row) {
    std::u16string Text = StatusRow(Row);
    size_t First = Text.find_first_not_of(u' ');
    if (First == std::u16string::npos) return u"";
    return Text.substr(First, Text.find_last_not_of(u' ') - First + 1);
  }

  // Moves the clock to the start of its next second, so that the wait's ticks fall on whole
  // seconds from now.
  void AlignToSecond() {
    uint64_t Into = Machine.Now() % sim::Seconds(1);
    if (Into != 0) gBS->Stall((sim::Seconds(1) - Into) / 10);
  }

  sim::Nic *Nic = nullptr;
  DOWNLOAD_FILE_DATA *Record = nullptr;
  UINT32 FailureCode = kUnwrittenCode;
  UINT32 HttpStatus = kUnwrittenStatus;
};

}  // namespace test

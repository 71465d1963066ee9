// A machine attached to the application code for the EFI application sequence: the status
// dialog drawn, a log stick, the download registry, and helpers for a completed download kept
// in it. When a test ends the registry is emptied and its head freed: nothing else may be left
// on the pool, and no image left loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/EfiSequence.h"
#include "download/DownloadRegistry.h"
#include "platform/kit/Memory.h"
#include "sim/Images.h"
#include "tests/net/NetFixture.h"

namespace test {

constexpr const CHAR16 *kVdiUrl = u"https://download.example/pcfiles/crebuild/vdiboot/efi_staging/arm/";
constexpr const CHAR8 *kDownloadHost = "download.example";

class EfiSequenceMachine : public NetMachine {
 protected:
  void SetUp() override {
    NetMachine::SetUp();
    ASSERT_EQ(CreateDownloadRegistry(), EFI_SUCCESS);
  }
  void TearDown() override {
    while (!Records().empty()) ReleaseDownloadFileData(&gExecutableFileOwner, Records().front());
    FreePool(ListheadFileData);
    ListheadFileData = NULL;
    EXPECT_TRUE(sim::LiveImages(Machine).empty());
    NetMachine::TearDown();
  }

  // The registry's records in order.
  static std::vector<DOWNLOAD_FILE_DATA *> Records() {
    std::vector<DOWNLOAD_FILE_DATA *> Found;
    LIST_ENTRY *Head = &ListheadFileData->Link;
    for (LIST_ENTRY *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) {
      Found.push_back(BASE_CR(Node, DOWNLOAD_FILE_DATA, Link));
    }
    return Found;
  }

  // A record of Name whose download completed with Bytes, as the downloader leaves one.
  DOWNLOAD_FILE_DATA *KeepCompleted(const CHAR16 *Name, const std::vector<uint8_t> &Bytes) {
    DOWNLOAD_FILE_DATA *Record = NULL;
    EXPECT_EQ(CreateDownloadFileData(&gExecutableFileOwner, Name, kVdiUrl, kDownloadHost,
                                     DOWNLOAD_FILE_TYPE_EFI_APPLICATION, &Record),
              EFI_SUCCESS);
    Record->FileBuffer = AllocatePool(Bytes.size());
    std::memcpy(Record->FileBuffer, Bytes.data(), Bytes.size());
    Record->ContentLength = Bytes.size();
    Record->Downloaded = Bytes.size();
    Record->WritePointer = static_cast<UINT8 *>(Record->FileBuffer) + Bytes.size();
    Record->DownloadCompleted = TRUE;
    return Record;
  }

  EFI_STATUS Run(const CHAR16 *Filename, const CHAR16 *Arguments) {
    return RunEFISequence2(kVdiUrl, Filename, kDownloadHost, Arguments, &FailureCode, &HttpStatus);
  }

  // The log lines that begin with Prefix, in order.
  std::vector<std::string> LogLinesStarting(const std::string &Prefix) const {
    std::vector<std::string> Found;
    for (const std::string &Line : Lines(Log())) {
      if (Line.compare(0, Prefix.size(), Prefix) == 0) Found.push_back(Line);
    }
    return Found;
  }

  // The log without its "Allocate:" and "Free:" lines.
  std::string LogWithoutTrace() const {
    std::string Text;
    for (const std::string &Line : Lines(Log())) {
      if (Line.rfind("Allocate: ", 0) != 0 && Line.rfind("Free: ", 0) != 0) Text += Line + "\n";
    }
    return Text;
  }

  UINT32 FailureCode = 99;
  UINT32 HttpStatus = 42;
  std::vector<uint8_t> Vdi = sim::MakeImageBytes("vdi", 8192);
};

}  // namespace test

// A machine with an addressed NIC and its web server, and an HTTP child used the way the
// application's downloader uses one: tokens whose notify function sets a flag, waits that
// poll and stall, body buffers from the pool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NicFixture.h"
#include "sim/Http.h"

inline constexpr const char16_t *kUrl = u"https://dl.example/apps/vdi.efi";
inline constexpr size_t kOneMiB = 1048576;

inline std::vector<uint8_t> Counting(size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++) Bytes[Index] = static_cast<uint8_t>(Index * 7 + Index / 251);
  return Bytes;
}

// A token with its message, and a flag its event's notify function sets.
struct HttpTokenBox {
  EFI_HTTP_TOKEN Token{};
  EFI_HTTP_MESSAGE Message{};
  EFI_HTTP_REQUEST_DATA Request{};
  EFI_HTTP_RESPONSE_DATA Response{};
  bool Done = false;
};

class HttpTest : public NicTest {
 protected:
  HttpTest() : Eth(sim::AddNic(M, Addressed())), Server(sim::Http(M)) {
    Binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(Protocol(Eth.Handle(), gEfiHttpServiceBindingProtocolGuid));
  }

  ~HttpTest() override {
    for (HttpTokenBox *Box : Boxes) delete Box;
  }

  static sim::NicOptions Addressed() {
    sim::NicOptions Options;
    Options.Static.Address = {192, 168, 1, 50};
    return Options;
  }

  // A child configured the way the downloader configures it.
  EFI_HTTP_PROTOCOL *NewChild() {
    ChildHandle = nullptr;
    EXPECT_EQ(Binding->CreateChild(Binding, &ChildHandle), EFI_SUCCESS);
    auto *Http = static_cast<EFI_HTTP_PROTOCOL *>(Protocol(ChildHandle, gEfiHttpProtocolGuid));
    if (Http != nullptr) EXPECT_EQ(Configure(Http), EFI_SUCCESS);
    return Http;
  }

  EFI_STATUS Configure(EFI_HTTP_PROTOCOL *Http) {
    EFI_HTTPv4_ACCESS_POINT Node{};
    Node.UseDefaultAddress = TRUE;
    EFI_HTTP_CONFIG_DATA Data{};
    Data.HttpVersion = HttpVersion11;
    Data.TimeOutMillisec = 5000;
    Data.AccessPoint.IPv4Node = &Node;
    return Http->Configure(Http, &Data);
  }

  HttpTokenBox &NewToken() {
    Boxes.push_back(new HttpTokenBox);
    HttpTokenBox &Box = *Boxes.back();
    EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &Box.Done, &Box.Token.Event), EFI_SUCCESS);
    Box.Token.Status = EFI_NOT_READY;
    Box.Token.Message = &Box.Message;
    return Box;
  }

  // A GET with the downloader's four headers (no Range for an empty Range); the header texts
  // live only during the call.
  EFI_STATUS Get(EFI_HTTP_PROTOCOL *Http, HttpTokenBox &Box, const std::string &Range = "bytes=0-",
                 const char16_t *Url = kUrl) {
    std::u16string UrlCopy = Url;
    std::vector<std::string> Texts = {"Host", "dl.example", "User-Agent", "Sim/1.0", "Connection", "keep-alive"};
    if (!Range.empty()) Texts.insert(Texts.begin() + 2, {"Range", Range});
    std::vector<EFI_HTTP_HEADER> Headers(Texts.size() / 2);
    for (size_t Index = 0; Index < Headers.size(); Index++) {
      Headers[Index].FieldName = reinterpret_cast<CHAR8 *>(Texts[2 * Index].data());
      Headers[Index].FieldValue = reinterpret_cast<CHAR8 *>(Texts[2 * Index + 1].data());
    }
    Box.Request = {HttpMethodGet, reinterpret_cast<CHAR16 *>(UrlCopy.data())};
    Box.Message.Data.Request = &Box.Request;
    Box.Message.HeaderCount = Headers.size();
    Box.Message.Headers = Headers.data();
    EFI_STATUS Status = Http->Request(Http, &Box.Token);
    for (std::string &Text : Texts) Text.assign(Text.size(), 'X');
    UrlCopy.assign(UrlCopy.size(), u'X');
    return Status;
  }

  // The body buffer of 1 MiB from the pool, allocated on first use.
  VOID *Buffer() {
    if (BodyBuffer == nullptr) EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, kOneMiB, &BodyBuffer), EFI_SUCCESS);
    return BodyBuffer;
  }

  // A Response call offering the body buffer's first Offer bytes.
  EFI_STATUS Read(EFI_HTTP_PROTOCOL *Http, HttpTokenBox &Box, size_t Offer, bool First) {
    Box.Done = false;
    Box.Token.Status = EFI_NOT_READY;
    Box.Token.Message = &Box.Message;
    Box.Response.StatusCode = HTTP_STATUS_UNSUPPORTED_STATUS;
    Box.Message = EFI_HTTP_MESSAGE{};
    Box.Message.Data.Response = First ? &Box.Response : nullptr;
    Box.Message.BodyLength = Offer;
    Box.Message.Body = Buffer();
    return Http->Response(Http, &Box.Token);
  }

  // Polls and stalls 80 µs at a time until the flag is set or Seconds of virtual time passed.
  bool WaitFor(EFI_HTTP_PROTOCOL *Http, const bool &Flag, uint64_t Seconds = 10) {
    uint64_t End = M.Now() + sim::Seconds(Seconds);
    while (!Flag && M.Now() < End) {
      Http->Poll(Http);
      Bs->Stall(80);
    }
    return Flag;
  }

  std::vector<uint8_t> Body(const HttpTokenBox &Box) const {
    const auto *Start = static_cast<const uint8_t *>(BodyBuffer);
    return {Start, Start + Box.Message.BodyLength};
  }

  // The headers of a first response, freed the way the caller must free them.
  std::vector<sim::HttpHeaderLine> TakeHeaders(HttpTokenBox &Box) {
    std::vector<sim::HttpHeaderLine> Lines;
    for (UINTN Index = 0; Index < Box.Message.HeaderCount; Index++) {
      EFI_HTTP_HEADER &H = Box.Message.Headers[Index];
      Lines.push_back({reinterpret_cast<const char *>(H.FieldName), reinterpret_cast<const char *>(H.FieldValue)});
      EXPECT_EQ(Bs->FreePool(H.FieldName), EFI_SUCCESS);
      EXPECT_EQ(Bs->FreePool(H.FieldValue), EFI_SUCCESS);
    }
    if (Box.Message.Headers != nullptr) EXPECT_EQ(Bs->FreePool(Box.Message.Headers), EFI_SUCCESS);
    Box.Message.Headers = nullptr;
    Box.Message.HeaderCount = 0;
    return Lines;
  }

  // Request, response and the headers taken: the first piece in the body buffer.
  std::vector<sim::HttpHeaderLine> Exchange(EFI_HTTP_PROTOCOL *Http, HttpTokenBox &Request, HttpTokenBox &Response,
                                            const std::string &Range = "bytes=0-", const char16_t *Url = kUrl) {
    EXPECT_EQ(Get(Http, Request, Range, Url), EFI_SUCCESS);
    EXPECT_TRUE(WaitFor(Http, Request.Done));
    EXPECT_EQ(Request.Token.Status, EFI_SUCCESS);
    EXPECT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
    EXPECT_TRUE(WaitFor(Http, Response.Done));
    return TakeHeaders(Response);
  }

  void FreeBody() {
    if (BodyBuffer != nullptr) EXPECT_EQ(Bs->FreePool(BodyBuffer), EFI_SUCCESS);
    BodyBuffer = nullptr;
  }

  static VOID EFIAPI SetFlag(EFI_EVENT, VOID *Context) { *static_cast<bool *>(Context) = true; }

  sim::Nic &Eth;
  sim::HttpServer &Server;
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_HANDLE ChildHandle = nullptr;
  VOID *BodyBuffer = nullptr;
  std::vector<HttpTokenBox *> Boxes;
};

namespace sim {

inline bool operator==(const HttpHeaderLine &A, const HttpHeaderLine &B) {
  return A.Name == B.Name && A.Value == B.Value;
}

inline std::ostream &operator<<(std::ostream &Out, const HttpHeaderLine &Line) {
  return Out << Line.Name << ": " << Line.Value;
}

}  // namespace sim

// What the web server answers a request: from its files and the Range header, with what the
// script of the exchange changes.
#include <algorithm>
#include <cctype>

#include "sim/HttpState.h"

namespace sim {

namespace {

// The answer as the files alone give it, before MakeAnswer lays the script's changes over it.
struct Reply {
  EFI_HTTP_STATUS_CODE StatusCode;
  std::vector<uint8_t> Body;
  std::string ContentType;
  std::optional<std::string> ContentRange;
};

bool SameName(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t Index = 0; Index < A.size(); Index++) {
    // tolower is undefined for negative values, which a plain char above 0x7F can have, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(A[Index])) != std::tolower(static_cast<unsigned char>(B[Index]))) {
      return false;
    }
  }
  return true;
}

// The decimal number of Text[From, To), nullopt for no digits, another character or one too
// large.
std::optional<uint64_t> Decimal(const std::string &Text, size_t From, size_t To) {
  if (From >= To) return std::nullopt;
  uint64_t Value = 0;
  for (size_t Index = From; Index < To; Index++) {
    // The limit is tested before the multiplication: the largest Value let through, times ten plus
    // 9, still fits in 64 bits.
    if (!std::isdigit(static_cast<unsigned char>(Text[Index])) || Value > UINT64_MAX / 10 - 1) return std::nullopt;
    Value = Value * 10 + static_cast<uint64_t>(Text[Index] - '0');
  }
  return Value;
}

// "bytes=N-" or "bytes=N-M" with M not below N, the only forms the server understands.
std::optional<HttpRange> ParseRange(const std::string &Value) {
  const std::string Prefix = "bytes=";
  // The search starts behind the prefix, and a value shorter than that simply has no dash.
  // "bytes=-500" fails later for want of a first number, and a list such as "bytes=0-1,5-6" fails
  // on the comma in Decimal.
  size_t Dash = Value.find('-', Prefix.size());
  if (Value.compare(0, Prefix.size(), Prefix) != 0 || Dash == std::string::npos) return std::nullopt;
  std::optional<uint64_t> First = Decimal(Value, Prefix.size(), Dash);
  if (!First) return std::nullopt;
  if (Dash + 1 == Value.size()) return HttpRange{*First, std::nullopt};
  std::optional<uint64_t> Last = Decimal(Value, Dash + 1, Value.size());
  if (!Last || *Last < *First) return std::nullopt;
  return HttpRange{*First, Last};
}

// The name is matched without regard to case, unlike in HttpRequestRecord::Header, and the first
// such header counts.
const HttpHeaderLine *RangeHeader(const HttpRequestRecord &Request) {
  for (const HttpHeaderLine &Line : Request.Headers) {
    if (SameName(Line.Name, "Range")) return &Line;
  }
  return nullptr;
}

Reply FromFiles(const std::vector<uint8_t> *File, std::optional<HttpRange> Range) {
  const std::string Text = "text/plain";
  if (File == nullptr) {
    std::string Missing = "404 Not Found\n";
    return {HTTP_STATUS_404_NOT_FOUND, {Missing.begin(), Missing.end()}, Text, std::nullopt};
  }
  const std::string Binary = "application/octet-stream";
  if (!Range) return {HTTP_STATUS_200_OK, *File, Binary, std::nullopt};
  size_t Size = File->size();
  // An empty file always ends here when a range is given, so Size - 1 below cannot wrap.
  if (Range->First >= Size) return {HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, {}, Text, std::nullopt};
  // For a file of 1000 bytes, "bytes=200-" gives Last 999 and a body of 800 bytes, while
  // "bytes=900-5000" is cut to 900-999. Last is inclusive, so the copy ends at Last + 1.
  uint64_t Last = std::min<uint64_t>(Range->Last.value_or(Size - 1), Size - 1);
  std::string ContentRange =
      "bytes " + std::to_string(Range->First) + "-" + std::to_string(Last) + "/" + std::to_string(Size);
  std::vector<uint8_t> Part(File->begin() + static_cast<ptrdiff_t>(Range->First),
                            File->begin() + static_cast<ptrdiff_t>(Last + 1));
  return {HTTP_STATUS_206_PARTIAL_CONTENT, std::move(Part), Binary, ContentRange};
}

}  // namespace

std::optional<HttpRange> RequestedRange(const HttpRequestRecord &Request) {
  const HttpHeaderLine *Line = RangeHeader(Request);
  return Line == nullptr ? std::nullopt : ParseRange(Line->Value);
}

// Both conditions must hold when both are set, and a script with neither applies to any request.
// ForRange compares the header's text as sent, ForRangeEnd the parsed number.
bool ScriptApplies(const HttpExchange &Script, const HttpRequestRecord &Request) {
  const HttpHeaderLine *Line = RangeHeader(Request);
  if (Script.ForRange && (Line == nullptr || Line->Value != *Script.ForRange)) return false;
  if (Script.ForRangeEnd) {
    std::optional<HttpRange> Range = RequestedRange(Request);
    // An open range such as "bytes=0-" has no Last and so never equals a ForRangeEnd that is set.
    if (!Range || Range->Last != Script.ForRangeEnd) return false;
  }
  return true;
}

// The counter moves on with each call, also past the end of the list, where DefaultCall is handed
// out again and again.
HttpCall HttpAnswer::TakeCall() {
  size_t Index = ScriptedCalls++;
  return Index < Script.Responses.size() ? Script.Responses[Index] : Script.DefaultCall;
}

std::shared_ptr<HttpAnswer> MakeAnswer(const HttpServer::State &S, const HttpRequestRecord &Request,
                                       HttpExchange Script) {
  auto Found = S.Files.find(Request.Url);
  const std::vector<uint8_t> *File = Found == S.Files.end() ? nullptr : &Found->second;
  // With HonourRange off the range is treated as absent, so an existing file is answered whole
  // with 200.
  Reply R = FromFiles(File, Script.HonourRange ? RequestedRange(Request) : std::nullopt);
  // Only the body and its range are replaced. Status and Content-Type still come from the file
  // lookup, so a scripted body for an unknown URL is a 404 unless the script also sets StatusCode.
  if (Script.Body) {
    R.Body.assign(Script.Body->begin(), Script.Body->end());
    R.ContentRange.reset();  // the range told of the file's bytes, not of these
  }

  auto A = std::make_shared<HttpAnswer>();
  // A scripted status changes neither the body nor the headers: a range answer set to 200 keeps
  // its partial body and Content-Range.
  A->StatusCode = Script.StatusCode.value_or(R.StatusCode);
  A->Headers.push_back({"Content-Type", R.ContentType});
  // The length is that of the body after any replacement. For Absent neither branch runs and the
  // header is left out.
  if (Script.ContentLength == HttpExchange::Length::Actual) {
    A->Headers.push_back({"Content-Length", std::to_string(R.Body.size())});
  } else if (Script.ContentLength == HttpExchange::Length::Given) {
    A->Headers.push_back({"Content-Length", Script.ContentLengthText});
  }
  // A scripted value takes precedence even when it is empty, and the next line then sends no
  // header at all.
  std::optional<std::string> ContentRange = Script.ContentRange ? Script.ContentRange : R.ContentRange;
  if (ContentRange && !ContentRange->empty()) A->Headers.push_back({"Content-Range", *ContentRange});
  A->Headers.push_back({"Connection", "keep-alive"});
  A->Headers.insert(A->Headers.end(), Script.ExtraHeaders.begin(), Script.ExtraHeaders.end());
  A->Body = std::move(R.Body);
  // The script is moved only now because the lines above still read it. The answer keeps it for
  // TakeCall.
  A->Script = std::move(Script);
  return A;
}

}  // namespace sim

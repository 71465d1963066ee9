// What the web server answers a request: from its files and the Range header, with what the
// script of the exchange changes.
#include <cctype>

#include "sim/HttpState.h"

namespace sim {

namespace {

struct Reply {
  EFI_HTTP_STATUS_CODE StatusCode;
  std::vector<uint8_t> Body;
  std::string ContentType;
  std::optional<std::string> ContentRange;
};

bool SameName(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t Index = 0; Index < A.size(); Index++) {
    if (std::tolower(static_cast<unsigned char>(A[Index])) != std::tolower(static_cast<unsigned char>(B[Index]))) {
      return false;
    }
  }
  return true;
}

// N of "bytes=N-", the only form the server understands; nullopt for none or another form.
std::optional<uint64_t> RangeStart(const HttpRequestRecord &Request) {
  const std::string Prefix = "bytes=";
  for (const HttpHeaderLine &Line : Request.Headers) {
    if (!SameName(Line.Name, "Range")) continue;
    const std::string &Value = Line.Value;
    if (Value.compare(0, Prefix.size(), Prefix) != 0 || Value.size() < Prefix.size() + 2 || Value.back() != '-') {
      return std::nullopt;
    }
    uint64_t Start = 0;
    for (size_t Index = Prefix.size(); Index + 1 < Value.size(); Index++) {
      if (!std::isdigit(static_cast<unsigned char>(Value[Index])) || Start > UINT64_MAX / 10 - 1) return std::nullopt;
      Start = Start * 10 + static_cast<uint64_t>(Value[Index] - '0');
    }
    return Start;
  }
  return std::nullopt;
}

Reply FromFiles(const std::vector<uint8_t> *File, std::optional<uint64_t> Start) {
  const std::string Text = "text/plain";
  if (File == nullptr) {
    std::string Missing = "404 Not Found\n";
    return {HTTP_STATUS_404_NOT_FOUND, {Missing.begin(), Missing.end()}, Text, std::nullopt};
  }
  const std::string Binary = "application/octet-stream";
  if (!Start) return {HTTP_STATUS_200_OK, *File, Binary, std::nullopt};
  size_t Size = File->size();
  if (*Start >= Size) return {HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, {}, Text, std::nullopt};
  std::string Range = "bytes " + std::to_string(*Start) + "-" + std::to_string(Size - 1) + "/" + std::to_string(Size);
  std::vector<uint8_t> Tail(File->begin() + static_cast<ptrdiff_t>(*Start), File->end());
  return {HTTP_STATUS_206_PARTIAL_CONTENT, std::move(Tail), Binary, Range};
}

}  // namespace

HttpCall HttpAnswer::TakeCall() {
  size_t Index = ScriptedCalls++;
  return Index < Script.Responses.size() ? Script.Responses[Index] : Script.DefaultCall;
}

std::shared_ptr<HttpAnswer> MakeAnswer(const HttpServer::State &S, const HttpRequestRecord &Request,
                                       HttpExchange Script) {
  auto Found = S.Files.find(Request.Url);
  const std::vector<uint8_t> *File = Found == S.Files.end() ? nullptr : &Found->second;
  Reply R = FromFiles(File, Script.HonourRange ? RangeStart(Request) : std::nullopt);
  if (Script.Body) {
    R.Body.assign(Script.Body->begin(), Script.Body->end());
    R.ContentRange.reset();  // the range told of the file's bytes, not of these
  }

  auto A = std::make_shared<HttpAnswer>();
  A->StatusCode = Script.StatusCode.value_or(R.StatusCode);
  A->Headers.push_back({"Content-Type", R.ContentType});
  if (Script.ContentLength == HttpExchange::Length::Actual) {
    A->Headers.push_back({"Content-Length", std::to_string(R.Body.size())});
  } else if (Script.ContentLength == HttpExchange::Length::Given) {
    A->Headers.push_back({"Content-Length", Script.ContentLengthText});
  }
  std::optional<std::string> ContentRange = Script.ContentRange ? Script.ContentRange : R.ContentRange;
  if (ContentRange && !ContentRange->empty()) A->Headers.push_back({"Content-Range", *ContentRange});
  A->Headers.push_back({"Connection", "keep-alive"});
  A->Headers.insert(A->Headers.end(), Script.ExtraHeaders.begin(), Script.ExtraHeaders.end());
  A->Body = std::move(R.Body);
  A->Script = std::move(Script);
  return A;
}

}  // namespace sim

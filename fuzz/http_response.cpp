// Drives the HTTP client through whole exchanges against a scripted peer (no socket): status
// lines, heads, every body framing, redirects, kept and fresh connections. The first input byte
// picks the options; the rest is what the server sends, one connection after another, split at
// "\n<next>\n". Each input is run twice, with the body read in place into a memory stream and
// the ordinary way into a derived one, and both runs must agree on everything. Checked too:
// every request on the wire is free of control characters except its line ends, a body is never
// larger than what the peer sent, the body's memory follows its size, and a call that returns
// normally ended on a status the client accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "memory_peer.h"
#include "rtl/conversions.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"

namespace {

using namespace lumora;

constexpr const char* kTarget = "http_response";

// A memory stream the in-place read does not use.
class OrdinaryPathStream : public rtl::TMemoryStream {};

struct Outcome {
  std::string error;
  std::string body;
  std::string status_line;
  std::string sent;
  bool operator==(const Outcome&) const = default;
};

struct Options {
  explicit Options(uint8_t bits)
      : follow(bits & 1),
        method((bits >> 1) & 3),
        piece(std::vector<size_t>{1 << 20, 1, 7, 1000}[(bits >> 3) & 3]),
        small_blocks(bits & 0x20),
        two_calls(bits & 0x40) {}
  bool follow;
  int method;  // GET, HEAD, POST of a form, GET over HTTP/1.0
  size_t piece;
  bool small_blocks;
  bool two_calls;
};

void Call(net::TNetHTTP& http, const Options& options, const std::string& url, rtl::TStream& body) {
  switch (options.method) {
    case 1:
      http.PerformRequest(net::hmHead, url, nullptr, &body);
      break;
    case 2: {
      rtl::TStringList form;
      form.Add("a=1");
      form.Add("b=x y");
      http.PostForm(url, form, body);
      break;
    }
    default:
      http.GetToStream(url, body);
  }
}

// Requests carry no control character but the CR LF that ends each line.
void CheckSent(const std::string& sent) {
  fuzz::RequireOnlyWholeLines(sent, kTarget);
}

// What a body stream holds; a memory stream holds no memory its size does not need.
std::string Contents(rtl::TStream& body) {
  if (auto* memory = dynamic_cast<rtl::TMemoryStream*>(&body)) {
    fuzz::Require(memory->Capacity() <= 2 * memory->Size() + 16384, kTarget,
                  "the body holds memory its size does not need");
    return std::string(memory->View());
  }
  return static_cast<rtl::TStringStream&>(body).DataString();
}

Outcome Run(const Options& options, const std::vector<std::string>& connections, size_t input,
            rtl::TStream& body) {
  fuzz::MemoryPeer peer(connections, options.piece);
  net::TNetHTTP http;
  http.SetIOHandler(&peer);
  http.HandleRedirects = options.follow;
  if (options.method == 3) http.ProtocolVersion = net::pv1_0;
  if (options.small_blocks) http.RecvBufferSize = 5;
  Outcome outcome;
  try {
    Call(http, options, "http://fuzz.invalid/dir/start?x=1", body);
    const int code = http.ResponseCode();
    if (!options.follow) {
      fuzz::Require(code / 100 == 2 && http.Response().Location.empty(), kTarget,
                    "a call without redirects ended on a status other than 2xx");
    }
    if (options.two_calls) Call(http, options, "next", body);
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.body = Contents(body);
  outcome.status_line = http.ResponseText();
  outcome.sent = peer.Sent();
  fuzz::Require(outcome.body.size() <= input, kTarget, "the body is larger than the input");
  CheckSent(outcome.sent);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Options options(data[0]);
  const std::vector<std::string> connections = fuzz::SplitAtMarker(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), "\n<next>\n");
  rtl::TMemoryStream inPlace;
  OrdinaryPathStream ordinary;
  const Outcome first = Run(options, connections, size, inPlace);
  const Outcome second = Run(options, connections, size, ordinary);
  fuzz::Require(first == second, kTarget, "the in-place and the ordinary read differ");
  // Any other stream takes the body in blocks of its own: the same outcome, but that a failure
  // can come after fewer or more of the body's bytes were taken.
  rtl::TStringStream other;
  Outcome third = Run(options, connections, size, other);
  const std::string& shorter = third.body.size() < first.body.size() ? third.body : first.body;
  const std::string& longer = third.body.size() < first.body.size() ? first.body : third.body;
  fuzz::Require(longer.compare(0, shorter.size(), shorter) == 0, kTarget,
                "a stream other than memory took other bytes");
  fuzz::Require(first.error.empty() ? third.body == first.body : !third.error.empty(), kTarget,
                "a stream other than memory ended otherwise");
  third.body = first.body;
  third.error = first.error;
  fuzz::Require(third == first, kTarget, "a stream other than memory ended otherwise");
  return 0;
}

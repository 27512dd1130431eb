// Drives an https request through an HTTP proxy whose answers to the tunnel request are the
// input: the first byte picks the options, the rest is what the proxy sends, one connection
// after another, split at "\n<next>\n". Once the client starts encryption, the peer answers as
// the server would, with a fixed reply. Checked: a call that returns normally got exactly that
// reply's body (nothing the proxy sent in clear is ever taken for the server's answer), no
// request but the tunnel's goes out in clear, and the tunnel request holds no control
// character but its line ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "memory_peer.h"
#include "rtl/stream.h"
#include "transport/ssl_io_handler.h"

namespace {

using namespace lumora;

constexpr const char* kTarget = "tunnel_reply";
constexpr std::string_view kServerReply = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\ngenuine";

// An encrypting handler without a socket or a session: in clear it reads the scripted proxy
// connections; once encryption starts it plays the server behind the tunnel.
class TunnelPeer : public net::TNetSSLIOHandlerSocket {
 public:
  TunnelPeer(std::vector<std::string> connections, size_t piece)
      : connections_(std::move(connections)), piece_(std::max<size_t>(piece, 1)) {}
  ~TunnelPeer() override { open_ = false; }

  void OpenClient(const std::string&, int, const std::string&, int, int, int, int) override {
    if (next_ >= connections_.size()) throw net::ENetException("The proxy has no more replies");
    unread_ = connections_[next_++];
    encrypted_ = false;
    open_ = true;
  }
  void CloseTransport() override { open_ = false; }
  bool IsOpen() override { return open_; }
  bool WaitReadable(int) override { return open_; }
  void StartEncryption() override {
    encrypted_ = true;
    unread_ = kServerReply;
  }
  int ReceiveBytes(void* buffer, int length) override {
    if (!open_ || length <= 0) return 0;
    const size_t count = std::min({unread_.size(), piece_, size_t(length)});
    std::memcpy(buffer, unread_.data(), count);
    unread_.remove_prefix(count);
    return int(count);
  }
  int SendBytes(const void* buffer, int length) override {
    (encrypted_ ? sentEncrypted_ : sentInClear_)
        .append(static_cast<const char*>(buffer), size_t(std::max(length, 0)));
    return length;
  }

  const std::string& SentInClear() const { return sentInClear_; }

 private:
  std::vector<std::string> connections_;
  size_t piece_;
  size_t next_ = 0;
  std::string_view unread_;
  bool open_ = false;
  bool encrypted_ = false;
  std::string sentInClear_;
  std::string sentEncrypted_;
};

// Everything sent in clear is tunnel requests: lines ended by CR LF, each head a CONNECT.
void CheckSentInClear(const std::string& sent) {
  fuzz::RequireOnlyWholeLines(sent, kTarget);
  for (size_t head = 0; head < sent.size();) {
    fuzz::Require(sent.compare(head, 8, "CONNECT ") == 0, kTarget,
                  "a request other than the tunnel's went out in clear");
    const size_t end = sent.find("\r\n\r\n", head);
    if (end == std::string::npos) break;
    head = end + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::vector<std::string> connections = fuzz::SplitAtMarker(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), "\n<next>\n");
  TunnelPeer peer(connections, std::vector<size_t>{1 << 20, 1, 7, 64}[options & 3]);
  net::TNetHTTP http;
  http.SetIOHandler(&peer);
  http.ProxyParams.ProxyServer = "proxy.invalid";
  http.ProxyParams.ProxyPort = 8080;
  if (options & 4) {
    // Proxy challenges are answered, so a 407 leads to another tunnel request.
    http.OnProxyAuthorization = [](net::TNetBaseComponent*, net::TNetAuthentication* auth,
                                   bool& handled) {
      auth->SetUsername("user");
      auth->SetPassword("secret");
      handled = true;
    };
  }
  if (options & 8) http.RecvBufferSize = 5;
  rtl::TMemoryStream body;
  bool returned = false;
  try {
    http.GetToStream("https://fuzz.invalid:8443/file", body);
    returned = true;
  } catch (const std::exception&) {
    // Refusals are what most inputs get.
  }
  if (returned) {
    fuzz::Require(body.View() == "genuine", kTarget,
                  "the body is not the one the server sent through the tunnel");
  }
  CheckSentInClear(peer.SentInClear());
  return 0;
}

// An I/O handler without a socket, for driving the network code from fuzz inputs: each
// connection the client opens reads the next scripted byte string, handed out in pieces of a
// fixed size, and the peer closes when the string is used up. Everything sent is recorded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "transport/io_handler.h"

namespace lumora::fuzz {

class MemoryPeer : public net::TNetIOHandler {
 public:
  MemoryPeer(std::vector<std::string> connections, size_t piece);
  ~MemoryPeer() override;

  void OpenClient(const std::string& host, int port, const std::string& boundIp, int boundPort,
                  int boundPortMin, int boundPortMax, int timeout) override;
  void CloseTransport() override { open_ = false; }
  bool IsOpen() override { return open_; }
  // Data or the close is always there at once.
  bool WaitReadable(int timeout) override { return open_; }
  int ReceiveBytes(void* buffer, int length) override;
  int SendBytes(const void* buffer, int length) override;

  const std::string& Sent() const { return sent_; }
  // The bytes of the current connection not received yet.
  size_t Unread() const { return unread_.size(); }

 private:
  std::vector<std::string> connections_;
  size_t piece_;
  size_t next_ = 0;
  std::string_view unread_;
  bool open_ = false;
  std::string sent_;
};

// Splits fuzz input at a marker: the pieces between the markers, in order.
std::vector<std::string> SplitAtMarker(std::string_view input, std::string_view marker);

// Stops the run with a message when a property does not hold.
void Require(bool condition, const char* target, const char* what);

// Stops the run when the bytes sent hold a control character other than the CR LF that ends
// each line: nothing a peer says may put a line break or an escape onto the wire.
void RequireOnlyWholeLines(const std::string& sent, const char* target);

}  // namespace lumora::fuzz

/*
 * A scripted network peer for fuzz targets: each OpenClient takes the next reply from the list,
 * ReceiveBytes hands it out in pieces of at most piece_ bytes, and SendBytes keeps all that was
 * sent for later checks. Helpers split an input into replies, abort on a failed check, and check
 * that sent text is CRLF lines.
 */
#include "memory_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport/net_exceptions.h"

namespace lumora::fuzz {

MemoryPeer::MemoryPeer(std::vector<std::string> connections, size_t piece)
    : connections_(std::move(connections)), piece_(std::max<size_t>(piece, 1)) {}

MemoryPeer::~MemoryPeer() {
  CloseTransport();
}

void MemoryPeer::OpenClient(const std::string&, int, const std::string&, int, int, int, int) {
  // Each reply serves one connection; once all are used, opening throws.
  if (next_ >= connections_.size()) throw net::ENetException("The memory peer has no more replies");
  unread_ = connections_[next_++];
  open_ = true;
}

int MemoryPeer::ReceiveBytes(void* buffer, int length) {
  if (!open_ || length <= 0) return 0;
  // For example, 10 unread bytes, piece 4 and length 100 give 4 bytes; an emptied reply gives 0.
  const size_t count = std::min({unread_.size(), piece_, size_t(length)});
  std::memcpy(buffer, unread_.data(), count);
  unread_.remove_prefix(count);
  return int(count);
}

int MemoryPeer::SendBytes(const void* buffer, int length) {
  sent_.append(static_cast<const char*>(buffer), size_t(std::max(length, 0)));
  return length;
}

std::vector<std::string> SplitAtMarker(std::string_view input, std::string_view marker) {
  std::vector<std::string> pieces;
  for (;;) {
    const size_t found = input.find(marker);
    // Without a marker the rest is the last piece: n markers give n+1 pieces, and empty input
    // gives one empty piece.
    pieces.emplace_back(input.substr(0, found));
    if (found == std::string_view::npos) return pieces;
    input.remove_prefix(found + marker.size());
  }
}

void Require(bool condition, const char* target, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

void RequireOnlyWholeLines(const std::string& sent, const char* target) {
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto byte = static_cast<unsigned char>(sent[i]);
    if (byte == '\r') {
      Require(i + 1 < sent.size() && sent[i + 1] == '\n', target, "a lone CR was sent");
    } else if (byte == '\n') {
      Require(i > 0 && sent[i - 1] == '\r', target, "a lone LF was sent");
    } else {
      // Bytes from 0x80 up pass, being read unsigned.
      Require(byte >= 0x20 && byte != 0x7F, target, "a control character was sent");
    }
  }
}

}  // namespace lumora::fuzz

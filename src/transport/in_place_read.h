// The short way of a sized stream read into a plain memory stream: the body is received
// straight into the stream's memory instead of passing through the input buffer.
#pragma once

#include <cstdint>

#include "rtl/stream.h"
#include "transport/in_place_source.h"
#include "transport/page_preparer.h"

namespace lumora::net {

// Receives the bytes of a body of known length straight into the memory after the stream's
// position, up to a megabyte per receive but never past the body's end, so nothing of the next
// reply is taken. The received bytes are then taken block by block (the blocks the input
// buffer would have handed out): each is reported as its removal from the input buffer would
// be, then the position moves over it. Bytes received but not yet taken are "pending"; whenever
// the ordinary way takes over (a time-out, a close, an error, a raising work handler) they are
// handed to the input buffer, so both ways leave the connection in the same state.
class TInPlaceRead {
 public:
  // memory (the stream read into, when it is a memory stream) is used only when it is a plain
  // one; bodyEnd is the position at which the body ends in it.
  TInPlaceRead(TInPlaceSource& connection, rtl::TMemoryStream* memory, int64_t bodyEnd);
  ~TInPlaceRead();
  TInPlaceRead(const TInPlaceRead&) = delete;
  TInPlaceRead& operator=(const TInPlaceRead&) = delete;

  // Takes the next block of count bytes in place and reports it. False when the ordinary way
  // must read this block (pending bytes are in the input buffer then).
  bool ReadBlock(int count);

 private:
  bool Usable() const;
  // Receives more of the body behind the pending bytes.
  void ReceiveMore();
  void MakeRoom(int64_t end);
  void PrepareWindow(int64_t start, int64_t end);
  void TakeBlock(int count);
  void HandOver();

  TInPlaceSource& connection_;
  rtl::TMemoryStream* stream_;  // null when the stream cannot be read into in place
  int64_t bodyEnd_;
  int64_t pending_ = 0;       // bytes received in place and not yet taken
  int64_t pendingStart_ = 0;  // where they begin in the stream's memory
  int64_t preparedEnd_ = 0;   // the stream's memory is prepared (or being prepared) up to here
  TPagePreparer preparer_;
};

}  // namespace lumora::net

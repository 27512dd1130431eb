#include "transport/in_place_read.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "rtl/memory_pages.h"
#include "transport/component.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

// Largest single receive in place.
constexpr int64_t kLargeReceive = 1 << 20;
// Smallest run of pages prepared for writing in one call.
constexpr int64_t kPrepareStep = kLargeReceive / 4;

}  // namespace

TInPlaceRead::TInPlaceRead(TInPlaceSource& connection, rtl::TMemoryStream* memory, int64_t bodyEnd)
    : connection_(connection),
      // A derived stream may watch its writes, which receiving in place would bypass.
      stream_(memory != nullptr && typeid(*memory) == typeid(rtl::TMemoryStream) ? memory
                                                                                 : nullptr),
      bodyEnd_(bodyEnd) {}

TInPlaceRead::~TInPlaceRead() {
  try {
    HandOver();
  } catch (const std::exception&) {
    // Only reached when the read already ends early (the connection went away or a failure
    // is on its way out); the bytes could not be kept for a read that will not come.
  }
}

bool TInPlaceRead::Usable() const {
  // An anti-freeze may run application code (which could touch the stream) while a receive
  // waits, unless it says it does not.
  const bool antiFreezeMayTouch =
      TNetAntiFreezeBase::AntiFreezeInUse() && TNetAntiFreezeBase::Current()->TouchesStreams;
  return stream_ != nullptr && connection_.CanReceiveInPlace() && !antiFreezeMayTouch;
}

bool TInPlaceRead::ReadBlock(int count) {
  if (!Usable()) {
    HandOver();
    return false;
  }
  if (pending_ == 0) pendingStart_ = stream_->Position();
  while (pending_ < count) ReceiveMore();
  TakeBlock(count);
  return true;
}

void TInPlaceRead::ReceiveMore() {
  const int64_t receivedEnd = rtl::CheckedSizeSum(pendingStart_, pending_);
  const int64_t wanted = std::min(bodyEnd_ - receivedEnd, kLargeReceive);
  // The stream's memory may move when it grows, so nothing may be preparing it then.
  if (receivedEnd + wanted > stream_->Size()) {
    preparer_.WaitIdle();
    preparedEnd_ = receivedEnd;  // what was still waiting has been dropped
  }
  MakeRoom(receivedEnd + wanted);
  PrepareWindow(receivedEnd, receivedEnd + wanted);
  pending_ += connection_.ReceiveInPlace(stream_->Memory() + receivedEnd, int(wanted),
                                         [this] { HandOver(); });
}

// Grows the stream to hold end bytes, by half again at a time but never past the body's end,
// so its memory follows the bytes that really arrive.
void TInPlaceRead::MakeRoom(int64_t end) {
  const int64_t size = stream_->Size();
  if (end <= size) return;
  const int64_t position = stream_->Position();
  stream_->SetSize(std::min(bodyEnd_, std::max(end, rtl::CheckedSizeSum(size, size / 2))));
  stream_->SetPosition(position);
}

// Fresh memory takes a page fault for every page written; the pages of the window about to be
// received into are provided in one call instead, and those of the next window are handed to
// the preparing thread meanwhile, so that by the time the receives reach them they are ready.
// Neither goes past the stream's size or the body's end. A range is prepared once it makes a
// step of kPrepareStep (or reaches the end), so that small receives (the records of an
// encrypted connection) do not cost a call each; a page written before its step comes is
// provided on its fault, as without preparing. Positions, not addresses, are kept: prepared
// pages move with the stream's memory.
void TInPlaceRead::PrepareWindow(int64_t start, int64_t end) {
  const int64_t from = std::max(start, preparedEnd_);
  if (end > from && (end - from >= kPrepareStep || end == bodyEnd_)) {
    rtl::PreparePagesForWriting(stream_->Memory() + from, end - from);
    preparedEnd_ = end;
  }
  const int64_t aheadFrom = std::max(end, preparedEnd_);
  const int64_t aheadEnd = std::min({stream_->Size(), bodyEnd_, end + kLargeReceive});
  if (aheadEnd - aheadFrom >= kPrepareStep || (aheadEnd == bodyEnd_ && aheadEnd > aheadFrom)) {
    preparer_.Prepare(stream_->Memory() + aheadFrom, aheadEnd - aheadFrom);
    preparedEnd_ = aheadEnd;
  }
}

void TInPlaceRead::TakeBlock(int count) {
  const char* memory = stream_->Memory();
  const int64_t size = stream_->Size();
  const int64_t position = stream_->Position();
  // Out of the pending bytes first: a handler that raises drops the block, as it would drop a
  // block removed from the input buffer.
  pending_ -= count;
  pendingStart_ += count;
  connection_.ReportInPlaceBlock(count);
  if (stream_->Memory() != memory || stream_->Size() != size || stream_->Position() != position) {
    pending_ = 0;
    throw ENetException("The stream being read into was changed during the read.");
  }
  stream_->Seek(count, rtl::TSeekOrigin::soCurrent);
}

void TInPlaceRead::HandOver() {
  if (pending_ == 0) return;
  // Re-checked against the stream, which an event handler may have changed.
  if (pendingStart_ + pending_ <= stream_->Size()) {
    connection_.HandBackInPlace(stream_->Memory() + pendingStart_, pending_);
  }
  pending_ = 0;
}

}  // namespace lumora::net

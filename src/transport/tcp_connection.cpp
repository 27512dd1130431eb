/*
 * Implements a buffered TCP connection over a pluggable I/O handler. Received bytes pass through
 * an optional intercept and the ASCII filter into inputBuffer_, from which lines, fixed-size
 * values, stream bodies and numeric replies are taken; writes go out through SendNow, optionally
 * gathered first in a write buffer and filtered by the intercept. closedGracefully_ is set from
 * receive and send results and by CloseTransportOnly, and CheckDisconnect turns it into closing,
 * status reports, OnDisconnected and ENetConnClosedGracefully. The handler is either borrowed and
 * watched through free notifications, or adopted and owned.
 */
#include "transport/tcp_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "rtl/conversions.h"
#include "rtl/file_system.h"
#include "rtl/scope_exit.h"
#include "transport/in_place_read.h"

namespace lumora::net {
namespace {

constexpr char kClosedGracefully[] = "Connection Closed Gracefully.";
constexpr char kNotConnected[] = "Not Connected";
constexpr char kReadTimeout[] = "Read Timeout";

// The offset of ending in data at or after from, or npos. Lines on the wire are mostly short
// (a chunk size, a line end), so a one-byte terminator is first looked for byte by byte near
// from, which costs less than setting up a library search.
size_t FindTerminator(std::string_view data, size_t from, std::string_view ending) {
  // A longer terminator goes straight to the library search; the scan covers at most kNear bytes,
  // e.g. from 5 in a 100-byte buffer it checks offsets 5 to 20, then searches from 21.
  if (ending.size() != 1) return data.find(ending, from);
  constexpr size_t kNear = 16;
  const size_t nearEnd = std::min(data.size(), from + kNear);
  for (size_t i = from; i < nearEnd; ++i) {
    if (data[i] == ending[0]) return i;
  }
  return data.find(ending[0], nearEnd);
}

}  // namespace

// ---- replies ------------------------------------------------------------------------------

void TNetRFCReply::SetNumericCode(int code) {
  // A code of zero or below leaves the text code as it was.
  numericCode_ = code;
  if (code > 0) textCode_ = rtl::IntToStr(code);
}

void TNetRFCReply::SetTextCode(const std::string& code) {
  textCode_ = code;
  // Text that is not a number gives numeric code 0; empty text leaves the numeric code untouched.
  if (!code.empty()) numericCode_ = rtl::StrToIntDef(code, 0);
}

void TNetRFCReply::Clear() {
  numericCode_ = 0;
  textCode_.clear();
  Text.Clear();
}

// ---- construction and handler -------------------------------------------------------------

TNetTCPConnection::TNetTCPConnection() {
  // Each removal the buffer reports counts as read work, so progress follows consumption, not
  // arrival.
  inputBuffer_.OnBytesRemoved = [this](TNetSimpleBuffer*, int64_t count) {
    ReportWork(wmRead, int32_t(count));
  };
}

TNetTCPConnection::~TNetTCPConnection() {
  // The transport is closed first, because CloseTransportOnly needs the handler still in place.
  CloseTransportOnly();
  FreeOwnedIOHandler();
}

// A borrowed handler is watched, so that the reference is cleared when its holder frees it; an
// owned one is not: only this connection frees it.
void TNetTCPConnection::SetIOHandler(TNetIOHandler* ioHandler) {
  // Setting the same handler again does nothing, so it is not unwatched and watched again.
  if (ioHandler == ioHandler_) return;
  // A previous owned handler is destroyed here.
  LetGoOfIOHandler();
  ioHandler_ = ioHandler;
  if (ioHandler_) ioHandler_->FreeNotification(this);
}

void TNetTCPConnection::AdoptIOHandler(std::unique_ptr<TNetIOHandler> ioHandler) {
  // Adopting replaces any earlier handler, borrowed or owned, and registers no free notification.
  LetGoOfIOHandler();
  ownedIoHandler_ = std::move(ioHandler);
  ioHandler_ = ownedIoHandler_.get();
}

void TNetTCPConnection::FreeOwnedIOHandler() {
  // A borrowed handler stays attached; CloseConnection and the destructor therefore keep a handler
  // set from outside.
  if (ownedIoHandler_) LetGoOfIOHandler();
}

void TNetTCPConnection::LetGoOfIOHandler() {
  // The reference is cleared before an owned handler goes, so nothing its destruction sets off
  // finds it here.
  std::unique_ptr<TNetIOHandler> owned = std::move(ownedIoHandler_);
  // Only a borrowed handler was registered for notifications, so only it is unregistered.
  if (!owned && ioHandler_) ioHandler_->RemoveFreeNotification(this);
  ioHandler_ = nullptr;
}

void TNetTCPConnection::SetIntercept(TNetConnectionIntercept* intercept) {
  if (intercept == intercept_) return;
  if (intercept_) intercept_->RemoveFreeNotification(this);
  intercept_ = intercept;
  if (intercept_) intercept_->FreeNotification(this);
}

void TNetTCPConnection::Notification(TNetBaseComponent* component, TOperation operation) {
  if (operation != TOperation::opRemove) return;
  // Only a borrowed handler is watched; an owned one never gets here.
  if (component == ioHandler_) ioHandler_ = nullptr;
  if (component == intercept_) intercept_ = nullptr;
}

// ---- connection state ---------------------------------------------------------------------

void TNetTCPConnection::FireDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TNetTCPConnection::ResetReadState() {
  inputBuffer_.Clear();
  closedGracefully_ = false;
}

void TNetTCPConnection::CheckDisconnect(bool raiseError, bool ignoreBuffer) {
  bool disconnected;
  // With the graceful-close flag set or no handler, a still-open transport is closed and the
  // disconnect reported; disconnected is then true only when a handler exists, so with no handler
  // at all nothing is raised here.
  if (closedGracefully_ || !ioHandler_) {
    if (ioHandler_ && ioHandler_->IsOpen()) {
      CloseTransportOnly();
      ReportStatus(hsDisconnected);
      FireDisconnected();
    }
    disconnected = ioHandler_ != nullptr;
  } else {
    disconnected = !ioHandler_->IsOpen();
  }
  // Buffered bytes defer the error unless ignoreBuffer is set: e.g. 10 bytes left after the peer
  // closed can still be read before the close raises.
  if (disconnected && raiseError && (inputBuffer_.Size() == 0 || ignoreBuffer)) {
    throw ENetConnClosedGracefully(kClosedGracefully);
  }
}

void TNetTCPConnection::PollForClose(bool raiseError) {
  // A timeout of 1 without a timeout error, just long enough to notice pending data or a close.
  FillInputBuffer(raiseError, 1, false);
}

bool TNetTCPConnection::IsConnected() {
  // May close the transport and fire OnDisconnected as a side effect of a graceful close.
  CheckDisconnect(IfClosed::kReturn, HeldBytes::kKeepReadable);
  return ioHandler_ && ioHandler_->IsOpen();
}

void TNetTCPConnection::CloseTransportOnly() {
  if (!ioHandler_) return;
  // Set first, so the next CheckDisconnect takes its closed branch.
  closedGracefully_ = true;
  if (intercept_) intercept_->DetachConnection();
  ioHandler_->CloseTransport();
}

void TNetTCPConnection::CloseConnection() {
  // Status, transport close, release of an owned handler, OnDisconnected, then the final status,
  // in that order.
  ReportStatus(hsDisconnecting);
  CloseTransportOnly();
  FreeOwnedIOHandler();
  FireDisconnected();
  ReportStatus(hsDisconnected);
}

// ---- reading ------------------------------------------------------------------------------

int TNetTCPConnection::FillInputBuffer(bool raiseIfDisconnected, int timeout, bool raiseOnTimeout) {
  // Returns the bytes received, 0 when not connected and not raising, or -1 on a timeout that does
  // not raise.
  if (!ReadyToReceive(raiseIfDisconnected)) return 0;
  timeout = EffectiveTimeout(timeout);
  int received;
  do {
    if (!WaitForData(timeout)) {
      if (raiseOnTimeout) throw ENetReadTimeout(kReadTimeout);
      return -1;
    }
    received = intercept_ ? ReceiveThroughIntercept() : ReceiveIntoInputBuffer();
    CheckDisconnect(raiseIfDisconnected, false);
  } while (received == 0 && IsConnected());
  return received;
}

bool TNetTCPConnection::ReadyToReceive(bool raiseIfDisconnected) {
  CheckDisconnect(raiseIfDisconnected, false);
  if (IsConnected()) return true;
  if (raiseIfDisconnected) throw ENetNotConnected(kNotConnected);
  return false;
}

int TNetTCPConnection::EffectiveTimeout(int timeout) const {
  // kUseReadTimeout selects ReadTimeout, where 0 means no limit; any other value passes through.
  if (timeout != kUseReadTimeout) return timeout;
  return ReadTimeout == 0 ? kNoTimeLimit : ReadTimeout;
}

int TNetTCPConnection::DeadlineLeftMs() const {
  return TimeLeftMs(Deadline);
}

bool TNetTCPConnection::WaitForData(int timeout) {
  const auto waitReadable = [this](int ms) { return ioHandler_->WaitReadable(ms); };
  // When the deadline-bounded wait reports data, that answer stands.
  if (WaitWithinDeadline(Deadline, timeout, waitReadable)) return true;
  // Without a time-out a blocking receive waits just as the readiness wait would, so the wait
  // is only made when it can run out or has to hand control to the anti-freeze.
  if (timeout == kNoTimeLimit && !TNetAntiFreezeBase::AntiFreezeInUse()) return true;
  return ioHandler_->WaitReadable(timeout);
}

int TNetTCPConnection::SettleReceive(int received) {
  // Zero marks a graceful close. A -1 goes to the stack; when it reports an error, the transport
  // closes and the error is raised only when no buffered bytes remain, so received data stays
  // readable. Either way -1 becomes 0.
  closedGracefully_ = received == 0;
  if (received != -1) return received;
  TNetStack& stack = Stack();
  if (stack.RaiseIfSocketError(-1, {kErrorShutdown, kErrorConnectionAborted})) {
    CloseTransportOnly();
    if (inputBuffer_.Size() == 0) stack.RaiseSocketErrorFor(stack.LastError());
  }
  return 0;
}

void TNetTCPConnection::ApplyASCIIFilter(char* bytes, int64_t count) const {
  if (!ASCIIFilter) return;
  // Clears the top bit of each byte in place, e.g. 0xC3 becomes 0x43.
  for (int64_t i = 0; i < count; ++i) bytes[i] = char(bytes[i] & 0x7F);
}

int TNetTCPConnection::ReceiveIntoInputBuffer() {
  // At least one block, more when wanted_ asks for a larger remainder: with block size 8192,
  // wanted_ 0 gives 8192 and wanted_ 100000 gives 100000.
  const int size = int(std::clamp<int64_t>(wanted_, ReceiveBlockSize(), INT_MAX));
  char* target = inputBuffer_.ReserveTail(size);
  const int received = SettleReceive(ioHandler_->ReceiveBytes(target, size));
  ApplyASCIIFilter(target, received);
  // Only the bytes actually received become part of the buffer.
  inputBuffer_.CommitTail(received);
  return received;
}

int TNetTCPConnection::ReceiveThroughIntercept() {
  // A separate block lets the intercept filter bytes before they reach the input buffer; filtering
  // may change its size.
  recvBlock_.SetSize(ReceiveBlockSize());
  const int received =
      SettleReceive(ioHandler_->ReceiveBytes(recvBlock_.Memory(), int(recvBlock_.Size())));
  if (received == 0) return 0;
  recvBlock_.SetSize(received);
  recvBlock_.SetPosition(0);
  intercept_->FilterReceived(recvBlock_);
  const int64_t filtered = recvBlock_.Size();
  ApplyASCIIFilter(recvBlock_.Memory(), filtered);
  inputBuffer_.Append(recvBlock_.Memory(), filtered);
  // Capped so a block grown past INT_MAX still fits the int result.
  return int(std::min<int64_t>(filtered, INT_MAX));
}

// An intercept must see every received block.
bool TNetTCPConnection::CanReceiveInPlace() const {
  return intercept_ == nullptr && inputBuffer_.DataSize() == 0;
}

int TNetTCPConnection::ReceiveInPlace(char* target, int size,
                                      const std::function<void()>& handOver) {
  // Raises when not connected, before any wait.
  ReadyToReceive(true);
  if (!WaitForData(EffectiveTimeout(kUseReadTimeout))) {
    // handOver runs before the timeout is raised and before a zero or failing receive is settled.
    handOver();
    throw ENetReadTimeout(kReadTimeout);
  }
  int received = ioHandler_->ReceiveBytes(target, size);
  if (received > 0) {
    ApplyASCIIFilter(target, received);
  } else {
    handOver();
    received = SettleReceive(received);
  }
  // A zero result ignores held bytes, so a close raises at once.
  CheckDisconnect(IfClosed::kRaise, received == 0 ? HeldBytes::kIgnore : HeldBytes::kKeepReadable);
  return received;
}

void TNetTCPConnection::ReadExact(void* buffer, int count) {
  // Blocks until count bytes are buffered, raising on timeout or close; a non-positive count or
  // null buffer reads nothing.
  if (count <= 0 || !buffer) return;
  while (inputBuffer_.Size() < count) {
    FillInputBuffer(IfClosed::kRaise, kUseReadTimeout, IfTimedOut::kRaise);
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
  }
  std::memcpy(buffer, inputBuffer_.Memory(), size_t(count));
  inputBuffer_.RemoveFront(count);
}

int32_t TNetTCPConnection::ReadInt32(bool convert) {
  uint32_t value = 0;
  ReadExact(&value, sizeof value);
  // With convert the four bytes are taken as network order.
  if (convert) value = Stack().NetToHostLong(value);
  return int32_t(value);
}

std::string TNetTCPConnection::ReadLine(const std::string& terminator, int timeout, int maximum) {
  // -1 selects MaxLineLength; 0 means no limit, since both length checks skip a zero maximum.
  if (maximum == -1) maximum = MaxLineLength;
  const std::string_view ending = terminator.empty() ? std::string_view("\n") : terminator;
  const bool lineFeed = ending == "\n";
  readLnSplit_ = false;
  readLnTimedOut_ = false;
  int64_t found = -1;  // offset of the terminator in the input buffer
  int64_t scanned = 0;

  auto tooLong = [&] {
    if (MaxLineAction == maException) {
      throw ENetReadLnMaxLineLengthExceeded("Max line length exceeded.");
    }
    readLnSplit_ = true;
    return inputBuffer_.ExtractFront(maximum);
  };

  for (;;) {
    int64_t size = inputBuffer_.Size();
    if (size > 0) {
      // Start early enough that a terminator split across two receives is found too.
      int64_t from = std::max<int64_t>(0, scanned - int64_t(ending.size()) + 1);
      const size_t hit =
          FindTerminator({inputBuffer_.Memory(), size_t(size)}, size_t(from), ending);
      if (hit != std::string_view::npos) found = int64_t(hit);
      scanned = size;
    }
    if (found >= 0) {
      // A terminator beyond maximum raises or returns the first maximum bytes as a split line,
      // leaving the rest buffered, as MaxLineAction chooses.
      if (maximum != 0 && found > maximum) return tooLong();
      const char* bytes = inputBuffer_.Memory();
      // With a line feed terminator, a CR before it is part of the line end.
      const int64_t length = found - (lineFeed && found > 0 && bytes[found - 1] == '\r');
      std::string line(bytes, size_t(length));
      inputBuffer_.RemoveFront(found + int64_t(ending.size()));
      return line;
    }
    // Without a terminator, more than maximum scanned bytes also ends the line.
    if (maximum != 0 && scanned > maximum) return tooLong();
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
    // Only kUseReadTimeout raises ENetReadTimeout; an explicit timeout is told to return.
    const IfTimedOut ifTimedOut =
        timeout == kUseReadTimeout ? IfTimedOut::kRaise : IfTimedOut::kReturn;
    // A zero result yields an empty line with readLnTimedOut_ set.
    if (FillInputBuffer(IfClosed::kRaise, timeout, ifTimedOut) == 0) {
      readLnTimedOut_ = true;
      return {};
    }
  }
}

std::string TNetTCPConnection::ReadLineWait(int failCount) {
  std::string line;
  // Blank lines are skipped up to failCount times; ReadReply passes INT_MAX, skipping any number
  // of them.
  for (int attempt = 0; attempt < failCount && line.empty(); ++attempt) {
    line = rtl::Trim(ReadLine("\n", kUseReadTimeout, -1));
  }
  return line;
}

void TNetTCPConnection::ReadToStream(rtl::TStream& stream, int64_t byteCount,
                                     bool untilDisconnect) {
  // kCountSentFirst makes the first four bytes, in network order, the count.
  if (byteCount == kCountSentFirst && !untilDisconnect) byteCount = ReadInt32(true);
  // A body already fully buffered is copied without receiving.
  if (!untilDisconnect && byteCount <= inputBuffer_.Size()) {
    ReadBufferedToStream(stream, byteCount);
    return;
  }
  const int64_t position = stream.Position();
  auto* memory = dynamic_cast<rtl::TMemoryStream*>(&stream);
  // The pre-size reserves room for the announced bytes; it is never more than kPreSizeLimit,
  // so a peer announcing gigabytes gets memory only for what it really sends.
  const bool preSize = memory != nullptr && !untilDisconnect && byteCount > 0 &&
                       rtl::CheckedSizeSum(position, byteCount) > memory->Size();
  if (preSize) {
    memory->SetSize(position + std::min(byteCount, kPreSizeLimit));
    memory->SetPosition(position);
  }
  // On every exit, exceptions included, a pre-sized stream is cut back to the bytes written, so no
  // reserved tail remains.
  rtl::ScopeExit trim([&] {
    if (preSize && memory->Size() > memory->Position()) memory->SetSize(memory->Position());
  });
  // Reading until close has no known total, so 0 is reported.
  StartWork(wmRead, untilDisconnect ? 0 : int32_t(std::clamp<int64_t>(byteCount, 0, INT32_MAX)));
  rtl::ScopeExit finish([&] { FinishWork(wmRead); });
  if (untilDisconnect) {
    ReadToStreamUntilClose(stream, memory);
  } else {
    ReadCountToStream(stream, memory, byteCount);
  }
}

void TNetTCPConnection::ReadBufferedToStream(rtl::TStream& stream, int64_t byteCount) {
  StartWork(wmRead, int32_t(std::clamp<int64_t>(byteCount, 0, INT32_MAX)));
  rtl::ScopeExit finish([&] { FinishWork(wmRead); });
  MoveBufferedToStream(stream, byteCount);
}

int64_t TNetTCPConnection::MoveBufferedToStream(rtl::TStream& stream, int64_t limit) {
  // Takes at most limit bytes; an empty buffer or non-positive limit writes nothing.
  const int64_t count = std::min(inputBuffer_.Size(), limit);
  if (count <= 0) return 0;
  stream.WriteBuffer(inputBuffer_.Memory(), count);
  inputBuffer_.RemoveFront(count);
  return count;
}

void TNetTCPConnection::BufferAtLeast(int64_t count) {
  // Reset on every exit, so later receives go back to one block.
  rtl::ScopeExit ordinary([&] { wanted_ = 0; });
  while (inputBuffer_.Size() < count) {
    // The missing part lets one receive fetch the rest, e.g. count 65536 with 1000 buffered asks
    // for 64536.
    wanted_ = count - inputBuffer_.Size();
    FillInputBuffer(IfClosed::kRaise, kUseReadTimeout, IfTimedOut::kRaise);
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
  }
}

void TNetTCPConnection::CopyBlockToStream(rtl::TStream& stream, int count,
                                          std::vector<char>& block) {
  block.resize(size_t(count));
  ReadExact(block.data(), count);
  stream.WriteBuffer(block.data(), count);
}

void TNetTCPConnection::WriteBlockToStream(rtl::TStream& stream, int64_t count) {
  BufferAtLeast(count);
  // Written straight from the input buffer, which receives the block in as few receives as
  // the peer allows: no copy of its own, and one write a block.
  stream.WriteBuffer(inputBuffer_.Memory(), count);
  inputBuffer_.RemoveFront(count);
}

int64_t TNetTCPConnection::StreamBlockSize(const rtl::TMemoryStream* memory) const {
  // Streams other than memory streams take kStreamBlocks blocks at a time.
  return memory ? ReceiveBlockSize() : int64_t(ReceiveBlockSize()) * kStreamBlocks;
}

void TNetTCPConnection::ReadCountToStream(rtl::TStream& stream, rtl::TMemoryStream* memory,
                                          int64_t byteCount) {
  if (byteCount <= 0) return;
  // The end of the body in the stream, given to the in-place reader.
  const int64_t bodyEnd = rtl::CheckedSizeSum(stream.Position(), byteCount);
  // Buffered bytes are written first and only the remainder is received.
  int64_t remaining = byteCount - MoveBufferedToStream(stream, byteCount);
  // The block size is fixed here, so the work events count the same blocks whichever way the
  // bytes take.
  const int64_t blockSize = std::min(remaining, StreamBlockSize(memory));
  std::vector<char> block;
  TInPlaceRead inPlace(*this, memory, bodyEnd);
  // If the connection is gone between blocks, the loop stops quietly with fewer bytes written.
  while (remaining > 0 && IsConnected()) {
    const int64_t count = std::min(remaining, blockSize);
    if (!memory) {
      WriteBlockToStream(stream, count);
    } else if (!inPlace.ReadBlock(int(count))) {
      // Blocks that inPlace.ReadBlock declines are copied through block instead.
      CopyBlockToStream(stream, int(count), block);
    }
    remaining -= count;
  }
}

void TNetTCPConnection::ReadToStreamUntilClose(rtl::TStream& stream, rtl::TMemoryStream* memory) {
  // Everything already buffered goes first.
  MoveBufferedToStream(stream, INT64_MAX);
  const int64_t blockSize = StreamBlockSize(memory);
  std::vector<char> block;
  while (IsConnected()) {
    try {
      if (memory) {
        CopyBlockToStream(stream, int(blockSize), block);
      } else {
        WriteBlockToStream(stream, blockSize);
      }
    } catch (const ENetConnClosedGracefully&) {
      // The peer closed in the middle of a block: keep what arrived of it, unreported.
      std::string rest(inputBuffer_.Memory(), size_t(inputBuffer_.Size()));
      inputBuffer_.Clear();
      stream.WriteText(rest);
    }
  }
}

std::string TNetTCPConnection::TakeBuffered() {
  // A closed connection only hands back what is buffered, without raising.
  if (IsConnected()) FillInputBuffer(IfClosed::kReturn, kUseReadTimeout, IfTimedOut::kRaise);
  return inputBuffer_.ExtractFront(inputBuffer_.Size());
}

std::string TNetTCPConnection::ReadAll() {
  std::string all;
  StartWork(wmRead, 0);
  try {
    while (IsConnected()) all += TakeBuffered();
  } catch (...) {
    FinishWork(wmRead);
    throw;
  }
  FinishWork(wmRead);
  return all;
}

// ---- writing ------------------------------------------------------------------------------

void TNetTCPConnection::WriteBytes(const void* buffer, int count, bool writeNow) {
  if (count <= 0 || !buffer) return;
  CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
  // CheckDisconnect does not raise when there is no handler, so this check covers that case.
  if (!IsConnected()) throw ENetNotConnected(kNotConnected);
  // Without writeNow, bytes wait in the buffer; reaching the threshold sends exactly that many,
  // e.g. threshold 1000 with 1500 held sends 1000 and keeps 500.
  if (writeBuffer_ && !writeNow) {
    writeBuffer_->Append(buffer, count);
    if (writeBufferThreshold_ > 0 && writeBuffer_->Size() >= writeBufferThreshold_) {
      FlushWriteBuffering(writeBufferThreshold_);
    }
    return;
  }
  if (!intercept_) {
    SendNow(static_cast<const char*>(buffer), count);
    return;
  }
  // The intercept filters a copy, so the caller's bytes are left unchanged.
  TNetSimpleBuffer outgoing;
  outgoing.Append(buffer, count);
  intercept_->FilterOutgoing(outgoing);
  SendNow(outgoing.Memory(), int(outgoing.Size()));
}

void TNetTCPConnection::SendNow(const char* bytes, int count) {
  // The deadline is copied on each write, so changes since connecting apply.
  ioHandler_->Deadline = Deadline;
  int sentTotal = 0;
  // A send may take fewer bytes than offered; the loop resends the rest.
  while (sentTotal < count) {
    int sent = ioHandler_->SendBytes(bytes + sentTotal, count - sentTotal);
    // Taken before anything else touches the socket: the disconnect check below and closing
    // a reset socket leave a "not connected" error behind, which is not what went wrong.
    const int sendError = sent == -1 ? Stack().LastSocketError() : 0;
    TNetAntiFreezeBase::AntiFreezeStep(false, false);
    // A zero-byte send counts as a graceful close for the check that follows.
    closedGracefully_ = sent == 0;
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kKeepReadable);
    if (sent == -1) {
      // These errors close the transport before the error is raised.
      if (sendError == kErrorShutdown || sendError == kErrorConnectionAborted ||
          sendError == kErrorConnectionReset) {
        CloseTransportOnly();
      }
      Stack().RaiseSocketErrorFor(sendError);
    }
    ReportWork(wmWrite, sent);
    sentTotal += sent;
  }
}

void TNetTCPConnection::WriteText(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), int(text.size()));
}

void TNetTCPConnection::WriteLine(const std::string& text) {
  // Lines always end in CR LF, whatever ReadLine accepts.
  WriteText(text + "\r\n");
}

void TNetTCPConnection::WriteInt32(int32_t value, bool convert) {
  uint32_t bytes = uint32_t(value);
  if (convert) bytes = Stack().HostToNetLong(bytes);
  WriteBytes(&bytes, sizeof bytes);
}

void TNetTCPConnection::WriteFromStream(rtl::TStream& stream, bool all, bool writeByteCount,
                                        int64_t size) {
  // all rewinds and sends to the end; otherwise a nonzero size sends that many bytes from the
  // current position, e.g. position 10 and size 50 end at 60, and size 0 sends to the end.
  if (all) stream.SetPosition(0);
  const int64_t end = size != 0 ? stream.Position() + size : stream.Size();
  const int64_t count = end - stream.Position();
  // Written as four network-order bytes, matching kCountSentFirst in ReadToStream.
  if (writeByteCount) WriteInt32(int32_t(count), true);
  StartWork(wmWrite, int32_t(std::min<int64_t>(count, INT32_MAX)));
  try {
    std::vector<char> block(size_t(std::max(SendBufferSize, 1)));
    int64_t left;
    while ((left = end - stream.Position()) > 0) {
      int64_t got = stream.Read(block.data(), std::min<int64_t>(left, SendBufferSize));
      // A stream that ends early raises instead of looping forever.
      if (got == 0) throw ENetNoDataToRead("No data to read.");
      WriteBytes(block.data(), int(got));
    }
  } catch (...) {
    FinishWork(wmWrite);
    throw;
  }
  FinishWork(wmWrite);
}

int64_t TNetTCPConnection::SendFile(const std::string& fileName, bool allowFastPath) {
  if (!rtl::FileExists(fileName)) {
    throw ENetFileNotFound(rtl::Format("File \"%s\" not found", fileName.c_str()));
  }
  auto* socketHandler = dynamic_cast<TNetIOHandlerSocket*>(ioHandler_);
  // The fast path needs a handler, no intercept, permission and a socket handler with a binding;
  // its result is returned as is.
  if (ServeFileHandler && !intercept_ && allowFastPath && socketHandler &&
      socketHandler->Binding()) {
    return ServeFileHandler(socketHandler->Binding()->Handle(), fileName);
  }
  rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  WriteWholeStream(file);
  // The count returned is the file's size.
  return file.Size();
}

void TNetTCPConnection::StartWriteBuffering(int threshold) {
  // The buffer is created once; a second call only changes the threshold and keeps pending bytes.
  if (!writeBuffer_) writeBuffer_ = std::make_unique<TNetSimpleBuffer>();
  writeBufferThreshold_ = threshold;
}

void TNetTCPConnection::FlushWriteBuffering(int count) {
  if (!writeBuffer_ || writeBuffer_->Size() == 0) return;
  // kToTheEnd, or a count above what is held, flushes everything.
  if (count != kToTheEnd && writeBuffer_->Size() >= count) {
    // writeNow keeps the bytes from going back into the buffer.
    WriteBytes(writeBuffer_->Memory(), count, true);
    writeBuffer_->RemoveFront(count);
  } else {
    WriteBytes(writeBuffer_->Memory(), int(writeBuffer_->Size()), true);
    writeBuffer_->Clear();
  }
}

void TNetTCPConnection::DiscardWriteBuffering() {
  if (writeBuffer_) writeBuffer_->Clear();
}

void TNetTCPConnection::EndWriteBuffering() {
  try {
    FlushWriteBuffering(kToTheEnd);
  } catch (...) {
    // The buffer is removed even when the flush fails, so unsent bytes are dropped and later
    // writes go out directly.
    writeBuffer_.reset();
    throw;
  }
  writeBuffer_.reset();
}

// ---- numeric replies ----------------------------------------------------------------------

int TNetTCPConnection::ReadReply() {
  rtl::TStringList lines;
  // A dash after the three-digit code, as in "250-first", starts continuation lines up to one
  // beginning with the code and a space, or one under four characters.
  lines.Add(ReadLineWait(INT_MAX));
  const std::string& first = lines[0];
  if (first.size() > 3 && first[3] == '-') {
    const std::string marker = first.substr(0, 3) + " ";
    for (;;) {
      std::string line = ReadLineWait(INT_MAX);
      bool last = line.size() < 4 || rtl::SameText(line.substr(0, 4), marker);
      lines.Add(std::move(line));
      if (last) break;
    }
  }
  // "250-Hello" and "250 OK" both give code "250"; text lines keep what follows the fourth
  // character.
  std::string code = rtl::Trim(lines[0].substr(0, 4));
  if (code.size() == 4 && code.back() == '-') code.pop_back();
  lastCmdResult_.Clear();
  lastCmdResult_.SetTextCode(code);
  for (const std::string& line : lines) {
    lastCmdResult_.Text.Add(line.size() > 4 ? line.substr(4) : std::string());
  }
  return lastCmdResult_.NumericCode();
}

int TNetTCPConnection::ExpectReply(std::initializer_list<int> allowed) {
  int code = ReadReply();
  CheckReply(code, allowed);
  return code;
}

void TNetTCPConnection::CheckReply(int code, std::initializer_list<int> allowed) {
  // An empty list accepts any code.
  if (allowed.size() == 0) return;
  if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) RaiseReplyError();
}

std::string TNetTCPConnection::ReplyMessage() const {
  std::string message;
  for (const std::string& line : lastCmdResult_.Text) {
    // Lines are joined with CR LF.
    if (!message.empty()) message += "\r\n";
    message += line;
  }
  return message;
}

void TNetTCPConnection::RaiseReplyError() {
  throw ENetProtocolReplyError(lastCmdResult_.NumericCode(), ReplyMessage());
}

int TNetTCPConnection::SendCommand(const std::string& line, std::initializer_list<int> allowed) {
  // Raises ENetProtocolReplyError when the reply code is not in a non-empty allowed list.
  WriteLine(line);
  return ExpectReply(allowed);
}

}  // namespace lumora::net

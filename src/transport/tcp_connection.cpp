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
  if (ending.size() != 1) return data.find(ending, from);
  constexpr size_t kNear = 16;
  const size_t near_end = std::min(data.size(), from + kNear);
  for (size_t i = from; i < near_end; ++i) {
    if (data[i] == ending[0]) return i;
  }
  return data.find(ending[0], near_end);
}

}  // namespace

// ---- replies ------------------------------------------------------------------------------

void TNetRFCReply::SetNumericCode(int code) {
  numeric_code_ = code;
  if (code > 0) text_code_ = rtl::IntToStr(code);
}

void TNetRFCReply::SetTextCode(const std::string& code) {
  text_code_ = code;
  if (!code.empty()) numeric_code_ = rtl::StrToIntDef(code, 0);
}

void TNetRFCReply::Clear() {
  numeric_code_ = 0;
  text_code_.clear();
  Text.Clear();
}

// ---- construction and handler -------------------------------------------------------------

TNetTCPConnection::TNetTCPConnection() {
  input_buffer_.OnBytesRemoved = [this](TNetSimpleBuffer*, int64_t count) {
    ReportWork(wmRead, int32_t(count));
  };
}

TNetTCPConnection::~TNetTCPConnection() {
  CloseTransportOnly();
  FreeOwnedIOHandler();
}

// A borrowed handler is watched, so that the reference is cleared when its holder frees it; an
// owned one is not: only this connection frees it.
void TNetTCPConnection::SetIOHandler(TNetIOHandler* io_handler) {
  if (io_handler == io_handler_) return;
  LetGoOfIOHandler();
  io_handler_ = io_handler;
  if (io_handler_) io_handler_->FreeNotification(this);
}

void TNetTCPConnection::AdoptIOHandler(std::unique_ptr<TNetIOHandler> io_handler) {
  LetGoOfIOHandler();
  owned_io_handler_ = std::move(io_handler);
  io_handler_ = owned_io_handler_.get();
}

void TNetTCPConnection::FreeOwnedIOHandler() {
  if (owned_io_handler_) LetGoOfIOHandler();
}

void TNetTCPConnection::LetGoOfIOHandler() {
  // The reference is cleared before an owned handler goes, so nothing its destruction sets off
  // finds it here.
  std::unique_ptr<TNetIOHandler> owned = std::move(owned_io_handler_);
  if (!owned && io_handler_) io_handler_->RemoveFreeNotification(this);
  io_handler_ = nullptr;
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
  if (component == io_handler_) io_handler_ = nullptr;
  if (component == intercept_) intercept_ = nullptr;
}

// ---- connection state ---------------------------------------------------------------------

void TNetTCPConnection::FireDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TNetTCPConnection::ResetReadState() {
  input_buffer_.Clear();
  closed_gracefully_ = false;
}

void TNetTCPConnection::CheckDisconnect(bool raise_error, bool ignore_buffer) {
  bool disconnected;
  if (closed_gracefully_ || !io_handler_) {
    if (io_handler_ && io_handler_->IsOpen()) {
      CloseTransportOnly();
      ReportStatus(hsDisconnected);
      FireDisconnected();
    }
    disconnected = io_handler_ != nullptr;
  } else {
    disconnected = !io_handler_->IsOpen();
  }
  if (disconnected && raise_error && (input_buffer_.Size() == 0 || ignore_buffer)) {
    throw ENetConnClosedGracefully(kClosedGracefully);
  }
}

void TNetTCPConnection::PollForClose(bool raise_error) {
  FillInputBuffer(raise_error, 1, false);
}

bool TNetTCPConnection::IsConnected() {
  CheckDisconnect(IfClosed::kReturn, HeldBytes::kKeepReadable);
  return io_handler_ && io_handler_->IsOpen();
}

void TNetTCPConnection::CloseTransportOnly() {
  if (!io_handler_) return;
  closed_gracefully_ = true;
  if (intercept_) intercept_->DetachConnection();
  io_handler_->CloseTransport();
}

void TNetTCPConnection::CloseConnection() {
  ReportStatus(hsDisconnecting);
  CloseTransportOnly();
  FreeOwnedIOHandler();
  FireDisconnected();
  ReportStatus(hsDisconnected);
}

// ---- reading ------------------------------------------------------------------------------

int TNetTCPConnection::FillInputBuffer(bool raise_if_disconnected, int timeout,
                                       bool raise_on_timeout) {
  if (!ReadyToReceive(raise_if_disconnected)) return 0;
  timeout = EffectiveTimeout(timeout);
  int received;
  do {
    if (!WaitForData(timeout)) {
      if (raise_on_timeout) throw ENetReadTimeout(kReadTimeout);
      return -1;
    }
    received = intercept_ ? ReceiveThroughIntercept() : ReceiveIntoInputBuffer();
    CheckDisconnect(raise_if_disconnected, false);
  } while (received == 0 && IsConnected());
  return received;
}

bool TNetTCPConnection::ReadyToReceive(bool raise_if_disconnected) {
  CheckDisconnect(raise_if_disconnected, false);
  if (IsConnected()) return true;
  if (raise_if_disconnected) throw ENetNotConnected(kNotConnected);
  return false;
}

int TNetTCPConnection::EffectiveTimeout(int timeout) const {
  if (timeout != kUseReadTimeout) return timeout;
  return ReadTimeout == 0 ? kNoTimeLimit : ReadTimeout;
}

int TNetTCPConnection::DeadlineLeftMs() const {
  return TimeLeftMs(Deadline);
}

bool TNetTCPConnection::WaitForData(int timeout) {
  int left = DeadlineLeftMs();
  if (left >= 0 && (timeout == kNoTimeLimit || timeout >= left)) {
    // A wait can end a little early; only the deadline itself ends the transfer.
    while (!io_handler_->WaitReadable(left)) left = DeadlineLeftMs();
    return true;
  }
  // Without a time-out a blocking receive waits just as the readiness wait would, so the wait
  // is only made when it can run out or has to hand control to the anti-freeze.
  if (timeout == kNoTimeLimit && !TNetAntiFreezeBase::AntiFreezeInUse()) return true;
  return io_handler_->WaitReadable(timeout);
}

int TNetTCPConnection::SettleReceive(int received) {
  closed_gracefully_ = received == 0;
  if (received != -1) return received;
  TNetStack& stack = Stack();
  if (stack.RaiseIfSocketError(-1, {kErrorShutdown, kErrorConnectionAborted})) {
    CloseTransportOnly();
    if (input_buffer_.Size() == 0) stack.RaiseSocketErrorFor(stack.LastError());
  }
  return 0;
}

void TNetTCPConnection::ApplyASCIIFilter(char* bytes, int64_t count) const {
  if (!ASCIIFilter) return;
  for (int64_t i = 0; i < count; ++i) bytes[i] = char(bytes[i] & 0x7F);
}

int TNetTCPConnection::ReceiveIntoInputBuffer() {
  const int size = int(std::clamp<int64_t>(wanted_, ReceiveBlockSize(), INT_MAX));
  char* target = input_buffer_.ReserveTail(size);
  const int received = SettleReceive(io_handler_->ReceiveBytes(target, size));
  ApplyASCIIFilter(target, received);
  input_buffer_.CommitTail(received);
  return received;
}

int TNetTCPConnection::ReceiveThroughIntercept() {
  recv_block_.SetSize(ReceiveBlockSize());
  const int received =
      SettleReceive(io_handler_->ReceiveBytes(recv_block_.Memory(), int(recv_block_.Size())));
  if (received == 0) return 0;
  recv_block_.SetSize(received);
  recv_block_.SetPosition(0);
  intercept_->FilterReceived(recv_block_);
  const int64_t filtered = recv_block_.Size();
  ApplyASCIIFilter(recv_block_.Memory(), filtered);
  input_buffer_.Append(recv_block_.Memory(), filtered);
  return int(std::min<int64_t>(filtered, INT_MAX));
}

int TNetTCPConnection::ReceiveInPlace(char* target, int size,
                                      const std::function<void()>& hand_over) {
  ReadyToReceive(true);
  if (!WaitForData(EffectiveTimeout(kUseReadTimeout))) {
    hand_over();
    throw ENetReadTimeout(kReadTimeout);
  }
  int received = io_handler_->ReceiveBytes(target, size);
  if (received > 0) {
    ApplyASCIIFilter(target, received);
  } else {
    hand_over();
    received = SettleReceive(received);
  }
  CheckDisconnect(IfClosed::kRaise, received == 0 ? HeldBytes::kIgnore : HeldBytes::kKeepReadable);
  return received;
}

void TNetTCPConnection::ReadExact(void* buffer, int count) {
  if (count <= 0 || !buffer) return;
  while (input_buffer_.Size() < count) {
    FillInputBuffer(IfClosed::kRaise, kUseReadTimeout, IfTimedOut::kRaise);
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
  }
  std::memcpy(buffer, input_buffer_.Memory(), size_t(count));
  input_buffer_.RemoveFront(count);
}

int32_t TNetTCPConnection::ReadInt32(bool convert) {
  uint32_t value = 0;
  ReadExact(&value, sizeof value);
  if (convert) value = Stack().NetToHostLong(value);
  return int32_t(value);
}

std::string TNetTCPConnection::ReadLine(const std::string& terminator, int timeout, int maximum) {
  if (maximum == -1) maximum = MaxLineLength;
  const std::string_view ending = terminator.empty() ? std::string_view("\n") : terminator;
  const bool line_feed = ending == "\n";
  read_ln_split_ = false;
  read_ln_timed_out_ = false;
  int64_t found = -1;  // offset of the terminator in the input buffer
  int64_t scanned = 0;

  auto too_long = [&] {
    if (MaxLineAction == maException) {
      throw ENetReadLnMaxLineLengthExceeded("Max line length exceeded.");
    }
    read_ln_split_ = true;
    return input_buffer_.ExtractFront(maximum);
  };

  for (;;) {
    int64_t size = input_buffer_.Size();
    if (size > 0) {
      // Start early enough that a terminator split across two receives is found too.
      int64_t from = std::max<int64_t>(0, scanned - int64_t(ending.size()) + 1);
      const size_t hit =
          FindTerminator({input_buffer_.Memory(), size_t(size)}, size_t(from), ending);
      if (hit != std::string_view::npos) found = int64_t(hit);
      scanned = size;
    }
    if (found >= 0) {
      if (maximum != 0 && found > maximum) return too_long();
      const char* bytes = input_buffer_.Memory();
      // With a line feed terminator, a CR before it is part of the line end.
      const int64_t length = found - (line_feed && found > 0 && bytes[found - 1] == '\r');
      std::string line(bytes, size_t(length));
      input_buffer_.RemoveFront(found + int64_t(ending.size()));
      return line;
    }
    if (maximum != 0 && scanned > maximum) return too_long();
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
    const IfTimedOut ifTimedOut =
        timeout == kUseReadTimeout ? IfTimedOut::kRaise : IfTimedOut::kReturn;
    if (FillInputBuffer(IfClosed::kRaise, timeout, ifTimedOut) == 0) {
      read_ln_timed_out_ = true;
      return {};
    }
  }
}

std::string TNetTCPConnection::ReadLineWait(int fail_count) {
  std::string line;
  for (int attempt = 0; attempt < fail_count && line.empty(); ++attempt) {
    line = rtl::Trim(ReadLine("\n", -1, -1));
  }
  return line;
}

void TNetTCPConnection::ReadToStream(rtl::TStream& stream, int64_t byte_count,
                                     bool until_disconnect) {
  if (byte_count == kToTheEnd && !until_disconnect) byte_count = ReadInt32(true);
  if (!until_disconnect && byte_count <= input_buffer_.Size()) {
    ReadBufferedToStream(stream, byte_count);
    return;
  }
  const int64_t position = stream.Position();
  auto* memory = dynamic_cast<rtl::TMemoryStream*>(&stream);
  // The pre-size reserves room for the announced bytes; it is never more than kPreSizeLimit,
  // so a peer announcing gigabytes gets memory only for what it really sends.
  const bool pre_size = memory != nullptr && !until_disconnect && byte_count > 0 &&
                        rtl::CheckedSizeSum(position, byte_count) > memory->Size();
  if (pre_size) {
    memory->SetSize(position + std::min(byte_count, kPreSizeLimit));
    memory->SetPosition(position);
  }
  rtl::ScopeExit trim([&] {
    if (pre_size && memory->Size() > memory->Position()) memory->SetSize(memory->Position());
  });
  StartWork(wmRead, until_disconnect ? 0 : int32_t(std::clamp<int64_t>(byte_count, 0, INT32_MAX)));
  rtl::ScopeExit finish([&] { FinishWork(wmRead); });
  if (until_disconnect) {
    ReadToStreamUntilClose(stream, memory);
  } else {
    ReadCountToStream(stream, memory, byte_count);
  }
}

void TNetTCPConnection::ReadBufferedToStream(rtl::TStream& stream, int64_t byte_count) {
  StartWork(wmRead, int32_t(std::clamp<int64_t>(byte_count, 0, INT32_MAX)));
  rtl::ScopeExit finish([&] { FinishWork(wmRead); });
  MoveBufferedToStream(stream, byte_count);
}

int64_t TNetTCPConnection::MoveBufferedToStream(rtl::TStream& stream, int64_t limit) {
  const int64_t count = std::min(input_buffer_.Size(), limit);
  if (count <= 0) return 0;
  stream.WriteBuffer(input_buffer_.Memory(), count);
  input_buffer_.RemoveFront(count);
  return count;
}

void TNetTCPConnection::BufferAtLeast(int64_t count) {
  rtl::ScopeExit ordinary([&] { wanted_ = 0; });
  while (input_buffer_.Size() < count) {
    wanted_ = count - input_buffer_.Size();
    FillInputBuffer(true, -1, true);
    CheckDisconnect(true, true);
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
  stream.WriteBuffer(input_buffer_.Memory(), count);
  input_buffer_.RemoveFront(count);
}

int64_t TNetTCPConnection::StreamBlockSize(const rtl::TMemoryStream* memory) const {
  return memory ? ReceiveBlockSize() : int64_t(ReceiveBlockSize()) * kStreamBlocks;
}

void TNetTCPConnection::ReadCountToStream(rtl::TStream& stream, rtl::TMemoryStream* memory,
                                          int64_t byte_count) {
  if (byte_count <= 0) return;
  const int64_t body_end = rtl::CheckedSizeSum(stream.Position(), byte_count);
  int64_t remaining = byte_count - MoveBufferedToStream(stream, byte_count);
  // The block size is fixed here, so the work events count the same blocks whichever way the
  // bytes take.
  const int64_t block_size = std::min(remaining, StreamBlockSize(memory));
  std::vector<char> block;
  TInPlaceRead in_place(*this, memory, body_end);
  while (remaining > 0 && IsConnected()) {
    const int64_t count = std::min(remaining, block_size);
    if (!memory) {
      WriteBlockToStream(stream, count);
    } else if (!in_place.ReadBlock(int(count))) {
      CopyBlockToStream(stream, int(count), block);
    }
    remaining -= count;
  }
}

void TNetTCPConnection::ReadToStreamUntilClose(rtl::TStream& stream, rtl::TMemoryStream* memory) {
  MoveBufferedToStream(stream, INT64_MAX);
  const int64_t block_size = StreamBlockSize(memory);
  std::vector<char> block;
  while (IsConnected()) {
    try {
      if (memory) {
        CopyBlockToStream(stream, int(block_size), block);
      } else {
        WriteBlockToStream(stream, block_size);
      }
    } catch (const ENetConnClosedGracefully&) {
      // The peer closed in the middle of a block: keep what arrived of it, unreported.
      std::string rest(input_buffer_.Memory(), size_t(input_buffer_.Size()));
      input_buffer_.Clear();
      stream.WriteText(rest);
    }
  }
}

std::string TNetTCPConnection::TakeBuffered() {
  if (IsConnected()) FillInputBuffer(IfClosed::kReturn, kUseReadTimeout, IfTimedOut::kRaise);
  return input_buffer_.ExtractFront(input_buffer_.Size());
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

void TNetTCPConnection::WriteBytes(const void* buffer, int count, bool write_now) {
  if (count <= 0 || !buffer) return;
  CheckDisconnect(IfClosed::kRaise, HeldBytes::kIgnore);
  if (!IsConnected()) throw ENetNotConnected(kNotConnected);
  if (write_buffer_ && !write_now) {
    write_buffer_->Append(buffer, count);
    if (write_buffer_threshold_ > 0 && write_buffer_->Size() >= write_buffer_threshold_) {
      FlushWriteBuffering(write_buffer_threshold_);
    }
    return;
  }
  if (!intercept_) {
    SendNow(static_cast<const char*>(buffer), count);
    return;
  }
  TNetSimpleBuffer outgoing;
  outgoing.Append(buffer, count);
  intercept_->FilterOutgoing(outgoing);
  SendNow(outgoing.Memory(), int(outgoing.Size()));
}

void TNetTCPConnection::SendNow(const char* bytes, int count) {
  io_handler_->Deadline = Deadline;
  int sent_total = 0;
  while (sent_total < count) {
    int sent = io_handler_->SendBytes(bytes + sent_total, count - sent_total);
    // Taken before anything else touches the socket: the disconnect check below and closing
    // a reset socket leave a "not connected" error behind, which is not what went wrong.
    const int send_error = sent == -1 ? Stack().LastSocketError() : 0;
    TNetAntiFreezeBase::AntiFreezeStep(false, false);
    closed_gracefully_ = sent == 0;
    CheckDisconnect(IfClosed::kRaise, HeldBytes::kKeepReadable);
    if (sent == -1) {
      if (send_error == kErrorShutdown || send_error == kErrorConnectionAborted ||
          send_error == kErrorConnectionReset) {
        CloseTransportOnly();
      }
      Stack().RaiseSocketErrorFor(send_error);
    }
    ReportWork(wmWrite, sent);
    sent_total += sent;
  }
}

void TNetTCPConnection::WriteText(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), int(text.size()));
}

void TNetTCPConnection::WriteLine(const std::string& text) {
  WriteText(text + "\r\n");
}

void TNetTCPConnection::WriteInt32(int32_t value, bool convert) {
  uint32_t bytes = uint32_t(value);
  if (convert) bytes = Stack().HostToNetLong(bytes);
  WriteBytes(&bytes, sizeof bytes);
}

void TNetTCPConnection::WriteFromStream(rtl::TStream& stream, bool all, bool write_byte_count,
                                        int64_t size) {
  if (all) stream.SetPosition(0);
  const int64_t end = size != 0 ? stream.Position() + size : stream.Size();
  const int64_t count = end - stream.Position();
  if (write_byte_count) WriteInt32(int32_t(count), true);
  StartWork(wmWrite, int32_t(std::min<int64_t>(count, INT32_MAX)));
  try {
    std::vector<char> block(size_t(std::max(SendBufferSize, 1)));
    int64_t left;
    while ((left = end - stream.Position()) > 0) {
      int64_t got = stream.Read(block.data(), std::min<int64_t>(left, SendBufferSize));
      if (got == 0) throw ENetNoDataToRead("No data to read.");
      WriteBytes(block.data(), int(got));
    }
  } catch (...) {
    FinishWork(wmWrite);
    throw;
  }
  FinishWork(wmWrite);
}

int64_t TNetTCPConnection::SendFile(const std::string& file_name, bool allow_fast_path) {
  if (!rtl::FileExists(file_name)) {
    throw ENetFileNotFound(rtl::Format("File \"%s\" not found", file_name.c_str()));
  }
  auto* socket_handler = dynamic_cast<TNetIOHandlerSocket*>(io_handler_);
  if (ServeFileHandler && !intercept_ && allow_fast_path && socket_handler &&
      socket_handler->Binding()) {
    return ServeFileHandler(socket_handler->Binding()->Handle(), file_name);
  }
  rtl::TFileStream file(file_name, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  WriteWholeStream(file);
  return file.Size();
}

void TNetTCPConnection::StartWriteBuffering(int threshold) {
  if (!write_buffer_) write_buffer_ = std::make_unique<TNetSimpleBuffer>();
  write_buffer_threshold_ = threshold;
}

void TNetTCPConnection::FlushWriteBuffering(int count) {
  if (!write_buffer_ || write_buffer_->Size() == 0) return;
  if (count != kToTheEnd && write_buffer_->Size() >= count) {
    WriteBytes(write_buffer_->Memory(), count, true);
    write_buffer_->RemoveFront(count);
  } else {
    WriteBytes(write_buffer_->Memory(), int(write_buffer_->Size()), true);
    write_buffer_->Clear();
  }
}

void TNetTCPConnection::DiscardWriteBuffering() {
  if (write_buffer_) write_buffer_->Clear();
}

void TNetTCPConnection::EndWriteBuffering() {
  try {
    FlushWriteBuffering(kToTheEnd);
  } catch (...) {
    write_buffer_.reset();
    throw;
  }
  write_buffer_.reset();
}

// ---- numeric replies ----------------------------------------------------------------------

int TNetTCPConnection::ReadReply() {
  rtl::TStringList lines;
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
  std::string code = rtl::Trim(lines[0].substr(0, 4));
  if (code.size() == 4 && code.back() == '-') code.pop_back();
  last_cmd_result_.Clear();
  last_cmd_result_.SetTextCode(code);
  for (const std::string& line : lines) {
    last_cmd_result_.Text.Add(line.size() > 4 ? line.substr(4) : std::string());
  }
  return last_cmd_result_.NumericCode();
}

int TNetTCPConnection::ExpectReply(std::initializer_list<int> allowed) {
  int code = ReadReply();
  CheckReply(code, allowed);
  return code;
}

void TNetTCPConnection::CheckReply(int code, std::initializer_list<int> allowed) {
  if (allowed.size() == 0) return;
  if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) RaiseReplyError();
}

std::string TNetTCPConnection::ReplyMessage() const {
  std::string message;
  for (const std::string& line : last_cmd_result_.Text) {
    if (!message.empty()) message += "\r\n";
    message += line;
  }
  return message;
}

void TNetTCPConnection::RaiseReplyError() {
  throw ENetProtocolReplyError(last_cmd_result_.NumericCode(), ReplyMessage());
}

int TNetTCPConnection::SendCommand(const std::string& line, std::initializer_list<int> allowed) {
  WriteLine(line);
  return ExpectReply(allowed);
}

}  // namespace lumora::net

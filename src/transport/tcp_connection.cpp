#include "transport/tcp_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "rtl/conversions.h"
#include "rtl/file_system.h"

namespace lumora::net {
namespace {

constexpr char kClosedGracefully[] = "Connection Closed Gracefully.";
constexpr char kNotConnected[] = "Not Connected";
// Largest single receive of a stream read (a multiple of RecvBufferSize is used).
constexpr int64_t kLargeReceive = 1 << 20;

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

void TNetTCPConnection::SetIOHandler(TNetIOHandler* io_handler) {
  if (io_handler == io_handler_) return;
  if (io_handler_) io_handler_->RemoveFreeNotification(this);
  owned_io_handler_.reset();
  io_handler_ = io_handler;
  if (io_handler_) io_handler_->FreeNotification(this);
}

void TNetTCPConnection::AdoptIOHandler(std::unique_ptr<TNetIOHandler> io_handler) {
  SetIOHandler(io_handler.get());
  owned_io_handler_ = std::move(io_handler);
}

void TNetTCPConnection::FreeOwnedIOHandler() {
  if (!owned_io_handler_) return;
  io_handler_->RemoveFreeNotification(this);
  io_handler_ = nullptr;
  owned_io_handler_.reset();
}

void TNetTCPConnection::SetIntercept(TNetConnectionIntercept* intercept) {
  if (intercept == intercept_) return;
  if (intercept_) intercept_->RemoveFreeNotification(this);
  intercept_ = intercept;
  if (intercept_) intercept_->FreeNotification(this);
}

void TNetTCPConnection::Notification(TNetBaseComponent* component, TOperation operation) {
  if (operation != TOperation::opRemove) return;
  if (component == io_handler_) {
    io_handler_ = nullptr;
    owned_io_handler_.release();  // it is being destroyed by whoever holds it
  }
  if (component == intercept_) intercept_ = nullptr;
}

// ---- connection state ---------------------------------------------------------------------

void TNetTCPConnection::FireDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TNetTCPConnection::ResetReadState() {
  input_buffer_.Clear();
  unread_.clear();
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
  CheckDisconnect(false, false);
  return io_handler_ && io_handler_->IsOpen();
}

void TNetTCPConnection::CloseTransportOnly() {
  if (!io_handler_) return;
  closed_gracefully_ = true;
  unread_.clear();  // bytes not yet received go with the transport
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
  return Receive(raise_if_disconnected, timeout, raise_on_timeout, ReceiveBlockSize());
}

int TNetTCPConnection::Receive(bool raise_if_disconnected, int timeout, bool raise_on_timeout,
                               int receive_size, char* direct, int64_t* pending) {
  // Bytes received into `direct` still count as buffered: they join the input buffer before
  // anything that looks at it (a time-out, a close, an error).
  auto hand_over_pending = [&] {
    if (!direct || *pending == 0) return;
    input_buffer_.Append(direct, *pending);
    *pending = 0;
  };
  if (timeout == -1) timeout = ReadTimeout == 0 ? -2 : ReadTimeout;
  int result = 0;
  CheckDisconnect(raise_if_disconnected, false);
  if (!IsConnected()) {
    if (raise_if_disconnected) throw ENetNotConnected(kNotConnected);
    return 0;
  }
  // Without a time-out a blocking receive waits just as the readiness wait would, so the wait
  // is only made when it can run out or has to hand control to the anti-freeze.
  const bool wait_first = timeout != -2 || TNetAntiFreezeBase::AntiFreezeInUse();
  // Only an intercept needs the block on its own (and sees blocks of RecvBufferSize);
  // otherwise receive straight into the input buffer.
  const bool into_input_buffer = intercept_ == nullptr;
  if (!into_input_buffer) receive_size = ReceiveBlockSize();
  int received;
  do {
    if (unread_.empty() && wait_first && !io_handler_->WaitReadable(timeout)) {
      hand_over_pending();
      if (raise_on_timeout) throw ENetReadTimeout("Read Timeout");
      return -1;
    }
    char* target;
    if (direct) {
      target = direct + *pending;
    } else if (into_input_buffer) {
      target = input_buffer_.ReserveTail(receive_size);
    } else {
      recv_block_.SetSize(receive_size);
      target = recv_block_.Memory();
    }
    received = unread_.empty() ? io_handler_->ReceiveBytes(target, receive_size)
                               : TakeUnread(target, receive_size);
    if (received <= 0) hand_over_pending();
    closed_gracefully_ = received == 0;
    if (received == -1) {
      TNetStack& stack = Stack();
      if (stack.RaiseIfSocketError(-1, {kErrorShutdown, kErrorConnectionAborted})) {
        CloseTransportOnly();
        if (input_buffer_.Size() == 0) stack.RaiseSocketErrorFor(stack.LastError());
        received = 0;
      }
    }
    if (received > 0 && !into_input_buffer && !direct) {
      recv_block_.SetSize(received);
      recv_block_.SetPosition(0);
      intercept_->FilterReceived(recv_block_);
      received = int(recv_block_.Size());
      target = input_buffer_.ReserveTail(received);
      std::memcpy(target, recv_block_.Memory(), size_t(received));
    }
    if (received > 0) {
      if (ASCIIFilter) {
        for (int i = 0; i < received; ++i) target[i] = char(target[i] & 0x7F);
      }
      if (direct) {
        *pending += received;
      } else {
        input_buffer_.CommitTail(received);
      }
    }
    CheckDisconnect(raise_if_disconnected, false);
    result = received;
  } while (received == 0 && IsConnected());
  return result;
}

void TNetTCPConnection::ReadExact(void* buffer, int count) {
  if (count <= 0 || !buffer) return;
  while (input_buffer_.Size() < count) {
    FillInputBuffer(true, -1, true);
    CheckDisconnect(true, true);
  }
  std::memcpy(buffer, input_buffer_.Memory(), size_t(count));
  input_buffer_.RemoveFront(count);
}

int TNetTCPConnection::TakeUnread(char* target, int size) {
  const int count = int(std::min<size_t>(unread_.size(), size_t(size)));
  std::memcpy(target, unread_.data(), size_t(count));
  unread_.erase(0, size_t(count));
  return count;
}

int32_t TNetTCPConnection::ReadInt32(bool convert) {
  uint32_t value = 0;
  ReadExact(&value, sizeof value);
  if (convert) value = Stack().NetToHostLong(value);
  return int32_t(value);
}

std::string TNetTCPConnection::ReadLine(const std::string& terminator, int timeout, int maximum) {
  if (maximum == -1) maximum = MaxLineLength;
  const std::string& ending = terminator.empty() ? std::string("\n") : terminator;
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
      std::string_view data(input_buffer_.Memory(), size_t(size));
      size_t hit = data.find(ending, size_t(from));
      if (hit != std::string_view::npos) found = int64_t(hit);
      scanned = size;
    }
    if (found >= 0) {
      if (maximum != 0 && found > maximum) return too_long();
      std::string line = input_buffer_.ExtractFront(found + int64_t(ending.size()));
      line.resize(size_t(found));
      if (ending == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (maximum != 0 && scanned > maximum) return too_long();
    CheckDisconnect(true, true);
    if (FillInputBuffer(true, timeout, timeout == -1) == 0) {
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
  if (byte_count == -1 && !until_disconnect) byte_count = ReadInt32(true);
  if (byte_count >= 0) {
    int64_t position = stream.Position();
    stream.SetSize(position + byte_count);
    stream.SetPosition(position);
  }
  int64_t remaining = until_disconnect ? INT32_MAX : byte_count;
  StartWork(wmRead, until_disconnect ? 0 : int32_t(std::min<int64_t>(byte_count, INT32_MAX)));
  try {
    if (input_buffer_.Size() > 0 && remaining > 0) {
      int64_t count = std::min(input_buffer_.Size(), remaining);
      stream.WriteBuffer(input_buffer_.Memory(), count);
      input_buffer_.RemoveFront(count);
      remaining -= count;
    }
    const int block_size =
        int(std::max<int64_t>(0, std::min<int64_t>(remaining, ReceiveBlockSize())));
    std::vector<char> block(static_cast<size_t>(block_size));
    TInPlaceRead in_place(stream, !intercept_ && byte_count >= 0);
    try {
      while (remaining > 0 && IsConnected()) {
        int count = int(std::min<int64_t>(remaining, block_size));
        try {
          if (in_place.Possible(count, remaining, ReceiveBlockSize(), input_buffer_.Size()) &&
              ReadBlockInPlace(in_place, count, remaining)) {
            remaining -= count;
            continue;
          }
          in_place.HandOver(input_buffer_, unread_);
          ReadExact(block.data(), count);
        } catch (const ENetConnClosedGracefully&) {
          if (!until_disconnect) throw;
          // The peer closed in the middle of a block: keep what arrived of it.
          int64_t rest = input_buffer_.Size();
          std::memcpy(block.data(), input_buffer_.Memory(), size_t(rest));
          input_buffer_.Clear();
          stream.WriteBuffer(block.data(), rest);
          continue;
        }
        stream.WriteBuffer(block.data(), count);
        remaining -= count;
      }
    } catch (...) {
      in_place.HandOver(input_buffer_, unread_);
      throw;
    }
    in_place.HandOver(input_buffer_, unread_);
  } catch (...) {
    FinishWork(wmRead);
    if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
    throw;
  }
  FinishWork(wmRead);
  if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
}

// Whole blocks of a sized read into a plain memory stream are received straight into the
// stream's pre-sized room after its position, several blocks per receive. Each block is then
// reported and taken into the stream by moving the position, as if it had passed through the
// input buffer. Bytes received beyond the reported blocks wait there ("pending"); they are
// handed to the input buffer whenever the ordinary path takes over. Only whole blocks are
// received in place, so the final short block is received, and read beyond, as usual.
TNetTCPConnection::TInPlaceRead::TInPlaceRead(rtl::TStream& stream, bool allowed)
    : stream_(allowed && typeid(stream) == typeid(rtl::TMemoryStream)
                  ? static_cast<rtl::TMemoryStream*>(&stream)
                  : nullptr) {}

bool TNetTCPConnection::TInPlaceRead::Possible(int count, int64_t remaining, int block_size,
                                               int64_t buffered) const {
  // An anti-freeze may run application code while a receive waits, so the stream must not be
  // written behind its back then.
  return stream_ && count == block_size && (pending_ > 0 || buffered == 0) &&
         !TNetAntiFreezeBase::AntiFreezeInUse() &&
         stream_->Position() + remaining <= stream_->Size();
}

void TNetTCPConnection::TInPlaceRead::HandOver(TNetManagedBuffer& input_buffer,
                                               std::string& unread) {
  if (pending_ == 0) return;
  // The offset is re-checked against the stream, which an event handler may have changed.
  if (pending_offset_ + pending_ <= stream_->Size()) {
    const char* bytes = stream_->Memory() + pending_offset_;
    // Less than a block is what one ordinary receive could have brought in; more (left by a
    // work handler that raised between blocks) is kept as not yet received.
    if (pending_ < stream_block_) {
      input_buffer.Append(bytes, pending_);
    } else {
      unread.insert(0, bytes, size_t(pending_));
    }
  }
  pending_ = 0;
}

bool TNetTCPConnection::ReadBlockInPlace(TInPlaceRead& in_place, int count, int64_t remaining) {
  rtl::TMemoryStream& stream = *in_place.stream_;
  in_place.stream_block_ = count;
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  const int64_t whole_blocks = remaining / count * count;
  while (in_place.pending_ < count) {
    in_place.pending_offset_ = position;
    const int64_t wanted = std::min<int64_t>(whole_blocks - in_place.pending_,
                                             std::max<int64_t>(kLargeReceive / count, 1) * count);
    Receive(true, -1, true, int(wanted), stream.Memory() + position, &in_place.pending_);
    if (in_place.pending_ == 0) {
      // A close or an error moved what arrived into the input buffer; go on as a read of the
      // input buffer would.
      CheckDisconnect(true, true);
      return false;
    }
  }
  // Take the block out of the pending bytes, then report it as its removal from the input
  // buffer would.
  in_place.pending_ -= count;
  in_place.pending_offset_ = position + count;
  ReportWork(wmRead, count);
  if (stream.Position() != position || stream.Size() != size) {
    in_place.pending_ = 0;
    throw ENetException("The stream being read into was changed during the read.");
  }
  stream.Seek(count, rtl::TSeekOrigin::soCurrent);
  return true;
}

std::string TNetTCPConnection::TakeBuffered() {
  if (IsConnected()) FillInputBuffer(false, -1, true);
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
  CheckDisconnect(true, true);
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
  int sent_total = 0;
  while (sent_total < count) {
    int sent = io_handler_->SendBytes(bytes + sent_total, count - sent_total);
    // Taken before anything else touches the socket: the disconnect check below and closing
    // a reset socket leave a "not connected" error behind, which is not what went wrong.
    const int send_error = sent == -1 ? Stack().LastSocketError() : 0;
    TNetAntiFreezeBase::AntiFreezeStep(false, false);
    closed_gracefully_ = sent == 0;
    CheckDisconnect(true, false);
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
  WriteFromStream(file, true, false, 0);
  return file.Size();
}

void TNetTCPConnection::StartWriteBuffering(int threshold) {
  if (!write_buffer_) write_buffer_ = std::make_unique<TNetSimpleBuffer>();
  write_buffer_threshold_ = threshold;
}

void TNetTCPConnection::FlushWriteBuffering(int count) {
  if (!write_buffer_ || write_buffer_->Size() == 0) return;
  if (count != -1 && write_buffer_->Size() >= count) {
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
    FlushWriteBuffering(-1);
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

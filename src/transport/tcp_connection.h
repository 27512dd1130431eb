// A blocking, buffered TCP connection over a pluggable I/O handler: line, block, integer and
// stream reads with work (progress) events, buffered writes and numeric command replies.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "transport/buffers.h"
#include "transport/component.h"
#include "transport/in_place_source.h"
#include "transport/intercept.h"
#include "transport/io_handler.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

enum TNetMaxLineAction { maException, maSplit };

// A numeric reply of a line protocol ("250 OK", or several "250-" lines).
class TNetRFCReply {
 public:
  int NumericCode() const { return numericCode_; }
  // A value above 0 also sets TextCode to its decimal text.
  void SetNumericCode(int code);
  const std::string& TextCode() const { return textCode_; }
  // A non-empty text also sets NumericCode to its decimal value (0 when not numeric).
  void SetTextCode(const std::string& code);
  rtl::TStringList Text;
  void Clear();

 private:
  int numericCode_ = 0;
  std::string textCode_;
};

// What a check or a read does when the connection is gone: return quietly or raise.
enum class IfClosed { kReturn, kRaise };
// Whether bytes still held in the input buffer keep a closed connection readable, so that a
// check raises only once they are used up.
enum class HeldBytes { kKeepReadable, kIgnore };
// What a read whose wait runs out does: return -1 or raise ENetReadTimeout.
enum class IfTimedOut { kReturn, kRaise };

// Timeouts in ms: kUseReadTimeout means ReadTimeout, kNoTimeLimit no limit; a ReadTimeout of 0
// means no limit.
class TNetTCPConnection : public TNetComponent, private TInPlaceSource {
 public:
  TNetTCPConnection();
  ~TNetTCPConnection() override;

  // ---- properties ----
  bool ASCIIFilter = false;   // clear bit 7 of every received byte
  int MaxLineLength = 16384;  // 0: no limit
  TNetMaxLineAction MaxLineAction = maException;
  int ReadTimeout = 0;
  int RecvBufferSize = 32768;
  int SendBufferSize = 32768;
  TNotifyEvent OnDisconnected;
  // When set, every wait for data ends by this moment at the latest, with ENetReadTimeout
  // "Transfer time limit reached" (whatever ReadTimeout allows). It is handed down to the I/O
  // handler for the waits inside it (room to send, a TLS handshake).
  TNetDeadline Deadline;
  // The time left before Deadline in ms (at least 1), or -1 without a deadline; raises the
  // time-limit error once it has passed.
  int DeadlineLeftMs() const;

  TNetIOHandler* IOHandler() const { return ioHandler_; }
  // Frees an owned handler first; the new one is borrowed (cleared if it is destroyed).
  void SetIOHandler(TNetIOHandler* ioHandler);
  TNetConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TNetConnectionIntercept* intercept);

  TNetRFCReply& Greeting() { return greeting_; }
  TNetRFCReply& LastCmdResult() { return lastCmdResult_; }
  TNetManagedBuffer& InputBuffer() { return inputBuffer_; }
  bool ClosedGracefully() const { return closedGracefully_; }
  // Set by ReadLine when it returned the first MaxLineLength bytes of a longer line.
  bool ReadLnSplit() const { return readLnSplit_; }
  // Set by ReadLine when it returned an empty text because nothing more could be read.
  bool ReadLnTimedOut() const { return readLnTimedOut_; }

  // ---- connection state ----
  virtual void FireDisconnected();
  // Clears the input buffer and the closed-gracefully flag.
  virtual void ResetReadState();
  // Raises ENetConnClosedGracefully when disconnected and (nothing is buffered or
  // ignoreBuffer) and raiseError; notices a close by the peer first.
  virtual void CheckDisconnect(bool raiseError = true, bool ignoreBuffer = false);
  void CheckDisconnect(IfClosed ifClosed, HeldBytes heldBytes) {
    CheckDisconnect(ifClosed == IfClosed::kRaise, heldBytes == HeldBytes::kIgnore);
  }
  // A 1 ms look that notices an orderly close by the peer.
  virtual void PollForClose(bool raiseError = true);
  virtual bool IsConnected();
  // Status events, CloseTransportOnly, frees an owned handler, fires OnDisconnected.
  virtual void CloseConnection();
  // Closes the handler's transport and marks the connection closed.
  virtual void CloseTransportOnly();

  // ---- reading ----
  // Reads what the handler has (waiting up to timeout) into the input buffer. Returns the
  // bytes read, 0 when closed, -1 when the wait ran out and !raiseOnTimeout.
  virtual int FillInputBuffer(bool raiseIfDisconnected = true, int timeout = kUseReadTimeout,
                              bool raiseOnTimeout = true);
  int FillInputBuffer(IfClosed ifClosed, int timeout, IfTimedOut ifTimedOut) {
    return FillInputBuffer(ifClosed == IfClosed::kRaise, timeout, ifTimedOut == IfTimedOut::kRaise);
  }
  void ReadExact(void* buffer, int count);
  int32_t ReadInt32(bool convert = true);
  // A line ended by terminator (empty: LF; a CR before an LF terminator is dropped too).
  // maximum -1 means MaxLineLength, 0 no limit.
  virtual std::string ReadLine(const std::string& terminator = "\n", int timeout = kUseReadTimeout,
                               int maximum = -1);
  // Up to failCount trimmed lines, stopping at the first non-empty one.
  std::string ReadLineWait(int failCount = 0x7FFFFFFF);
  // The byte count of a stream read that the peer sends first, as a 4-byte length prefix.
  static constexpr int64_t kCountSentFirst = -1;
  // Reads byteCount bytes (kCountSentFirst: the count read from the connection first) or, with
  // untilDisconnect, everything up to the peer's close, into stream at its position. A
  // memory stream is pre-sized for the announced bytes, at most kPreSizeLimit of them, and
  // trimmed to its position afterwards; other streams grow as the bytes arrive. A body whose
  // end would pass the largest 64-bit size raises EStreamError before anything is read.
  void ReadToStream(rtl::TStream& stream, int64_t byteCount = kCountSentFirst,
                    bool untilDisconnect = false);
  // ReadToStream of everything up to the peer's close.
  void ReadToStreamUntilDisconnect(rtl::TStream& stream) { ReadToStream(stream, kToTheEnd, true); }
  static constexpr int64_t kPreSizeLimit = int64_t(64) << 20;
  // The whole input buffer after one more fill when connected.
  std::string TakeBuffered();
  virtual std::string ReadAll();

  // ---- writing ----
  void WriteBytes(const void* buffer, int count, bool writeNow = false);
  virtual void WriteText(const std::string& text);
  virtual void WriteLine(const std::string& text = {});
  void WriteInt32(int32_t value, bool convert = true);
  // Writes from the stream's position (from 0 with all) size bytes (0: to its end), with an
  // optional 4-byte count first.
  virtual void WriteFromStream(rtl::TStream& stream, bool all = true, bool writeByteCount = false,
                               int64_t size = 0);
  // WriteFromStream of the whole stream from its start, without a byte count before it.
  void WriteWholeStream(rtl::TStream& stream) { WriteFromStream(stream, true, false, 0); }
  // Returns the bytes sent; ENetFileNotFound when the file does not exist.
  virtual int64_t SendFile(const std::string& fileName, bool allowFastPath = true);

  // Collects writes until threshold bytes are held (threshold <= 0: until the end).
  void StartWriteBuffering(int threshold = -1);
  void FlushWriteBuffering(int count = kToTheEnd);
  void DiscardWriteBuffering();
  void EndWriteBuffering();
  bool WriteBufferingActive() const { return writeBuffer_ != nullptr; }

  // ---- numeric replies ----
  int ReadReply();
  virtual int ExpectReply(std::initializer_list<int> allowed = {});
  virtual void CheckReply(int code, std::initializer_list<int> allowed);
  // ENetProtocolReplyError with the last reply's code and its text lines as the message.
  [[noreturn]] virtual void RaiseReplyError();
  // The given exception class with the last reply's text lines as the message.
  template <class E>
  [[noreturn]] void RaiseReplyErrorAs() {
    throw E(ReplyMessage());
  }
  virtual int SendCommand(const std::string& line, std::initializer_list<int> allowed = {});

 protected:
  void Notification(TNetBaseComponent* component, TOperation operation) override;
  // Installs a handler that this connection owns: CloseConnection and the destructor free it.
  void AdoptIOHandler(std::unique_ptr<TNetIOHandler> ioHandler);
  bool OwnsIOHandler() const { return ownedIoHandler_ != nullptr; }

 private:
  // True when connected; otherwise raises ENetNotConnected (or ENetConnClosedGracefully when
  // the peer closed and nothing is buffered) when raiseIfDisconnected, else false.
  bool ReadyToReceive(bool raiseIfDisconnected);
  // kUseReadTimeout means ReadTimeout, and a ReadTimeout of 0 means kNoTimeLimit.
  int EffectiveTimeout(int timeout) const;
  // False when no data came within timeout.
  bool WaitForData(int timeout);
  // Applies the close and error rules to the raw result of one receive: 0 marks the peer's
  // close; a connection shut down or aborted while data is still buffered closes and counts
  // as closed, every other failure raises the socket error. Returns the bytes received.
  int SettleReceive(int received);
  void ApplyASCIIFilter(char* bytes, int64_t count) const;
  // One receive straight into the input buffer (of at least wanted_ bytes), or through the
  // intercept when there is one.
  int ReceiveIntoInputBuffer();
  int ReceiveThroughIntercept();
  // What the in-place read of a stream read uses of this connection.
  bool CanReceiveInPlace() const override;
  int ReceiveInPlace(char* target, int size, const std::function<void()>& handOver) override;
  void ReportInPlaceBlock(int count) override { ReportWork(wmRead, count); }
  void HandBackInPlace(const char* bytes, int64_t count) override {
    inputBuffer_.Append(bytes, count);
  }
  // RecvBufferSize, at least 1: a receive of 0 bytes would read as a close, and a stream read
  // in blocks of 0 bytes would never end.
  int ReceiveBlockSize() const { return std::max(RecvBufferSize, 1); }
  // ReadToStream of a count that the input buffer already holds whole (a small chunk, say):
  // nothing is received, so the stream is neither pre-sized nor read into in place.
  void ReadBufferedToStream(rtl::TStream& stream, int64_t byteCount);
  // Moves up to limit buffered bytes into the stream (reported as work); returns how many.
  int64_t MoveBufferedToStream(rtl::TStream& stream, int64_t limit);
  // Receives until count bytes are buffered, each receive asking for all that is missing;
  // raises where ReadExact does.
  void BufferAtLeast(int64_t count);
  // The two ways a block of count bytes goes from the connection to a stream, receiving it
  // first. A memory stream takes a copy of the block after it is reported, as the in-place
  // read reports it: a work handler that raises leaves the block out. Any other stream is
  // written straight from the input buffer, and the block reported once written.
  void CopyBlockToStream(rtl::TStream& stream, int count, std::vector<char>& block);
  void WriteBlockToStream(rtl::TStream& stream, int64_t count);
  // The block in which a stream read takes the bytes: a memory stream counts the blocks of a
  // receive, so that the in-place and the ordinary way report alike; any other is written in
  // blocks of kStreamBlocks receive blocks, for fewer and larger receives and writes.
  int64_t StreamBlockSize(const rtl::TMemoryStream* memory) const;
  static constexpr int kStreamBlocks = 8;
  // The two kinds of stream read; memory is the stream when it is a memory stream.
  void ReadCountToStream(rtl::TStream& stream, rtl::TMemoryStream* memory, int64_t byteCount);
  void ReadToStreamUntilClose(rtl::TStream& stream, rtl::TMemoryStream* memory);
  std::string ReplyMessage() const;
  void SendNow(const char* bytes, int count);
  void FreeOwnedIOHandler();
  // Frees an owned handler, or stops watching a borrowed one; no handler is left.
  void LetGoOfIOHandler();

  TNetIOHandler* ioHandler_ = nullptr;
  // ioHandler_ when this connection owns it (not watched); empty for a borrowed one (watched).
  std::unique_ptr<TNetIOHandler> ownedIoHandler_;
  TNetConnectionIntercept* intercept_ = nullptr;
  TNetRFCReply greeting_;
  TNetRFCReply lastCmdResult_;
  TNetSimpleBuffer recvBlock_;
  TNetManagedBuffer inputBuffer_;
  int64_t wanted_ = 0;  // bytes the next receive into the input buffer asks for, if more
  std::unique_ptr<TNetSimpleBuffer> writeBuffer_;
  int writeBufferThreshold_ = 0;
  bool closedGracefully_ = false;
  bool readLnSplit_ = false;
  bool readLnTimedOut_ = false;
};

}  // namespace lumora::net

// The socket stack: the one place that talks to the system's socket library. Everything above
// reaches sockets through the process-wide stack (ProcessStack) with plain values: handles as
// integers, IPv4 addresses as dotted text, ports in host byte order. Failures are reported with
// the socket error numbers of the Windows socket library (10054 reset, 11001 host not found...)
// on every platform.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "rtl/string_list.h"
#include "transport/time_limits.h"

namespace lumora::net {

using TSocket = std::intptr_t;
constexpr TSocket kInvalidSocket = -1;

using TNetIPv4Address = std::array<uint8_t, 4>;

// Values shared by the BSD and Windows socket libraries.
constexpr int kAddressFamilyIPv4 = 2;
constexpr int kSocketTypeStream = 1;
constexpr int kSocketTypeDatagram = 2;
constexpr int kProtocolIP = 0;
constexpr int kProtocolTCP = 6;
constexpr int kOptionTCPNoDelay = 1;
constexpr int kShutdownReceive = 0;
constexpr int kShutdownSend = 1;
constexpr int kShutdownBoth = 2;
constexpr int kMessageOutOfBand = 1;
constexpr int kMessagePeek = 2;

// Socket error numbers the transport compares against.
constexpr int kErrorInterrupted = 10004;
constexpr int kErrorBadFile = 10009;
constexpr int kErrorWouldBlock = 10035;
constexpr int kErrorNotSocket = 10038;
constexpr int kErrorAddressInUse = 10048;
constexpr int kErrorConnectionAborted = 10053;
constexpr int kErrorConnectionReset = 10054;
constexpr int kErrorShutdown = 10058;
constexpr int kErrorTimedOut = 10060;
constexpr int kErrorConnectionRefused = 10061;
constexpr int kErrorHostNotFound = 11001;

// A set of at most 64 socket handles, as the wait call takes them.
class TNetSocketList {
 public:
  static constexpr int kMaxHandles = 64;

  virtual ~TNetSocketList() = default;
  // Raises ENetStackSetSizeExceeded "Set Size Exceeded." when 64 handles are held already.
  virtual void Add(TSocket handle) = 0;
  virtual int Count() const = 0;
  // Raises ENetStackSetSizeExceeded for an index outside 0..Count-1.
  virtual TSocket Item(int index) const = 0;
  // Removes the first equal entry by moving the last one into its place; absent: nothing.
  virtual void Remove(TSocket handle) = 0;
  virtual void Clear() = 0;

  // A new list of the process's socket-list class.
  static std::unique_ptr<TNetSocketList> CreateSocketList();
};

// The socket list of both systems: a fixed array of 64 handles and a count.
class TNetSocketArray : public TNetSocketList {
 public:
  void Add(TSocket handle) override;
  int Count() const override { return count_; }
  TSocket Item(int index) const override;
  void Remove(TSocket handle) override;
  void Clear() override { count_ = 0; }

 private:
  std::array<TSocket, kMaxHandles> handles_{};
  int count_ = 0;
};

class TNetStack {
 public:
  TNetStack();
  virtual ~TNetStack();
  TNetStack(const TNetStack&) = delete;
  TNetStack& operator=(const TNetStack&) = delete;

  virtual void FillLocalAddresses() = 0;
  // Item 0 of LocalAddressList.
  std::string FirstLocalAddress();
  // Created on first call, refilled by FillLocalAddresses on every call.
  rtl::TStringList& LocalAddressList();

  // Raw results: the library's result, unchecked (-1 on failure, see LastSocketError).
  virtual TSocket AcceptSocket(TSocket listening, std::string& ip, int& port) = 0;
  virtual int BindSocket(TSocket socket, int family, const std::string& ip, int port) = 0;
  virtual int ReleaseSocket(TSocket socket) = 0;
  virtual int ConnectSocket(TSocket socket, int family, const std::string& ip, int port) = 0;
  virtual int ListenSocket(TSocket socket, int backlog) = 0;
  virtual int ReceiveData(TSocket socket, void* buffer, int length, int flags) = 0;
  virtual int ReceiveDatagram(TSocket socket, void* buffer, int length, int flags, std::string& ip,
                              int& port) = 0;
  virtual int SendData(TSocket socket, const void* buffer, int length, int flags) = 0;
  virtual int SendDatagram(TSocket socket, const void* buffer, int length, int flags,
                           const std::string& ip, int port) = 0;
  virtual int ApplySocketOption(TSocket socket, int level, int option, const void* value,
                                int length) = 0;
  virtual int QuerySocketOption(TSocket socket, int level, int option, void* value,
                                int& length) = 0;
  virtual TSocket NewSocket(int family, int type, int protocol) = 0;
  virtual int ShutdownSocket(TSocket socket, int how) = 0;
  // Waits until a handle of the lists is ready or timeout ms passed (kNoTimeLimit: no limit). Each
  // given list is refilled with the ready handles. Returns the number ready, 0 on time-out, -1 on
  // error. A missing list is an empty set.
  virtual int SelectSockets(TNetSocketList* read, TNetSocketList* write, TNetSocketList* error,
                            int timeout) = 0;

  // Name look-ups; failures raise ENetSocketError (an unknown host: 11001).
  virtual std::string HostAddressByName(const std::string& hostName) = 0;
  virtual std::string LocalHostName() = 0;
  virtual std::string HostNameByAddress(const std::string& ip) = 0;
  // A registered service's port, else the name read as a decimal number, else
  // ENetInvalidServiceName "%s is not a valid service.".
  virtual int ServicePortByName(const std::string& serviceName) = 0;
  // The official name and the aliases of the service on port; empty when unknown.
  virtual std::unique_ptr<rtl::TStringList> ServiceNamesByPort(int port) = 0;

  virtual uint16_t HostToNetShort(uint16_t value) = 0;
  virtual uint16_t NetToHostShort(uint16_t value) = 0;
  virtual uint32_t HostToNetLong(uint32_t value) = 0;
  virtual uint32_t NetToHostLong(uint32_t value) = 0;

  // "Socket Error # %d\r\n%s" with the error's message (empty for unknown numbers).
  virtual std::string SocketErrorText(int errorNumber);
  // The calling thread's last socket error, as a socket error number.
  virtual int LastSocketError() = 0;
  // Both raise ENetSocketError on failure.
  virtual void PeerAddressOf(TSocket socket, int& family, std::string& ip, int& port) = 0;
  virtual void LocalAddressOf(TSocket socket, int& family, std::string& ip, int& port) = 0;

  // Dotted text of the four bytes in network order.
  virtual std::string AddressToText(const TNetIPv4Address& address);
  // Four parts read as integers (non-numeric raises the conversion error), each cut to a byte.
  virtual TNetIPv4Address TextToAddress(const std::string& text);

  // False when result is not -1. Otherwise records LastSocketError and returns true when it is
  // one of ignored, else raises ENetSocketError for it.
  bool RaiseIfSocketError(int result, std::initializer_list<int> ignored = {});
  [[noreturn]] void RaiseSocketErrorFor(int errorNumber);
  // A new socket of the IPv4 family; failure raises ENetInvalidSocket "Cannot allocate socket.".
  TSocket AllocateSocketHandle(int type, int protocol);
  // "localhost" (any case) -> 127.0.0.1; a dotted quad unchanged; else HostAddressByName.
  std::string ResolveHostName(const std::string& host);
  static bool IsDottedQuad(const std::string& text);
  TNetIPv4Address ParseAddress(const std::string& text) { return TextToAddress(text); }

  // The last error recorded by RaiseIfSocketError.
  int32_t LastError() const { return lastError_; }

 protected:
  std::unique_ptr<rtl::TStringList> local_addresses_;

 private:
  int32_t lastError_ = 0;
};

// Sends a whole file over a socket; returns the bytes sent, 0 on failure. Empty when the
// platform offers no kernel file-to-socket copy.
using TNetServeFileProc = int64_t (*)(TSocket socket, const std::string& fileName);
extern TNetServeFileProc ServeFileHandler;

// The process stack: created with the first network component and freed with the last one.
// Null while no component exists.
TNetStack* ProcessStack();

// Keeps the process stack alive for the lifetime of the holder (what every component does).
class TNetStackUser {
 public:
  TNetStackUser();
  ~TNetStackUser();
  TNetStackUser(const TNetStackUser&) = delete;
  TNetStackUser& operator=(const TNetStackUser&) = delete;
  TNetStack& Stack() const { return *ProcessStack(); }
};

// Creates the stack of this platform; replaceable for another stack class.
using TNetStackFactory = std::unique_ptr<TNetStack> (*)();
extern TNetStackFactory StackClass;
using TNetSocketListFactory = std::unique_ptr<TNetSocketList> (*)();
extern TNetSocketListFactory SocketListClass;

}  // namespace lumora::net

/*
 * Wraps one socket from the current stack and keeps IP, Port, PeerIP and PeerPort in step with it.
 * CreateSocket or AcceptFrom sets handle_ and allocated_. Binding, connecting, option and raw
 * transfer calls then go through stackUser_.Stack(), and ShutAndRelease ends the socket. After a
 * successful bind, connect or accept, the addresses are read back from the stack, so Port holds
 * the port the system actually used.
 */
#include "transport/socket_handle.h"

#include <algorithm>

#include "rtl/conversions.h"
#include "transport/component.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

TNetSocketHandle::TNetSocketHandle() {
  ClearBinding(true);
}

TNetSocketHandle::~TNetSocketHandle() = default;

void TNetSocketHandle::ClearBinding(bool resetLocal) {
  allocated_ = false;
  handle_ = kInvalidSocket;
  if (resetLocal) {
    IP.clear();
    Port = 0;
  }
  PeerIP.clear();
  PeerPort = 0;
}

void TNetSocketHandle::CreateSocket(int type, int protocol) {
  ShutAndRelease();
  if (allocated_) ClearBinding(true);
  handle_ = stackUser_.Stack().AllocateSocketHandle(type, protocol);
  allocated_ = true;
}

void TNetSocketHandle::ShutAndRelease() {
  if (!allocated_) return;
  // Cleared before the stack calls, so a second call finds nothing allocated and returns at once.
  allocated_ = false;
  TNetStack& stack = stackUser_.Stack();
  stack.ShutdownSocket(handle_, kShutdownSend);
  stack.ReleaseSocket(handle_);
}

bool TNetSocketHandle::TryBind() {
  TNetStack& stack = stackUser_.Stack();
  int result = stack.BindSocket(handle_, kAddressFamilyIPv4, IP, Port);
  // Only an address-in-use failure comes back as true here; a successful bind falls through to
  // read back the bound address.
  if (stack.RaiseIfSocketError(result, {kErrorAddressInUse})) return false;
  RefreshLocalBinding();
  return true;
}

void TNetSocketHandle::BindLocal() {
  // The port range is used only when no port is asked for and both bounds are nonzero; otherwise
  // exactly one bind of IP:Port is tried.
  if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
    if (!TryBind()) {
      throw ENetCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
    }
    return;
  }
  if (ClientPortMax < ClientPortMin) {
    throw ENetInvalidPortRange(
        rtl::Format("Invalid Port Range (%d - %d)", ClientPortMin, ClientPortMax));
  }
  // Ports are tried from the top down: for the range 5000–5002 it tries 5002, 5001, then 5000. If
  // all three fail, Port is left at 5000 when the exception is raised.
  for (int port = ClientPortMax; port >= ClientPortMin; --port) {
    Port = port;
    if (TryBind()) return;
  }
  throw ENetCanNotBindPortInRange(
      rtl::Format("Can not bind in port range (%d - %d)", ClientPortMin, ClientPortMax));
}

int TNetSocketHandle::ConnectPeer(int family) {
  int result = stackUser_.Stack().ConnectSocket(handle_, family, PeerIP, PeerPort);
  // -1 is the stack's failure value; reading both bindings back picks up the local port the system
  // chose.
  if (result != -1) {
    RefreshLocalBinding();
    RefreshPeerBinding();
  }
  return result;
}

bool TNetSocketHandle::AcceptFrom(TSocket listening) {
  // Cleared first, so a failed accept leaves no stale addresses and no allocated handle behind.
  ClearBinding(true);
  TNetStack& stack = stackUser_.Stack();
  std::string ip;
  int port = 0;
  TSocket accepted = stack.AcceptSocket(listening, ip, port);
  // A listener closed under the accept gives "not a socket" on some systems and "bad file
  // number" on others.
  if (accepted == kInvalidSocket &&
      stack.RaiseIfSocketError(-1, {kErrorInterrupted, kErrorBadFile, kErrorNotSocket})) {
    return false;
  }
  // The accepted socket is now owned here, and ShutAndRelease will close it.
  handle_ = accepted;
  allocated_ = true;
  RefreshLocalBinding();
  RefreshPeerBinding();
  return true;
}

int TNetSocketHandle::ReceiveRaw(void* buffer, int length, int flags) {
  return stackUser_.Stack().ReceiveData(handle_, buffer, length, flags);
}

int TNetSocketHandle::SendRaw(const void* buffer, int length, int flags) {
  return stackUser_.Stack().SendData(handle_, buffer, length, flags);
}

int TNetSocketHandle::ReceiveRawFrom(void* buffer, int length, int flags, std::string& ip,
                                     int& port) {
  return stackUser_.Stack().ReceiveDatagram(handle_, buffer, length, flags, ip, port);
}

// Any failing result is turned into an exception by the stack.
void TNetSocketHandle::SetOptionChecked(int level, int option, const void* value, int length) {
  TNetStack& stack = stackUser_.Stack();
  stack.RaiseIfSocketError(stack.ApplySocketOption(handle_, level, option, value, length));
}

void TNetSocketHandle::AssignPeer(const std::string& ip, int port) {
  PeerIP = ip;
  PeerPort = port;
}

bool TNetSocketHandle::WaitReadable(int timeout) {
  return WaitUntilReady(false, timeout);
}

bool TNetSocketHandle::WaitWritable(int timeout) {
  return WaitUntilReady(true, timeout);
}

bool TNetSocketHandle::WaitUntilReady(bool forWriting, int timeout) {
  if (!allocated_) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
  // With IdleTimeOut 100 and timeout 250, the recursion descends to a 50 ms wait, and each level
  // above adds one 100 ms wait. That gives 250 ms in all, with an anti-freeze step after every
  // select.
  if (TNetAntiFreezeBase::AntiFreezeInUse()) {
    // At least 1 ms: a slice of 0 or less never waits, so a wait without limit would spin.
    int slice = std::max(1, TNetAntiFreezeBase::Current()->IdleTimeOut);
    if (timeout == kNoTimeLimit) {
      while (!WaitUntilReady(forWriting, slice)) {
      }
      return true;
    }
    if (slice < timeout) {
      if (WaitUntilReady(forWriting, timeout - slice)) return true;
      timeout = slice;
    }
  }
  // The set holds just this socket, so a select result of 1 means this socket is ready.
  auto set = TNetSocketList::CreateSocketList();
  set->Add(handle_);
  TNetSocketList* readSet = forWriting ? nullptr : set.get();
  TNetSocketList* writeSet = forWriting ? set.get() : nullptr;
  const bool ready = stackUser_.Stack().SelectSockets(readSet, writeSet, nullptr, timeout) == 1;
  TNetAntiFreezeBase::AntiFreezeStep(!ready, false);
  return ready;
}

// Only the addresses are copied; the handle, allocated_ and the port range stay as they are.
void TNetSocketHandle::Assign(const TNetSocketHandle& source) {
  IP = source.IP;
  Port = source.Port;
  PeerIP = source.PeerIP;
  PeerPort = source.PeerPort;
}

void TNetSocketHandle::RefreshLocalBinding() {
  int family = 0;
  // The family the stack reports is not kept.
  stackUser_.Stack().LocalAddressOf(handle_, family, IP, Port);
}

void TNetSocketHandle::RefreshPeerBinding() {
  int family = 0;
  stackUser_.Stack().PeerAddressOf(handle_, family, PeerIP, PeerPort);
}

}  // namespace lumora::net

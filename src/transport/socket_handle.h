// One socket with its local and peer addresses.
#pragma once

#include <string>

#include "transport/net_stack.h"

namespace lumora::net {

class TNetSocketHandle {
 public:
  TNetSocketHandle();
  ~TNetSocketHandle();
  TNetSocketHandle(const TNetSocketHandle&) = delete;
  TNetSocketHandle& operator=(const TNetSocketHandle&) = delete;

  TSocket Handle() const { return handle_; }
  bool HandleAllocated() const { return allocated_; }

  // Local address and port; Port is also the port BindLocal asks for (0: the system chooses).
  std::string IP;
  int Port = 0;
  std::string PeerIP;
  int PeerPort = 0;
  // A local port range for BindLocal (both 0: no range).
  int ClientPortMin = 0;
  int ClientPortMax = 0;

  // Forgets the socket (without closing it) and the peer; with resetLocal also IP and Port.
  void ClearBinding(bool resetLocal);
  // Releases any socket, then allocates a new IPv4 socket.
  void CreateSocket(int type = kSocketTypeStream, int protocol = kProtocolIP);
  // Shuts the socket down for sending and closes it; nothing when none is allocated.
  void ShutAndRelease();
  // Binds IP:Port or a port of the range (see the bind exceptions).
  void BindLocal();
  // Connects to PeerIP:PeerPort; on success refreshes both bindings. Returns the raw result.
  int ConnectPeer(int family = kAddressFamilyIPv4);
  // Server side: accepts from listening; false for the errors of a closed listener (10004,
  // 10009, 10038), other errors raise.
  bool AcceptFrom(TSocket listening);
  int ReceiveRaw(void* buffer, int length, int flags);
  int SendRaw(const void* buffer, int length, int flags);
  int ReceiveRawFrom(void* buffer, int length, int flags, std::string& ip, int& port);
  void SetOptionChecked(int level, int option, const void* value, int length);
  void AssignPeer(const std::string& ip, int port);
  // True when data (or a close) can be read within timeout ms (kNoTimeLimit: no limit). Raises
  // ENetConnClosedGracefully when no socket is allocated.
  bool WaitReadable(int timeout);
  // True when the socket takes bytes to send within timeout ms (kNoTimeLimit: no limit); raises as
  // WaitReadable does.
  bool WaitWritable(int timeout);
  // Copies IP, Port, PeerIP and PeerPort.
  void Assign(const TNetSocketHandle& source);

  void RefreshLocalBinding();
  void RefreshPeerBinding();

 private:
  // One bind of IP:Port; false when the address is in use, other failures raise.
  bool TryBind();
  bool WaitUntilReady(bool forWriting, int timeout);

  TNetStackUser stackUser_;
  TSocket handle_ = kInvalidSocket;
  bool allocated_ = false;
};

}  // namespace lumora::net

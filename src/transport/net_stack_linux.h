// The socket stack over BSD sockets, linked directly. System error codes and resolver failures
// are translated into the socket error numbers the transport works with.
#pragma once

#include <memory>
#include <string>

#include "transport/net_stack_sockets.h"

namespace lumora::net {

class TNetStackLinux : public TNetStackSockets {
 public:
  TSocket AcceptSocket(TSocket listening, std::string& ip, int& port) override;
  int BindSocket(TSocket socket, int family, const std::string& ip, int port) override;
  int ReleaseSocket(TSocket socket) override;
  int ConnectSocket(TSocket socket, int family, const std::string& ip, int port) override;
  int ListenSocket(TSocket socket, int backlog) override;
  int ReceiveData(TSocket socket, void* buffer, int length, int flags) override;
  int ReceiveDatagram(TSocket socket, void* buffer, int length, int flags, std::string& ip,
                      int& port) override;
  // Never raises SIGPIPE: a peer that has gone gives -1 with 10058 or 10054.
  int SendData(TSocket socket, const void* buffer, int length, int flags) override;
  int SendDatagram(TSocket socket, const void* buffer, int length, int flags, const std::string& ip,
                   int port) override;
  int ApplySocketOption(TSocket socket, int level, int option, const void* value,
                        int length) override;
  int QuerySocketOption(TSocket socket, int level, int option, void* value, int& length) override;
  TSocket NewSocket(int family, int type, int protocol) override;
  int ShutdownSocket(TSocket socket, int how) override;
  // Waits with poll, so descriptors of any value can be waited on.
  int SelectSockets(TNetSocketList* read, TNetSocketList* write, TNetSocketList* error,
                    int timeout) override;
  int ServicePortByName(const std::string& serviceName) override;
  std::unique_ptr<rtl::TStringList> ServiceNamesByPort(int port) override;

  // The socket error number for a system error code (errno).
  static int SocketErrorFromErrno(int errorCode);
  // The socket error number for a resolver result (getaddrinfo / getnameinfo).
  static int SocketErrorFromResolver(int resolverCode, int errorCode);
};

}  // namespace lumora::net

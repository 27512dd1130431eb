// The socket stack over Winsock 2 (ws2_32), linked directly. The library reports the socket
// error numbers the transport works with, so they pass through unchanged.
#pragma once

#include <memory>
#include <string>

#include "transport/net_stack_sockets.h"

namespace lumora::net {

class TNetStackWindows : public TNetStackSockets {
 public:
  // The first stack of the process starts the socket library (version 2.2); a failed start
  // raises ENetStackInitializationFailed "Winsock Initialization Error.".
  TNetStackWindows();

  TSocket AcceptSocket(TSocket listening, std::string& ip, int& port) override;
  int BindSocket(TSocket socket, int family, const std::string& ip, int port) override;
  int ReleaseSocket(TSocket socket) override;
  // Blocks until connected or failed, like the library's connect, but a shutdown of the socket
  // from another thread ends it (failing with 10004), as it does on other systems.
  int ConnectSocket(TSocket socket, int family, const std::string& ip, int port) override;
  int ListenSocket(TSocket socket, int backlog) override;
  int ReceiveData(TSocket socket, void* buffer, int length, int flags) override;
  int ReceiveDatagram(TSocket socket, void* buffer, int length, int flags, std::string& ip,
                      int& port) override;
  int SendData(TSocket socket, const void* buffer, int length, int flags) override;
  int SendDatagram(TSocket socket, const void* buffer, int length, int flags, const std::string& ip,
                   int port) override;
  int ApplySocketOption(TSocket socket, int level, int option, const void* value,
                        int length) override;
  int QuerySocketOption(TSocket socket, int level, int option, void* value, int& length) override;
  TSocket NewSocket(int family, int type, int protocol) override;
  int ShutdownSocket(TSocket socket, int how) override;
  // The library's select over sets of at most 64 handles; the time-out is split into whole
  // seconds and microseconds.
  int SelectSockets(TNetSocketList* read, TNetSocketList* write, TNetSocketList* error,
                    int timeout) override;
  int ServicePortByName(const std::string& serviceName) override;
  std::unique_ptr<rtl::TStringList> ServiceNamesByPort(int port) override;
};

}  // namespace lumora::net

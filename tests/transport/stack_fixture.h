// The process stack for a test, and raw sockets of it connected to the scripted servers.
#pragma once

#include "gtest/gtest.h"
#include "transport/net_stack.h"

namespace lumora::net {

class NetStackTest : public ::testing::Test {
 protected:
  TNetStackUser user_;
  TNetStack& stack_ = user_.Stack();
};

// Connects a raw socket of the stack to a server on 127.0.0.1.
inline TSocket ConnectRaw(TNetStack& stack, int port) {
  TSocket handle = stack.AllocateSocketHandle(kSocketTypeStream, kProtocolIP);
  stack.RaiseIfSocketError(stack.ConnectSocket(handle, kAddressFamilyIPv4, "127.0.0.1", port));
  return handle;
}

}  // namespace lumora::net

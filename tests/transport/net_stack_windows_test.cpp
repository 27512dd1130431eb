/*
 * Windows test of a full read list: TNetSocketList::kMaxHandles bound loopback datagram sockets
 * fill it and one more Add throws. SelectSockets takes the whole set, emptying it on a zero-limit
 * poll and keeping only the socket that a datagram reached.
 */
#include <vector>

#include "gtest/gtest.h"
#include "stack_fixture.h"
#include "transport/net_exceptions.h"

// The stack over Winsock: the library's select takes sets of up to 64 handles.
namespace lumora::net {
namespace {

TEST_F(NetStackTest, SelectSocketsTakesAFullSetOf64Handles) {
  std::vector<TSocket> sockets;
  auto read = TNetSocketList::CreateSocketList();
  for (int i = 0; i < TNetSocketList::kMaxHandles; ++i) {
    sockets.push_back(stack_.AllocateSocketHandle(kSocketTypeDatagram, kProtocolIP));
    stack_.RaiseIfSocketError(
        stack_.BindSocket(sockets.back(), kAddressFamilyIPv4, "127.0.0.1", 0));
    read->Add(sockets.back());
  }
  EXPECT_THROW(read->Add(sockets.front()), ENetStackSetSizeExceeded);
  EXPECT_EQ(stack_.SelectSockets(read.get(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(read->Count(), 0);

  int family = 0, port = 0;
  std::string ip;
  stack_.LocalAddressOf(sockets.back(), family, ip, port);
  // Only the last socket receives, and the list is refilled because the first select emptied it.
  ASSERT_EQ(stack_.SendDatagram(sockets.front(), "x", 1, 0, "127.0.0.1", port), 1);
  for (TSocket socket : sockets) read->Add(socket);
  EXPECT_EQ(stack_.SelectSockets(read.get(), nullptr, nullptr, 1500), 1);
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->Item(0), sockets.back());
  for (TSocket socket : sockets) stack_.ReleaseSocket(socket);
}

}  // namespace
}  // namespace lumora::net

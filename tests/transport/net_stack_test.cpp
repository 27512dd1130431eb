/*
 * Portable tests of the network stack and its helpers, run on loopback sockets and ScriptServer
 * peers: socket error texts and how RaiseIfSocketError throws them, address, name and service
 * conversions, the bounded socket list, select, datagrams and accepting through TNetSocketHandle.
 * The process stack exists only while some TNetStackUser is in scope, and nested users share it.
 */
#include <string>

#include "gtest/gtest.h"
#include "rtl/convert_error.h"
#include "stack_fixture.h"
#include "support/script_server.h"
#include "transport/net_exceptions.h"
#include "transport/socket_handle.h"

namespace lumora::net {
namespace {

// The comparison is exact, so trailing spaces and missing full stops count, as does a number with
// no message, which keeps only the prefix and CRLF.
TEST_F(NetStackTest, ErrorTextsKeepTheirExactWording) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {10035, "Socket Error # 10035\r\nOperation would block. "},
      {10066, "Socket Error # 10066\r\nDirectory not empty"},
      {11001, "Socket Error # 11001\r\nHost not found."},
      {10070, "Socket Error # 10070\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(stack_.SocketErrorText(c.number), c.text) << c.number;
}

TEST_F(NetStackTest, RaiseIfSocketErrorRaisesUnlessIgnored) {
  // Zero is no error: nothing is raised and the result is false.
  EXPECT_FALSE(stack_.RaiseIfSocketError(0));
  // A socket that never connected cannot be shut down, with the same number on both systems.
  TSocket handle = stack_.AllocateSocketHandle(kSocketTypeStream, kProtocolIP);
  // Listing 10057 as ignored makes the call return true instead of throwing, while LastError still
  // records the number.
  EXPECT_TRUE(stack_.RaiseIfSocketError(stack_.ShutdownSocket(handle, kShutdownBoth), {10057}));
  EXPECT_EQ(stack_.LastError(), 10057);
  try {
    stack_.RaiseIfSocketError(stack_.ShutdownSocket(handle, kShutdownBoth));
    FAIL() << "no exception";
  } catch (const ENetSocketError& error) {
    EXPECT_EQ(error.LastError(), 10057);
    EXPECT_STREQ(error.what(), "Socket Error # 10057\r\nSocket is not connected.");
  }
  stack_.ReleaseSocket(handle);
}

// A dotted quad needs exactly four dot-separated decimal fields of 0 to 255 with nothing around
// them; a leading zero as in 010 passes, while an empty field, a sign, a fifth field or a trailing
// space fails.
TEST_F(NetStackTest, DottedQuadsAreFourDecimalBytes) {
  struct Case {
    const char* text;
    bool dotted;
  } cases[] = {{"192.168.1.1", true}, {"0.0.0.0", true},    {"010.1.1.255", true},
               {"10.0.0.256", false}, {"1.2.3.4.5", false}, {"1.2.3", false},
               {"1..3.4", false},     {"a.b.c.d", false},   {"1.2.3.-4", false},
               {"", false},           {"1.2.3.4 ", false}};
  for (const Case& c : cases) EXPECT_EQ(TNetStack::IsDottedQuad(c.text), c.dotted) << c.text;
}

TEST_F(NetStackTest, ResolveHostNameShortCutsLocalhostAndDottedQuads) {
  EXPECT_EQ(stack_.ResolveHostName("LocalHost"), "127.0.0.1");
  EXPECT_EQ(stack_.ResolveHostName("10.1.2.3"), "10.1.2.3");
}

TEST_F(NetStackTest, UnknownHostRaisesHostNotFound) {
  try {
    // The .invalid top-level domain is reserved and never resolves, so the lookup must fail with
    // 11001.
    stack_.ResolveHostName("no-such-host.invalid");
    FAIL() << "no exception";
  } catch (const ENetSocketError& error) {
    EXPECT_EQ(error.LastError(), 11001);
    EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
  }
}

TEST_F(NetStackTest, AddressTextConversions) {
  EXPECT_EQ(stack_.AddressToText({10, 0, 200, 7}), "10.0.200.7");
  // Each field is read as a number and only its low byte is kept. For example, 300 is 256 + 44 and
  // gives 44, and a field that is not a number throws EConvertError.
  EXPECT_EQ(stack_.TextToAddress("192.168.1.20"), (TNetIPv4Address{192, 168, 1, 20}));
  // Values above 255 keep their low byte.
  EXPECT_EQ(stack_.TextToAddress("300.1.2.3"), (TNetIPv4Address{44, 1, 2, 3}));
  EXPECT_THROW(stack_.TextToAddress("1.x.2.3"), rtl::EConvertError);
}

TEST_F(NetStackTest, ServicePorts) {
  // A service name is looked up, while a string of digits gives its own value; an unknown name
  // throws ENetInvalidServiceName quoting the name.
  EXPECT_EQ(stack_.ServicePortByName("http"), 80);
  EXPECT_EQ(stack_.ServicePortByName("8080"), 8080);
  try {
    stack_.ServicePortByName("nonsense-service");
    FAIL() << "no exception";
  } catch (const ENetInvalidServiceName& error) {
    EXPECT_STREQ(error.what(), "nonsense-service is not a valid service.");
  }
  auto names = stack_.ServiceNamesByPort(80);
  ASSERT_GE(names->Count(), 1);
  EXPECT_EQ((*names)[0], "http");
}

// At 64 handles a further Add throws, and Item throws the same error for index 64 or -1 instead of
// reading outside the list.
TEST(SocketListTest, HoldsAtMost64HandlesAndRemovesByMovingTheLast) {
  auto list = TNetSocketList::CreateSocketList();
  for (int i = 0; i < 64; ++i) list->Add(100 + i);
  EXPECT_THROW(list->Add(999), ENetStackSetSizeExceeded);
  EXPECT_THROW(list->Item(64), ENetStackSetSizeExceeded);
  // Removal moves the last handle into the freed slot, so 101 at index 1 gives way to 163, the
  // 64th handle added (100 + 63).
  list->Remove(101);
  EXPECT_EQ(list->Count(), 63);
  EXPECT_EQ(list->Item(1), 163);  // the last one took the removed one's place
  list->Remove(5);                // absent: ignored
  EXPECT_EQ(list->Count(), 63);
  try {
    list->Item(-1);
    FAIL() << "no exception";
  } catch (const ENetStackSetSizeExceeded& error) {
    EXPECT_STREQ(error.what(), "Set Size Exceeded.");
  }
}

TEST_F(NetStackTest, SelectSocketsOnAClosedHandleFails) {
  // The handle is released before the select, which therefore returns -1 and records
  // kErrorNotSocket.
  TSocket handle = stack_.AllocateSocketHandle(kSocketTypeStream, kProtocolIP);
  stack_.ReleaseSocket(handle);
  auto read = TNetSocketList::CreateSocketList();
  read->Add(handle);
  EXPECT_EQ(stack_.SelectSockets(read.get(), nullptr, nullptr, 10), -1);
  EXPECT_EQ(stack_.LastSocketError(), kErrorNotSocket);
}

TEST_F(NetStackTest, PeerAndLocalAddressesAreDottedTextAndHostOrderPorts) {
  test::ScriptServer server({test::Script().ReadUntilClose()});
  TSocket handle = ConnectRaw(stack_, server.Port());
  int family = 0;
  std::string ip;
  int port = 0;
  // The three out parameters receive the address family, the dotted address text and a host-order
  // port, which must equal the server's port.
  stack_.PeerAddressOf(handle, family, ip, port);
  EXPECT_EQ(family, kAddressFamilyIPv4);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, server.Port());
  stack_.LocalAddressOf(handle, family, ip, port);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_NE(port, 0);
  stack_.ReleaseSocket(handle);
  // A socket that never connected has no peer. (A released descriptor is no test: another
  // thread may already have been given the same number.)
  TSocket unconnected = stack_.AllocateSocketHandle(kSocketTypeStream, kProtocolIP);
  EXPECT_THROW(stack_.PeerAddressOf(unconnected, family, ip, port), ENetSocketError);
  stack_.ReleaseSocket(unconnected);
}

TEST_F(NetStackTest, LocalNamesAndAddresses) {
  const std::string hostName = stack_.LocalHostName();
  ASSERT_FALSE(hostName.empty());
  rtl::TStringList* addresses = nullptr;
  try {
    // LocalAddressList resolves the machine's own name; where that fails, the test is skipped
    // rather than failed.
    addresses = &stack_.LocalAddressList();
  } catch (const ENetSocketError& error) {
    GTEST_SKIP() << "the host name " << hostName << " does not resolve here: " << error.what();
  }
  ASSERT_GE(addresses->Count(), 1);
  for (const std::string& address : *addresses) EXPECT_TRUE(TNetStack::IsDottedQuad(address));
  EXPECT_EQ(stack_.FirstLocalAddress(), (*addresses)[0]);
  EXPECT_FALSE(stack_.HostNameByAddress("127.0.0.1").empty());
}

TEST_F(NetStackTest, DatagramsCarryTheSendersAddress) {
  TSocket receiver = stack_.AllocateSocketHandle(kSocketTypeDatagram, kProtocolIP);
  TSocket sender = stack_.AllocateSocketHandle(kSocketTypeDatagram, kProtocolIP);
  // Port 0 lets the system choose free ports for both ends, and LocalAddressOf then reads them
  // back.
  stack_.RaiseIfSocketError(stack_.BindSocket(receiver, kAddressFamilyIPv4, "127.0.0.1", 0));
  stack_.RaiseIfSocketError(stack_.BindSocket(sender, kAddressFamilyIPv4, "127.0.0.1", 0));
  int family = 0, receiverPort = 0, senderPort = 0;
  std::string ip;
  stack_.LocalAddressOf(receiver, family, ip, receiverPort);
  stack_.LocalAddressOf(sender, family, ip, senderPort);

  EXPECT_EQ(stack_.SendDatagram(sender, "ping", 4, 0, "127.0.0.1", receiverPort), 4);
  char buffer[16];
  std::string from;
  int fromPort = 0;
  // ReceiveDatagram fills in the sender's address and port, which must match the sender's bound
  // port.
  EXPECT_EQ(stack_.ReceiveDatagram(receiver, buffer, sizeof buffer, 0, from, fromPort), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from, "127.0.0.1");
  EXPECT_EQ(fromPort, senderPort);
  stack_.ReleaseSocket(sender);
  stack_.ReleaseSocket(receiver);
}

TEST(AcceptTest, AcceptsAConnectionAndNotAClosedListener) {
  TNetSocketHandle listener;
  listener.CreateSocket();
  listener.IP = "127.0.0.1";
  listener.BindLocal();
  TNetStack& stack = *ProcessStack();
  stack.RaiseIfSocketError(stack.ListenSocket(listener.Handle(), 1));

  TNetSocketHandle client;
  client.CreateSocket();
  client.AssignPeer("127.0.0.1", listener.Port);
  stack.RaiseIfSocketError(client.ConnectPeer());

  TNetSocketHandle accepted;
  // The accepted socket shares the listener's local port and sees the client's local port as its
  // peer.
  ASSERT_TRUE(accepted.AcceptFrom(listener.Handle()));
  EXPECT_EQ(accepted.Port, listener.Port);
  EXPECT_EQ(accepted.PeerPort, client.Port);
  EXPECT_EQ(accepted.PeerIP, "127.0.0.1");

  TSocket closed = listener.Handle();
  // Once the listener is shut and released, AcceptFrom on its old handle reports false rather than
  // throwing.
  listener.ShutAndRelease();
  TNetSocketHandle none;
  EXPECT_FALSE(none.AcceptFrom(closed));
}

TEST(ProcessStackTest, LivesWhileAUserExists) {
  // No TNetStackUser exists yet, so there is no stack; the inner user shares the outer one's
  // stack, and the stack is gone again after the last user leaves scope.
  EXPECT_EQ(ProcessStack(), nullptr);
  {
    TNetStackUser first;
    TNetStack* stack = ProcessStack();
    ASSERT_NE(stack, nullptr);
    {
      TNetStackUser second;
      EXPECT_EQ(ProcessStack(), stack);
    }
    EXPECT_EQ(ProcessStack(), stack);
  }
  EXPECT_EQ(ProcessStack(), nullptr);
}

}  // namespace
}  // namespace lumora::net

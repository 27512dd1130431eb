#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/script_server.h"
#include "transport/net_exceptions.h"
#include "transport/net_stack.h"
#include "transport/socks_info.h"
#include "transport/tcp_client.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

TNetIOHandlerSocket& SocketHandler(TNetTCPClient& client) {
  return dynamic_cast<TNetIOHandlerSocket&>(*client.IOHandler());
}

// A listener on 127.0.0.1 that holds a port busy.
struct BusyPort {
  BusyPort() : server({}) {}
  ScriptServer server;
  int Port() const { return server.Port(); }
};

TEST(ClientConnectTest, ReportsStatusAndBindsBothEnds) {
  ScriptServer server({Script().ReadUntilClose()});
  TNetTCPClient client;
  std::vector<std::string> status;
  client.OnStatus = [&](TNetComponent*, TNetStatus, const std::string& text) {
    status.push_back(text);
  };
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.OpenConnection();
  ASSERT_TRUE(client.IsConnected());
  TNetSocketHandle& binding = *SocketHandler(client).Binding();
  EXPECT_EQ(binding.PeerIP, "127.0.0.1");
  EXPECT_EQ(binding.PeerPort, server.Port());
  EXPECT_NE(binding.Port, 0);
  EXPECT_EQ(status, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected."}));
  EXPECT_THROW(client.OpenConnection(), ENetAlreadyConnected);
  client.CloseConnection();
  EXPECT_EQ(client.IOHandler(), nullptr);  // the client's own handler is freed on close
}

// The client's own handler is freed by the client alone (a double free shows under the
// sanitizers); a borrowed one is forgotten when its holder frees it.
TEST(ClientConnectTest, OwnedHandlerGoesWithTheClientAndABorrowedOneIsForgotten) {
  ScriptServer server({Script().ReadUntilClose(), Script().ReadUntilClose()});
  auto client = std::make_unique<TNetTCPClient>();
  client->SetHost("127.0.0.1");
  client->SetPort(server.Port());
  client->OpenConnection();
  {
    TNetIOHandlerSocket borrowed;
    client->SetIOHandler(&borrowed);  // the owned handler goes here
    EXPECT_EQ(client->IOHandler(), &borrowed);
  }
  EXPECT_EQ(client->IOHandler(), nullptr);
  client->OpenConnection();  // with a handler of its own again
  ASSERT_TRUE(client->IsConnected());
  client.reset();
}

TEST(ClientConnectTest, HostNamesAreResolvedWithAStatus) {
  ScriptServer server({Script().ReadUntilClose()});
  TNetTCPClient client;
  std::vector<std::string> status;
  client.OnStatus = [&](TNetComponent*, TNetStatus, const std::string& text) {
    status.push_back(text);
  };
  client.SetHost("LOCALHOST");
  client.SetPort(server.Port());
  client.OpenConnection();
  EXPECT_EQ(status, (std::vector<std::string>{"Resolving hostname LOCALHOST.",
                                              "Connecting to 127.0.0.1.", "Connected."}));
}

TEST(ClientConnectTest, RefusedConnectRaisesTheSocketErrorOrTheThreadsMessage) {
  const std::string refused = "Socket Error # 10061\r\nConnection refused.";
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(test::UnusedLoopbackPort());
  try {
    client.OpenConnection(0);  // in the calling thread
    FAIL() << "no exception";
  } catch (const ENetSocketError& error) {
    EXPECT_EQ(error.LastError(), kErrorConnectionRefused);
    EXPECT_EQ(error.what(), refused);
  }
  EXPECT_FALSE(client.IsConnected());
  try {
    client.OpenConnection(5000);  // in the connect thread
    FAIL() << "no exception";
  } catch (const ENetConnectException& error) {
    EXPECT_EQ(error.what(), refused);
    EXPECT_EQ(error.LastError(), kErrorConnectionRefused);
  }
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientConnectTest, TimedConnectSucceedsWithinItsLimit) {
  ScriptServer server({Script().Send("hi\n").ReadUntilClose()});
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.OpenConnection(2000);
  EXPECT_EQ(client.ReadLine(), "hi");
}

TEST(ClientConnectTest, TimedConnectToASilentPortTimesOut) {
  test::UnansweringListener silent;
  ASSERT_TRUE(silent.Ready()) << "could not fill the accept queue";
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(silent.Port());
  auto started = std::chrono::steady_clock::now();
  try {
    client.OpenConnection(300);
    FAIL() << "no exception";
  } catch (const ENetConnectTimeout& error) {
    EXPECT_STREQ(error.what(), "Connect timed out.");
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  RecordProperty("elapsed_ms", int(elapsed.count()));
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientConnectTest, NoDelayIsSetWhenNagleIsOff) {
  ScriptServer server({Script().ReadUntilClose(), Script().ReadUntilClose()});
  for (bool nagle : {true, false}) {
    TNetTCPClient client;
    auto handler = std::make_unique<TNetIOHandlerSocket>();
    handler->UseNagle = nagle;
    client.SetIOHandler(handler.get());
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.OpenConnection();
    // Zeroed: Winsock reports this option in a single byte.
    int32_t noDelay = 0;
    int length = sizeof noDelay;
    ASSERT_EQ(client.Stack().QuerySocketOption(handler->Binding()->Handle(), kProtocolTCP,
                                               kOptionTCPNoDelay, &noDelay, length),
              0);
    EXPECT_EQ(noDelay != 0, !nagle);
    client.CloseConnection();
    EXPECT_EQ(client.IOHandler(), handler.get());  // a borrowed handler stays
  }
}

TEST(BindTest, PortRangesAndBusyPorts) {
  BusyPort busy;
  const int p = busy.Port();
  // A wide range below the busy port: other tests may hold some of its ports, never all.
  const int low = std::max(1024, p - 1000);
  struct Case {
    int port, min, max;
    std::string error;  // empty: binds to a port of the range other than the busy one
  } cases[] = {
      {0, low, p, ""},
      {0, 6000, 5000, "Invalid Port Range (6000 - 5000)"},
      {0, p, p,
       "Can not bind in port range (" + std::to_string(p) + " - " + std::to_string(p) + ")"},
      {p, 0, 0, "Could not bind socket. Address and port are already in use."},
  };
  for (const Case& c : cases) {
    TNetSocketHandle handle;
    handle.CreateSocket();
    handle.IP = "127.0.0.1";
    handle.Port = c.port;
    handle.ClientPortMin = c.min;
    handle.ClientPortMax = c.max;
    try {
      handle.BindLocal();
      EXPECT_EQ(c.error, "") << "bound port " << handle.Port;
      EXPECT_GE(handle.Port, c.min);
      EXPECT_LT(handle.Port, p);
    } catch (const ENetSocketHandleError& error) {
      EXPECT_EQ(error.what(), c.error);
    }
    handle.ShutAndRelease();
  }
}

TEST(IOHandlerTest, ClosedHandlerRaisesOnEveryUse) {
  ScriptServer server({Script().ReadUntilClose()});
  TNetIOHandlerSocket handler;
  handler.PrepareTransport();
  handler.OpenClient("127.0.0.1", server.Port(), "", 0, 0, 0, 0);
  ASSERT_TRUE(handler.IsOpen());
  handler.CloseTransport();
  EXPECT_FALSE(handler.IsOpen());
  char byte = 0;
  for (int direction = 0; direction < 2; ++direction) {
    try {
      direction == 0 ? handler.ReceiveBytes(&byte, 1) : handler.SendBytes(&byte, 1);
      FAIL() << "no exception";
    } catch (const ENetClosedSocket& error) {
      EXPECT_STREQ(error.what(), "Disconnected.");
    }
  }
  try {
    handler.WaitReadable(10);
    FAIL() << "no exception";
  } catch (const ENetConnClosedGracefully& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
}

TEST(SocksInfoTest, OwnedSettingsAreSharedAndOwnerlessOnesCopied) {
  TNetIOHandlerSocket handler;
  TNetComponent owner;
  {
    TNetSocksInfo shared;
    shared.SetOwner(&owner);
    shared.Host = "proxy.test";
    handler.SetSocksInfo(&shared);
    EXPECT_EQ(handler.SocksInfo(), &shared);
    EXPECT_EQ(shared.IOHandler(), &handler);
  }
  // The shared object is gone: the handler forgot it and makes its own again.
  EXPECT_EQ(handler.SocksInfo()->Host, "");
  TNetSocksInfo loose;
  loose.Port = 1234;
  handler.SetSocksInfo(&loose);
  EXPECT_NE(handler.SocksInfo(), &loose);
  EXPECT_EQ(handler.SocksInfo()->Port, 1234);
}

class CountingAntiFreeze : public TNetAntiFreezeBase {
 public:
  void IdleProcess() override { ++calls; }
  int calls = 0;
};

TEST(AntiFreezeTest, ConnectsInTheHelperThreadAndHandsOverWhileWaiting) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 50;
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(test::UnusedLoopbackPort());
  // With the anti-freeze in use even a connect without a time-out runs in the helper thread.
  EXPECT_THROW(client.OpenConnection(0), ENetConnectException);
  EXPECT_GT(antiFreeze.calls, 0);
  antiFreeze.Active = false;
  EXPECT_THROW(client.OpenConnection(0), ENetSocketError);
  antiFreeze.Active = true;

  ScriptServer server({Script().Pause(300).Send("late\n").ReadUntilClose()});
  client.SetPort(server.Port());
  client.OpenConnection(0);
  client.ReadTimeout = 5000;
  const int callsBeforeRead = antiFreeze.calls;
  EXPECT_EQ(client.ReadLine(), "late");
  EXPECT_GT(antiFreeze.calls, callsBeforeRead);  // the wait was cut into slices
}

// A processing step that raises ends a connect stuck on a port that drops connects at once; the
// connect is not left for the system to give up on minutes later.
TEST(AntiFreezeTest, ARaisingStepEndsAHangingConnect) {
  struct GivingUp : TNetAntiFreezeBase {
    void IdleProcess() override { throw std::runtime_error("given up"); }
  } antiFreeze;
  antiFreeze.IdleTimeOut = 20;
  test::UnansweringListener silent;
  ASSERT_TRUE(silent.Ready()) << "could not fill the accept queue";
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(silent.Port());
  auto attempt = std::async(std::launch::async, [&] {
    TNetAntiFreezeBase::SetMainThread();
    try {
      client.OpenConnection(0);
      return std::string("connected");
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  });
  // Far longer than the step, far shorter than the system's own connect limit.
  ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the connect went on after the step raised";
  EXPECT_EQ(attempt.get(), "given up");
  EXPECT_FALSE(client.IsConnected());
  TNetAntiFreezeBase::SetMainThread();
}

}  // namespace
}  // namespace lumora::net

// The encrypting handler on Windows without the SSL libraries (none lie beside the test): it
// runs over the system's TLS, refuses what that cannot do before anything goes out, and its
// handshake waits end by the connection's limits. Certificates and real peers are tested in
// tests/http/system_tls_test.py.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/script_server.h"
#include "transport/ssl_io_handler.h"
#include "transport/tcp_client.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

TEST(SystemTLSTest, WhatTheSystemsTLSCannotDoIsRefusedBeforeAnythingGoesOut) {
  struct Case {
    const char* name;
    std::function<void(TNetSSLIOHandlerSocket&)> configure;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"authorities that do not load",
       [](TNetSSLIOHandlerSocket& handler) {
         handler.SSLOptions().RootCertFile = "Z:\\nonexistent\\authorities.pem";
       },
       "Could not load root certificate."},
      {"a client certificate",
       [](TNetSSLIOHandlerSocket& handler) { handler.SSLOptions().CertFile = "client.pem"; },
       "Could not load certificate.\r\nClient certificates are not supported by the system's "
       "TLS."},
      {"a verify-peer event",
       [](TNetSSLIOHandlerSocket& handler) {
         handler.SSLOptions().VerifyMode = {sslvrfPeer};
         handler.OnVerifyPeer = [](TNetX509*) { return true; };
       },
       "Error connecting with SSL.\r\nA verify-peer event is not supported with the system's "
       "TLS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server({Script().ReadUntilClose()});
    TNetSSLIOHandlerSocket handler;
    c.configure(handler);
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.ReadTimeout = 5000;
    try {
      client.OpenConnection();
      ADD_FAILURE() << "connected";
    } catch (const ENetOpenSSLError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Received(), "");
  }
}

// A peer that takes the connection and never answers the hello: the read time-out ends the
// wait, and without one only the deadline does.
TEST(SystemTLSTest, AHandshakeThatIsNeverAnsweredEndsByTheLimits) {
  struct Case {
    const char* name;
    int read_timeout;
    bool deadline;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"read time-out", 300, false, "Read Timeout"},
      {"deadline", 0, true, "Transfer time limit reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server({Script().ReadUntilClose()});
    TNetSSLIOHandlerSocket handler;
    handler.RetryTimeout = c.read_timeout;
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    if (c.deadline) {
      client.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    }
    try {
      client.OpenConnection();
      ADD_FAILURE() << "connected";
    } catch (const ENetReadTimeout& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_FALSE(handler.IsOpen());
    EXPECT_TRUE(server.WaitDone());
    EXPECT_NE(server.Received().find("\x16\x03"), std::string::npos);  // the hello went out
  }
}

}  // namespace
}  // namespace lumora::net

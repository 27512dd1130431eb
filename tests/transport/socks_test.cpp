/*
 * Tests of SOCKS 4, 4A and 5 negotiation in the TCP client, each with a ScriptServer standing in
 * for the proxy that reads set byte counts and sends fixed replies. They check the exact bytes
 * sent, that the tunnel then carries a ping line and its answer, and which error and message each
 * refusal, short reply, stall or oversized field raises. SocksClient puts the proxy settings into
 * the handler's SocksInfo before OpenConnection, which runs the negotiation.
 */
#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/script_server.h"
#include "transport/net_exceptions.h"
#include "transport/socks_info.h"
#include "transport/tcp_client.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

using namespace std::string_literals;

// A client that reaches destination:port through the SOCKS proxy at 127.0.0.1:proxyPort.
struct SocksClient {
  // The destination port goes into each request as the two bytes \x1F and \x90, high byte first,
  // which is where these appear in the expected bytes.
  SocksClient(TSocksVersion version, int proxyPort, const std::string& destination = "127.0.0.1",
              int port = 0x1F90) {
    client.SetIOHandler(&io_handler);
    TNetSocksInfo& socks = *handler->SocksInfo();
    socks.Version = version;
    socks.Host = "127.0.0.1";
    socks.Port = proxyPort;
    client.SetHost(destination);
    client.SetPort(port);
    client.ReadTimeout = 5000;
  }
  TNetIOHandlerSocket io_handler;
  // handler only points at io_handler, so SocksInfo changes made through it reach the handler the
  // client uses.
  TNetIOHandlerSocket* handler = &io_handler;
  TNetTCPClient client;
};

// This is the success reply that lets the version 5 cases through to the tunnel.
const std::string kV5Success = "\x05\x00\x00\x01\x7F\x00\x00\x01\x1F\x90"s;

// After the tunnel the connection carries the application's bytes both ways.
Script Tunnelled(Script script) {
  // This is appended after a negotiation script: the proxy then waits for the client's ping line,
  // answers pong and reads until the client closes.
  return script.ReadUntil("ping\r\n").Send("pong\n").ReadUntilClose();
}

void ExpectTunnelWorks(TNetTCPClient& client) {
  // WriteLine sends the line with CR LF, as the Received checks show, and ReadLine returns the
  // answer without its line end.
  client.WriteLine("ping");
  EXPECT_EQ(client.ReadLine(), "pong");
}

TEST(SocksTest, RequestsGoOutByteForByte) {
  struct Case {
    const char* name;
    TSocksVersion version;
    TSocksAuthentication authentication;
    std::string user;
    std::string destination;
    Script script;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"4 without a user id", svSocks4, saNoAuthentication, "", "127.0.0.1",
       Tunnelled(Script().ReadBytes(9).Send("\x00\x5A\x00\x00\x00\x00\x00\x00"s)),
       "\x04\x01\x1F\x90\x7F\x00\x00\x01\x00"s},
      {"4A sends the name for the proxy to resolve", svSocks4A, saNoAuthentication, "u",
       "far.example", Tunnelled(Script().ReadBytes(22).Send("\x00\x5A\x00\x00\x00\x00\x00\x00"s)),
       "\x04\x01\x1F\x90\x00\x00\x00\x01u\x00"
       "far.example\x00"s},
      {"5 without authentication, a name as given", svSocks5, saNoAuthentication, "", "far.example",
       Tunnelled(Script().ReadBytes(3).Send("\x05\x00"s).ReadBytes(18).Send(kV5Success)),
       "\x05\x01\x00"
       "\x05\x01\x00\x03\x0B"
       "far.example\x1F\x90"s},
      {"5 with user and password", svSocks5, saUsernamePassword, "user", "10.1.2.3",
       Tunnelled(Script()
                     .ReadBytes(3)
                     .Send("\x05\x02"s)
                     .ReadBytes(11)
                     .Send("\x01\x00"s)
                     .ReadBytes(15)
                     .Send(kV5Success)),
       "\x05\x01\x02"
       "\x01\x04user\x04pass"
       "\x05\x01\x00\x03\x08"
       "10.1.2.3\x1F\x90"s},
      // Behind their lengths, user name and password may hold any byte.
      {"5 with control characters in the user name", svSocks5, saUsernamePassword, "u\x01\n",
       "10.1.2.3",
       Tunnelled(Script()
                     .ReadBytes(3)
                     .Send("\x05\x02"s)
                     .ReadBytes(10)
                     .Send("\x01\x00"s)
                     .ReadBytes(15)
                     .Send(kV5Success)),
       "\x05\x01\x02"
       "\x01\x03u\x01\n\x04pass"
       "\x05\x01\x00\x03\x08"
       "10.1.2.3\x1F\x90"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh proxy and client. The password is always pass, so it is on the wire
    // only where user and password authentication was chosen.
    ScriptServer proxy({c.script});
    SocksClient socks(c.version, proxy.Port(), c.destination);
    socks.handler->SocksInfo()->Authentication = c.authentication;
    socks.handler->SocksInfo()->Username = c.user;
    socks.handler->SocksInfo()->Password = "pass";
    socks.client.OpenConnection();
    ExpectTunnelWorks(socks.client);
    socks.client.CloseConnection();
    // Received is everything the proxy read, so the request bytes must be followed directly by the
    // ping line.
    EXPECT_EQ(proxy.Received(), c.expected + "ping\r\n");
    EXPECT_EQ(proxy.Problems(), "");
  }
}

TEST(SocksTest, RepliesSplitAcrossReadsStillOpenTheTunnel) {
  // Every reply arrives a byte at a time, including a bound address given as a name.
  ScriptServer proxy({Tunnelled(Script()
                                    .ReadBytes(3)
                                    .Trickle("\x05\x00"s)
                                    .ReadBytes(16)
                                    .Trickle("\x05\x00\x00\x03\x05proxy\x04\x38"s))});
  SocksClient socks(svSocks5, proxy.Port(), "127.0.0.1");
  socks.client.OpenConnection();
  ExpectTunnelWorks(socks.client);
}

// Each reply has the expected length but a refusing status or a wrong version, and the message
// follows from that byte, with unknown values getting the generic text.
TEST(SocksTest, RefusalsRaiseTheirOwnErrors) {
  struct Case {
    TSocksVersion version;
    std::string reply;
    std::string message;
  };
  const std::string v4 = "\x00"s;
  const std::string v4Tail = "\x00\x00\x00\x00\x00\x00"s;
  const std::vector<Case> cases = {
      {svSocks4, v4 + "\x5B" + v4Tail, "Request rejected or failed."},
      {svSocks4, v4 + "\x5C" + v4Tail, "Request rejected because SOCKS server cannot connect."},
      {svSocks4, v4 + "\x5D" + v4Tail,
       "Request rejected because the client program and identd report different user-ids."},
      {svSocks4, v4 + "\x01" + v4Tail, "Unknown socks error."},
      {svSocks5, "\x05\x01\x00\x01\x00"s, "General SOCKS server failure."},
      {svSocks5, "\x05\x02\x00\x01\x00"s, "Connection not allowed by ruleset."},
      {svSocks5, "\x05\x03\x00\x01\x00"s, "Network unreachable."},
      {svSocks5, "\x05\x04\x00\x01\x00"s, "Host unreachable."},
      {svSocks5, "\x05\x05\x00\x01\x00"s, "Connection refused."},
      {svSocks5, "\x05\x06\x00\x01\x00"s, "TTL expired."},
      {svSocks5, "\x05\x07\x00\x01\x00"s, "Command not supported."},
      {svSocks5, "\x05\x08\x00\x01\x00"s, "Address type not supported."},
      {svSocks5, "\x05\x09\x00\x01\x00"s, "Unknown socks error."},
      // A reply of another version answers nothing that was asked, even when it says yes.
      {svSocks4, "\x04\x5A" + v4Tail, "Socks server replied with version 4 instead of 0."},
      {svSocks5, "\x04\x00\x00\x01\x00"s, "Socks server replied with version 4 instead of 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Version 5 first accepts the greeting so that the bad reply answers the 16-byte connect
    // request; version 4 has one exchange of 9 request bytes.
    Script script = c.version == svSocks5 ? Script().ReadBytes(3).Send("\x05\x00"s).ReadBytes(16)
                                          : Script().ReadBytes(9);
    ScriptServer proxy({script.Send(c.reply).ReadUntilClose()});
    SocksClient socks(c.version, proxy.Port());
    try {
      socks.client.OpenConnection();
      ADD_FAILURE() << "the tunnel opened";
    } catch (const ENetSocksError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // A refused negotiation must leave the client unconnected.
    EXPECT_FALSE(socks.client.IsConnected());
  }
  // The exception classes tell the refusals apart too.
  ScriptServer proxy(
      {Script().ReadBytes(3).Send("\x05\x00"s).ReadBytes(16).Send("\x05\x05\x00\x01\x00"s)});
  SocksClient socks(svSocks5, proxy.Port());
  // The same refusal also comes as ENetSocksServerConnectionRefusedError, so callers can catch it
  // by type.
  EXPECT_THROW(socks.client.OpenConnection(), ENetSocksServerConnectionRefusedError);
}

TEST(SocksTest, AuthenticationFailuresAndSilentServers) {
  struct Case {
    const char* name;
    TSocksAuthentication authentication;
    Script script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no acceptable method", saNoAuthentication, Script().ReadBytes(3).Send("\x05\xFF"s),
       "Invalid socks authentication method."},
      {"another method than offered", saUsernamePassword, Script().ReadBytes(3).Send("\x05\x00"s),
       "Invalid socks authentication method."},
      {"a method chosen by another version", saNoAuthentication,
       Script().ReadBytes(3).Send("\x04\x00"s),
       "Socks server replied with version 4 instead of 5."},
      {"a password accepted by another version", saUsernamePassword,
       Script().ReadBytes(3).Send("\x05\x02"s).ReadBytes(9).Send("\x05\x00"s),
       "Socks server replied with version 5 instead of 1."},
      {"password refused", saUsernamePassword,
       Script().ReadBytes(3).Send("\x05\x02"s).ReadBytes(9).Send("\x01\x01"s),
       "Authentication error to socks server."},
      {"closed before the greeting's reply", saNoAuthentication, Script().ReadBytes(3).Close(),
       "Socks server did not respond."},
      {"closed in the middle of the connect reply", saNoAuthentication,
       Script().ReadBytes(3).Send("\x05\x00"s).ReadBytes(16).Send("\x05\x00\x00"s).Close(),
       "Socks server did not respond."},
      {"bound address cut short", saNoAuthentication,
       Script()
           .ReadBytes(3)
           .Send("\x05\x00"s)
           .ReadBytes(16)
           .Send("\x05\x00\x00\x01\x7F\x00"s)
           .Close(),
       "Socks server did not respond."},
  };
  // Every case ends in ENetSocksError: a wrong version or an unoffered method in a reply, a
  // refused password, or a close before a reply is complete. A close even in the middle of the
  // bound address reads as no response.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = c.script;
    ScriptServer proxy({script.ReadUntilClose()});
    SocksClient socks(svSocks5, proxy.Port());
    socks.handler->SocksInfo()->Authentication = c.authentication;
    socks.handler->SocksInfo()->Username = "u";
    socks.handler->SocksInfo()->Password = "secret";
    try {
      socks.client.OpenConnection();
      ADD_FAILURE() << "the tunnel opened";
    } catch (const ENetSocksError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(SocksTest, SilentProxyEndsInATimeOut) {
  // The proxy reads the greeting and never answers, so only the 300 given to OpenConnection ends
  // the wait, with ENetSocksServerRespondError.
  ScriptServer proxy({Script().ReadBytes(3).ReadUntilClose()});
  SocksClient socks(svSocks5, proxy.Port());
  EXPECT_THROW(socks.client.OpenConnection(300), ENetSocksServerRespondError);
}

// Version 4 has no message of its own for a reply that cannot be read: the read's own error
// tells what happened.
TEST(SocksTest, AVersion4ReplyCutShortPassesOnTheReadError) {
  // Only 2 of the 8 reply bytes arrive before the close, so the failing read's own
  // ENetConnClosedGracefully reaches the caller.
  ScriptServer proxy({Script().ReadBytes(9).Send("\x00\x5A"s).Close()});
  SocksClient socks(svSocks4, proxy.Port());
  try {
    socks.client.OpenConnection();
    ADD_FAILURE() << "the tunnel opened";
  } catch (const ENetConnClosedGracefully& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
}

// A proxy that answers a byte at a time, each within the read time-out, is still held to the
// transfer's time limit.
TEST(SocksTest, TheDeadlineEndsATrickledNegotiation) {
  // 255 name bytes plus the 7 around them make 262 bytes, which at one every 20 ms take over 5 s,
  // and the version 4 reply of 8 bytes at 200 ms takes 1.6 s. Both run far past the 300 ms
  // deadline while each single gap stays short.
  const std::string v5Slow = "\x05\x00\x00\x03\xFF"s + std::string(255, 'n') + "\x1F\x90"s;
  struct Case {
    const char* name;
    TSocksVersion version;
    Script script;
  };
  const std::vector<Case> cases = {
      {"4", svSocks4, Script().ReadBytes(9).Trickle("\x00\x5A\x00\x00\x00\x00\x00\x00"s, 200)},
      {"5", svSocks5, Script().ReadBytes(3).Send("\x05\x00"s).ReadBytes(16).Trickle(v5Slow, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer proxy({c.script});
    SocksClient socks(c.version, proxy.Port());
    // Deadline is a point in time for the whole transfer, so it ends the negotiation even though
    // no single read waits long.
    socks.client.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    try {
      socks.client.OpenConnection();
      ADD_FAILURE() << "the tunnel opened";
    } catch (const ENetReadTimeout& error) {
      EXPECT_STREQ(error.what(), "Transfer time limit reached");
    }
  }
}

// All these checks run before anything is written, so the proxy, which only reads until close,
// must receive nothing.
TEST(SocksTest, FieldsThatDoNotFitAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    TSocksVersion version;
    std::string user;
    std::string password;
    std::string destination;
    std::string message;
  };
  // 256 bytes is one more than a one-byte length field can state.
  const std::string longText(256, 'x');
  const std::vector<Case> cases = {
      {"4 user id", svSocks4, longText, "", "127.0.0.1",
       "The socks user name is longer than 255 bytes."},
      {"4A host", svSocks4A, "", "", longText, "The socks host name is longer than 255 bytes."},
      {"5 user", svSocks5, longText, "p", "h", "The socks user name is longer than 255 bytes."},
      {"5 password", svSocks5, "u", longText, "h", "The socks password is longer than 255 bytes."},
      {"5 host", svSocks5, "u", "p", longText, "The socks host name is longer than 255 bytes."},
      {"4 user id ending early", svSocks4, "a\0b"s, "", "127.0.0.1",
       "The socks user name contains a NUL character."},
      {"4A host ending early", svSocks4A, "", "", "a\0b"s,
       "The socks host name contains a control character."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer proxy({Script().ReadUntilClose()});
    SocksClient socks(c.version, proxy.Port(), c.destination);
    TNetSocksInfo& info = *socks.handler->SocksInfo();
    info.Authentication = saUsernamePassword;
    info.Username = c.user;
    info.Password = c.password;
    try {
      socks.client.OpenConnection();
      ADD_FAILURE() << "the tunnel opened";
    } catch (const ENetSocksError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Received is read only after WaitDone, so it holds everything the proxy got before the client
    // closed.
    EXPECT_TRUE(proxy.WaitDone());
    EXPECT_EQ(proxy.Received(), "");
  }
}

TEST(SocksTest, WithoutAVersionTheConnectionGoesStraightToTheDestination) {
  ScriptServer server({Tunnelled(Script())});
  // With svNoSocks the proxy settings are not used: the client connects straight to server.Port,
  // so the server sees the ping line with no SOCKS bytes before it.
  SocksClient direct(svNoSocks, test::UnusedLoopbackPort(), "127.0.0.1", server.Port());
  direct.client.OpenConnection();
  ExpectTunnelWorks(direct.client);
  direct.client.CloseConnection();
  EXPECT_EQ(server.Received(), "ping\r\n");
}

}  // namespace
}  // namespace lumora::net

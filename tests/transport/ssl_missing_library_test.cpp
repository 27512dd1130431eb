// Runs in a process of its own: the libraries are looked for under names that do not exist.
#include <string>

#include "gtest/gtest.h"
#include "support/script_server.h"
#include "transport/crypto.h"
#include "transport/ssl_io_handler.h"
#include "transport/tcp_client.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

// Fixture that points the library search at names that cannot be found, so every test in it sees
// the SSL and crypto libraries as absent.
class MissingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtest runs this before each test body, so the names are in place before any handler or hash
    // object is made.
    SSLLibraryFiles = {{"liblumora-test-missing-crypto.so", "liblumora-test-missing-ssl.so"}};
  }
};

TEST_F(MissingLibraryTest, BypassedConnectionsWorkAndEncryptionFailsClearly) {
  // The server waits for the plain line, answers in clear and then waits for the close, so the
  // exchange shows the bypassed handler working unencrypted.
  ScriptServer server({Script().ReadUntil("hello\r\n").Send("plain\n").ReadUntilClose()});
  TNetSSLIOHandlerSocket handler;
  handler.SetBypassEncryption(true);
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.ReadTimeout = 5000;
  client.OpenConnection();
  client.WriteLine("hello");
  EXPECT_EQ(client.ReadLine(), "plain");
  try {
    // Turning encryption on needs the libraries, so this must raise; the FAIL is reached only if
    // it returns.
    handler.SetBypassEncryption(false);
    FAIL() << "switched to encryption without the libraries";
  } catch (const ENetOSSLCouldNotLoadSSLLibrary& error) {
    EXPECT_STREQ(error.what(), "Could not load SSL library.");
  }
  // The refused switch leaves the handler still bypassing.
  EXPECT_TRUE(handler.BypassEncryption());
}

TEST_F(MissingLibraryTest, EncryptedConnectFailsAndCloses) {
  ScriptServer server({Script().ReadUntilClose()});
  TNetSSLIOHandlerSocket handler;
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  // Without bypass, opening starts encryption, which raises for lack of the library.
  EXPECT_THROW(client.OpenConnection(), ENetOSSLCouldNotLoadSSLLibrary);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.WaitDone());
  // The server only reads, so an empty record shows the failed connect sent nothing.
  EXPECT_EQ(server.Received(), "");  // nothing went out in clear
}

#ifndef _WIN32
// Without the library nothing is taken as checked: hashing and verifying raise.
TEST_F(MissingLibraryTest, HashesAndSignaturesFailClosed) {
  // Merely constructing the hash object already raises.
  EXPECT_THROW(TSha256(), ENetCryptoError);
  // Key and signature have their expected sizes, yet the call must still raise.
  EXPECT_THROW(VerifyP256Signature(std::string(kP256PublicKeySize, 'k'), "text",
                                   std::string(kP256SignatureSize, 's')),
               ENetCryptoError);
  try {
    Sha256Of("text");
    FAIL() << "hashed without the library";
  } catch (const ENetCryptoError& error) {
    // The message is matched by containment, so added detail after it does not fail the test.
    EXPECT_NE(std::string(error.what()).find("Could not load the crypto library"),
              std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace lumora::net

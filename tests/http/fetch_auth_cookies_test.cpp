// lumora-fetch's credentials and cookie file, run as a program against scripted loopback
// servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/script_server.h"

namespace lumora::test {
namespace {

// Ends a request's headers, and each script reads up to it before answering.
const std::string kEnd = "\r\n\r\n";
// "ann:pw" and "pat:secret" in Base64.
const std::string kAnn = "Authorization: Basic YW5uOnB3\r\n";
const std::string kPat = "Proxy-Authorization: Basic cGF0OnNlY3JldA==\r\n";

// Sets Content-Length from the body so the client knows where each reply ends, which lets one
// script answer twice on one connection.
std::string Reply(const std::string& status, const std::string& headers,
                  const std::string& body = "ok") {
  return "HTTP/1.1 " + status + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class FetchAuthCookiesTest : public testing::Test {
 protected:
  // Quotes each argument for the shell and runs the program at LUMORA_FETCH_PATH, returning its
  // exit status, stdout and stderr.
  ProgramRun Run(const std::vector<std::string>& arguments) {
    std::string shell_arguments;
    for (const std::string& argument : arguments) shell_arguments += " " + ShellQuoted(argument);
    return RunProgram(LUMORA_FETCH_PATH, shell_arguments);
  }

  std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }

  // Points at the server on loopback, using the port it listens on.
  static std::string UrlOf(const ScriptServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
  }

  TempFolder folder_;
};

// Each script answers one connection, in order. The first run stores a host-only and a domain
// cookie and writes both to the jar. The second run loads the jar and sends both, wide first, as
// its -v trace and the server both show.
TEST_F(FetchAuthCookiesTest, CookieJarIsLoadedBeforeAndSavedAfter) {
  ScriptServer server(
      {Script().ReadUntil(kEnd).Send(Reply("200 OK",
                                           "Set-Cookie: sid=1; path=/\r\n"
                                           "Set-Cookie: wide=2; path=/; domain=127.0.0.1\r\n")),
       Script().ReadUntil(kEnd).Send(Reply("200 OK", ""))});
  const std::string jar = Path("cookies.txt");
  const ProgramRun first = Run({"-v", "--cookie-jar", jar, UrlOf(server, "/a")});
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_NE(first.err.find("* Cookie stored: sid=1 (domain 127.0.0.1 only, path /)\n"),
            std::string::npos)
      << first.err;
  const std::string saved = ReadWholeFile(jar);
  EXPECT_NE(saved.find("\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\t1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n127.0.0.1\tTRUE\t/\tFALSE\t0\twide\t2\n"), std::string::npos) << saved;

  const ProgramRun second = Run({"-v", "--cookie-jar", jar, UrlOf(server, "/b")});
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second.err.find("> Cookie: wide=2; sid=1\n"), std::string::npos) << second.err;
  EXPECT_NE(server.Received(1).find("\r\nCookie: wide=2; sid=1\r\n"), std::string::npos);
}

// A jar line with a bad flag stops the program with status 1 and the parser's message, prefixed by
// the path. The server accepts no connection, and the file is not rewritten.
TEST_F(FetchAuthCookiesTest, ABrokenCookieFileStopsBeforeAnyRequest) {
  ScriptServer server({});
  const std::string broken =
      folder_.WriteFile("broken.txt", "127.0.0.1\tMAYBE\t/\tFALSE\t0\tsid\t1\n");
  const ProgramRun run = Run({"--cookie-jar", broken, UrlOf(server, "/")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "lumora-fetch: " + broken +
                         ": Cookie file line 1: include-subdomains must be TRUE or FALSE, "
                         "not \"MAYBE\"\n");
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_EQ(ReadWholeFile(broken), "127.0.0.1\tMAYBE\t/\tFALSE\t0\tsid\t1\n");
}

TEST_F(FetchAuthCookiesTest, UserAnswersItsOwnServerOnly) {
  // The other server challenges too; the credentials must not reach it after the redirect.
  ScriptServer other({Script().ReadUntil(kEnd).Send(
      Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"other\"\r\n", "no"))});
  ScriptServer server(
      {Script()
           .ReadUntil(kEnd)
           .Send(Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n", "no"))
           .ReadUntil(kEnd)
           .Send(Reply("200 OK", "", "secret")),
       Script().ReadUntil(kEnd).Send(
           Reply("302 Found", "Location: " + UrlOf(other, "/x") + "\r\n"))});
  // --user answers the 401 on the same connection, so the first script receives the credentials
  // and the reply body reaches stdout.
  const ProgramRun run = Run({"--user", "ann:pw", UrlOf(server, "/a")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "secret");
  EXPECT_NE(server.Received(0).find(kAnn), std::string::npos);

  // After the redirect, the other server's 401 ends the run with status 22 and the status line on
  // stderr, and no Authorization header reaches that server.
  const ProgramRun redirected = Run({"--user", "ann:pw", "--follow", UrlOf(server, "/r")});
  EXPECT_EQ(redirected.exit_status, 22) << redirected.err;
  EXPECT_EQ(redirected.err, "HTTP/1.1 401 Unauthorized\n");
  EXPECT_EQ(other.Received(0).find("Authorization"), std::string::npos) << other.Received(0);
}

// The proxy sees a single connection: the first request has no Proxy-Authorization, and the retry
// after the 407 carries it exactly once.
TEST_F(FetchAuthCookiesTest, ProxyUserAnswersTheProxy) {
  ScriptServer proxy({Script()
                          .ReadUntil(kEnd)
                          .Send(Reply("407 Proxy Authentication Required",
                                      "Proxy-Authenticate: Basic realm=\"proxy\"\r\n", "no"))
                          .ReadUntil(kEnd)
                          .Send(Reply("200 OK", "", "through"))});
  const ProgramRun run = Run({"--proxy", "127.0.0.1:" + std::to_string(proxy.Port()),
                              "--proxy-user", "pat:secret", "http://origin.test/"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "through");
  const std::string received = proxy.Received(0);
  EXPECT_EQ(received.find(kPat), received.rfind(kPat));  // only the second request has it
  EXPECT_NE(received.find(kPat), std::string::npos);
  EXPECT_GT(received.find(kPat), received.find(kEnd));
}

// Bad credential options and a missing option value exit with status 2. Only the first line of
// stderr is compared.
TEST_F(FetchAuthCookiesTest, CredentialOptionsAreChecked) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--user", "ann", "http://127.0.0.1/"}, "lumora-fetch: --user needs USER:PASSWORD\n"},
      {{"--user", ":pw", "http://127.0.0.1/"}, "lumora-fetch: --user needs USER:PASSWORD\n"},
      {{"--proxy-user", "pat:x", "http://127.0.0.1/"},
       "lumora-fetch: --proxy-user needs --proxy\n"},
      {{"--cookie-jar"}, "lumora-fetch: --cookie-jar needs a value\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
  }
}

}  // namespace
}  // namespace lumora::test

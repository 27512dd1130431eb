// lumora-fetch run as a program against scripted loopback servers: what it prints, its exit
// status and the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "local_peers.h"
#include "support/files.h"
#include "support/script_server.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

const std::string kEnd = "\r\n\r\n";

class FetchToolTest : public testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string>& arguments) {
    std::string shellArguments;
    for (const std::string& argument : arguments) shellArguments += " " + ShellQuoted(argument);
    return RunProgram(LUMORA_FETCH_PATH, shellArguments);
  }

  std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }

  static std::string UrlOf(const ScriptServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
  }

  TempFolder folder_;
};

TEST_F(FetchToolTest, WritesTheBodyToStandardOutputOrAFile) {
  ScriptServer server(
      {Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")});
  const ProgramRun toStdout = Run({UrlOf(server, "/a")});
  EXPECT_EQ(toStdout.exit_status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, "hello");

  ScriptServer second({Script().ReadUntil(kEnd).Send(
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")});
  const ProgramRun toFile = Run({"-o", Path("out.bin"), UrlOf(second, "/b")});
  EXPECT_EQ(toFile.exit_status, 0) << toFile.err;
  EXPECT_EQ(ReadWholeFile(Path("out.bin")), "abc");
  EXPECT_FALSE(fs::exists(Path("out.bin.part")));
}

TEST_F(FetchToolTest, FailuresLeaveNoFileBehind) {
  struct Case {
    std::vector<Script> scripts;
    std::vector<std::string> extra_arguments;
    int exit_status;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back(
      {{Script().ReadUntil(kEnd).Send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")},
       {},
       22,
       "HTTP/1.1 404 Not Found\n"});
  cases.push_back(
      {{Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf")},
       {},
       1,
       "Connection Closed Gracefully.\n"});
  // Bytes from the server are shown with their control characters escaped.
  cases.push_back({{Script().ReadUntil(kEnd).Send(
                       "HTTP/1.1 404 Not\x1b[2J Found\r\nContent-Length: 0\r\n\r\n")},
                   {},
                   22,
                   "HTTP/1.1 404 Not\\x1B[2J Found\n"});
  // --max-time ends the whole transfer, however patient --timeout is (the reason in brackets
  // depends on which wait it ended).
  cases.push_back({{Script()
                        .ReadUntil(kEnd)
                        .Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab")
                        .ReadUntilClose()},
                   {"--timeout", "20000", "--max-time", "300"},
                   28,
                   "lumora-fetch: the transfer did not end within --max-time 300 ms ("});
  Script redirects;
  for (int i = 0; i < 15; ++i) {
    redirects.ReadUntil(kEnd).Send("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                                   "\r\nContent-Length: 0\r\n\r\n");
  }
  cases.push_back({{redirects},
                   {"--follow"},
                   47,
                   "lumora-fetch: stopped after 15 redirects; the last one points to /r14\n"});

  // A bound, not a measurement: the stalled server waits 10 s for more before it gives up and
  // closes, which would end the transfer too.
  constexpr auto kWellBeforeTheStallEnds = std::chrono::seconds(5);
  for (const Case& c : cases) {
    ScriptServer server(c.scripts);
    std::vector<std::string> arguments = {"-o", Path("fail.bin")};
    arguments.insert(arguments.end(), c.extra_arguments.begin(), c.extra_arguments.end());
    arguments.push_back(UrlOf(server, "/"));
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = Run(arguments);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWellBeforeTheStallEnds) << run.err;
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_FALSE(fs::exists(Path("fail.bin")));
    EXPECT_FALSE(fs::exists(Path("fail.bin.part")));
  }
}

TEST_F(FetchToolTest, VerboseShowsStatusRequestAndResponse) {
  ScriptServer server({Script().ReadUntil(kEnd).Send(
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Test: yes\r\n\r\nok")});
  const ProgramRun run = Run({"-v", "--to-memory", UrlOf(server, "/v?x=1")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const std::string line : {"* Connected.\n", "> GET /v?x=1 HTTP/1.1\n",
                                 "> User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)\n",
                                 "< HTTP/1.1 200 OK\n", "< X-Test: yes\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << " missing from\n" << run.err;
  }
}

TEST_F(FetchToolTest, VerboseEscapesWhatTheServerSent) {
  ScriptServer server({Script().ReadUntil(kEnd).Send(
      "HTTP/1.1 200 \x1b]0;title\x07OK\r\nX-Test: a\rb\r\nContent-Length: 2\r\n\r\nok")});
  const ProgramRun run = Run({"-v", "--to-memory", UrlOf(server, "/")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("< HTTP/1.1 200 \\x1B]0;title\\x07OK\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("< X-Test: a\\rb\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST_F(FetchToolTest, FormHeadAndProgress) {
  ScriptServer server(
      {Script().ReadUntil("y&").Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nsent"),
       Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n"),
       Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nprogress")});
  const ProgramRun form = Run({"--form", "a=1", "--form", "b=x y", UrlOf(server, "/f")});
  EXPECT_EQ(form.out, "sent");
  EXPECT_NE(server.Received(0).find("POST /f HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(server.Received(0).find("\r\n\r\na=1&b=x+y&"), std::string::npos);

  const ProgramRun head = Run({"--head", "--timeout", "5000", UrlOf(server, "/h")});
  EXPECT_EQ(head.exit_status, 0) << head.err;
  EXPECT_EQ(head.out, "");
  EXPECT_EQ(server.Received(1).substr(0, 8), "HEAD /h ");

  const ProgramRun progress = Run({"--progress", UrlOf(server, "/p")});
  EXPECT_EQ(progress.out, "progress");
  EXPECT_EQ(progress.err, "\r8 bytes (100%)\n");
}

TEST_F(FetchToolTest, ProgressLineEndsBeforeAnyMessage) {
  struct Case {
    std::string reply;
    std::string err;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
       "\r3 bytes\r7 bytes\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf",
       "\r4 bytes (40%)\nConnection Closed Gracefully.\n"},
  };
  for (const Case& c : cases) {
    ScriptServer server({Script().ReadUntil(kEnd).Send(c.reply).Close()});
    EXPECT_EQ(Run({"--progress", "--to-memory", UrlOf(server, "/")}).err, c.err);
  }
}

TEST_F(FetchToolTest, BadArgumentsAndUnreachableServers) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"--proxy", "nohost", "http://x/"},
                                             {"--timeout", "soon", "http://x/"},
                                             {"--max-time", "-1", "http://x/"},
                                             {"--timeout", "0x10", "http://x/"},
                                             {"--bogus", "http://x/"},
                                             {"-o", "f", "--to-memory", "http://x/"}}) {
    EXPECT_EQ(Run(arguments).exit_status, 2);
  }
  const ProgramRun refused =
      Run({"http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("Connection refused."), std::string::npos) << refused.err;
}

// ---- credentials and the cookie file ------------------------------------------------------

// "ann:pw" and "pat:secret" in Base64.
const std::string kAnn = "Authorization: Basic YW5uOnB3\r\n";
const std::string kPat = "Proxy-Authorization: Basic cGF0OnNlY3JldA==\r\n";

std::string Reply(const std::string& status, const std::string& headers,
                  const std::string& body = "ok") {
  return "HTTP/1.1 " + status + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(FetchToolTest, CookieJarIsLoadedBeforeAndSavedAfter) {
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

TEST_F(FetchToolTest, ABrokenCookieFileStopsBeforeAnyRequest) {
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

TEST_F(FetchToolTest, UserAnswersItsOwnServerOnly) {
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
  const ProgramRun run = Run({"--user", "ann:pw", UrlOf(server, "/a")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "secret");
  EXPECT_NE(server.Received(0).find(kAnn), std::string::npos);

  const ProgramRun redirected = Run({"--user", "ann:pw", "--follow", UrlOf(server, "/r")});
  EXPECT_EQ(redirected.exit_status, 22) << redirected.err;
  EXPECT_EQ(redirected.err, "HTTP/1.1 401 Unauthorized\n");
  EXPECT_EQ(other.Received(0).find("Authorization"), std::string::npos) << other.Received(0);
}

TEST_F(FetchToolTest, ProxyUserAnswersTheProxy) {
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

// Without --proxy the environment names the proxy, as for curl; no_proxy and --noproxy send
// hosts direct (here to a name that does not resolve, so that the direct way fails).
TEST_F(FetchToolTest, EnvironmentProxyIsUsedUnlessBypassed) {
  struct Case {
    const char* name;
    std::string noProxy;                 // the no_proxy variable; empty when not set
    std::vector<std::string> arguments;  // before the URL
    bool throughProxy;
  };
  const Case cases[] = {
      {"proxied", "", {}, true},
      {"no_proxy names the host", "other.test,origin.test", {}, false},
      {"no_proxy names its domain", ".test", {}, false},
      {"--noproxy takes the place of no_proxy", "origin.test", {"--noproxy", ""}, true},
      {"--noproxy star", "", {"--noproxy", "*"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer proxy({Script().ReadUntil(kEnd).Send(Reply("200 OK", "", "through"))});
    // The password is sent as written, decoded from the proxy's URL.
    setenv("http_proxy",
           ("http://pat:s%65cret@127.0.0.1:" + std::to_string(proxy.Port()) + "/").c_str(), 1);
    if (c.noProxy.empty()) {
      unsetenv("no_proxy");
    } else {
      setenv("no_proxy", c.noProxy.c_str(), 1);
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("http://origin.test/setup.exe");
    const ProgramRun run = Run(arguments);
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    if (c.throughProxy) {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.out, "through");
      const std::string received = proxy.Received(0);
      EXPECT_EQ(received.rfind("GET http://origin.test:80/setup.exe HTTP/1.1\r\n", 0), 0u)
          << received;
      EXPECT_NE(received.find(kPat), std::string::npos) << received;
    } else {
      EXPECT_NE(run.exit_status, 0);
      EXPECT_EQ(proxy.Accepted(), 0);
    }
  }
}

// A real proxy named by http_proxy, with the loopback origin sent through it by "<-loopback>"
// in the bypass list; the proxy marks what it forwards with a Via line.
TEST_F(FetchToolTest, RealProxyFromTheEnvironment) {
  struct Case {
    const char* name;
    std::string proxyUser;    // the user the proxy lets in with "s3cret"; empty: anyone
    std::string credentials;  // in the proxy's URL
    std::string noProxy;
    int exitStatus;
    bool throughProxy;
  };
  const Case cases[] = {
      {"without authentication", "", "", "<-loopback>", 0, true},
      {"with Basic authentication", "pat", "pat:s3cret@", "<-loopback>", 0, true},
      {"refused password", "pat", "pat:wrong@", "<-loopback>", 22, false},
      {"loopback goes direct by default", "", "", "", 0, false},
      {"no_proxy names the origin", "", "", "<-loopback>, 127.0.0.1", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyproxyPeer proxy(c.proxyUser, "s3cret");
    ASSERT_EQ(proxy.Problem(), "");
    ScriptServer origin({Script().ReadUntil(kEnd).Send(Reply("200 OK", "", "origin"))});
    setenv("http_proxy",
           ("http://" + c.credentials + "127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    setenv("no_proxy", c.noProxy.c_str(), 1);
    const ProgramRun run = Run({UrlOf(origin, "/setup.exe")});
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(run.exit_status, c.exitStatus) << run.err;
    if (c.exitStatus != 0) {
      // This proxy refuses credentials sent unasked with 401 rather than 407.
      EXPECT_EQ(run.err.rfind("HTTP/1.0 40", 0), 0u) << run.err;
      EXPECT_EQ(origin.Accepted(), 0);
      continue;
    }
    EXPECT_EQ(run.out, "origin");
    const std::string received = origin.Received(0);
    EXPECT_EQ(received.find("Via: ") != std::string::npos, c.throughProxy) << received;
    EXPECT_EQ(received.find("Proxy-Authorization"), std::string::npos) << received;
  }
}

TEST_F(FetchToolTest, EnvironmentProxyThatCannotBeUsedStopsBeforeAnyRequest) {
  setenv("http_proxy", "socks5://127.0.0.1:1080", 1);
  const ProgramRun run = Run({"http://origin.test/"});
  unsetenv("http_proxy");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("uses the scheme \"socks5\", which is not supported"), std::string::npos)
      << run.err;
}

TEST_F(FetchToolTest, CredentialOptionsAreChecked) {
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

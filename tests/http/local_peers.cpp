/*
 * Starts real servers as child processes of a test and reports whether each one answers. Each peer
 * constructor looks for its program at fixed paths, writes its configuration into its own
 * temporary folder from a template filled by Fill, and hands a start function to StartOnFreePort.
 * StartOnFreePort picks a loopback port, launches a ChildProcess and polls that port with Accepts
 * until it takes connections. When nothing starts, port_ stays 0 and problem_ says why, often with
 * the server's own log. ChildProcess stops its process on destruction, so each server lives
 * exactly as long as its peer object.
 */
#include "local_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/script_server.h"

namespace lumora::test {

namespace {

namespace fs = std::filesystem;

// Three ports are tried, each given ten seconds to answer, so a peer can take about thirty seconds
// to give up.
constexpr int kStartAttempts = 3;
constexpr auto kStartLimit = std::chrono::seconds(10);

// True once something listens on the loopback port: it makes a plain TCP connect and closes it at
// once. A refused connection means the server is not listening yet.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Returns the first candidate path this process may execute, or an empty string when there is
// none, which each peer turns into its Problem().
std::string FindProgram(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One foreground process without workers, so it never switches user (root included), with
// every file it writes in the temporary folder.
constexpr const char* kNginxConfig = R"(daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  server {
    listen 127.0.0.1:{port}{listen_options};
    root {root};{tls}{auth}
    {server_lines}
  }
}
)";

// No User or Group lines: it keeps running as whoever started it, root included.
constexpr const char* kTinyproxyConfig = R"(Port {port}
Listen 127.0.0.1
Timeout 30
MaxClients 8
LogFile "{dir}/tinyproxy.log"
LogLevel Error
PidFile "{dir}/tinyproxy.pid"
Allow 127.0.0.1
)";

// The server lines that let only the users of the password file into /private/; none
// without one.
std::string AuthLines(const std::string& passwordFile) {
  // With no password file there is no /private/ location, so every path is served without
  // authentication.
  if (passwordFile.empty()) return {};
  return "\n    location /private/ { auth_basic \"files\"; auth_basic_user_file " + passwordFile +
         "; }";
}

// The server lines of an encrypted nginx; /chunked/ serves the same files with chunked
// transfer (server-side includes drop the length).
std::string TlsLines(const NginxTls& tls, const std::string& root) {
  // /chunked/ aliases the same root, so /chunked/big.bin is the file big.bin. SSI is on for every
  // type, and nginx then sends the file without a length, in chunks.
  return "\n    ssl_certificate " + tls.certificate + ";\n    ssl_certificate_key " + tls.key +
         ";\n    ssl_protocols " + tls.protocols + ";\n    location /chunked/ { alias " + root +
         "/; ssi on; ssi_types *; }";
}

// Loopback clients only, to any destination; no authentication (SOCKS 4 has none).
constexpr const char* kDanteConfig = R"(logoutput: {dir}/danted.log
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
clientmethod: none
socksmethod: none
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
  protocol: tcp
}
)";

// The template with every placeholder replaced by its value.
std::string Fill(std::string text,
                 std::initializer_list<std::pair<std::string, std::string>> values) {
  // Every occurrence of each placeholder is replaced, in list order. The search resumes after the
  // inserted value, so a value holding its own placeholder is not expanded again. Example: "a{x}"
  // with {x} as "{x}!" gives "a{x}!" and the next search starts at 1 + 4 = 5, finding nothing. A
  // later placeholder inside an earlier value is still replaced.
  for (const auto& [placeholder, value] : values) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace

// ---- child process -------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // execv does not search PATH, so argv's first entry must be a full path, as FindProgram gives.
  // The list must end with a null pointer.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv.front());
  // In the child, the standard streams go to /dev/null so server output does not mix with the
  // test's. _exit(127) is reached only when execv fails, and it leaves the child without running
  // the parent's cleanup.
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // pid_ is still -1 when no child was made.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM first, then up to 5000 ms of 10 ms polls (500 checks) for the exit. A child still
  // running after that is killed and reaped with a blocking wait, so no zombie is left.
  for (int waitedMs = 0; waitedMs < 5000; waitedMs += 10) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

// Starts a server through `start` (given a port) until it accepts connections there; a port
// that someone else took in the meantime is replaced by another.
template <typename Start>
int StartOnFreePort(Start start, std::unique_ptr<ChildProcess>& process) {
  // The port is chosen before the server binds it, so another process can take it in between. That
  // attempt then never accepts within the limit, its child is stopped by the reset, and a new port
  // is tried.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const int port = UnusedLoopbackPort();
    process = start(port);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port)) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    process.reset();
  }
  // 0 means every attempt failed, and each caller then fills problem_.
  return 0;
}

// ---- nginx ---------------------------------------------------------------------------------

NginxPeer::NginxPeer(const std::string& root, const NginxTls* tls, const std::string& passwordFile,
                     const std::string& serverLines) {
  const std::string program = FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx"});
  if (program.empty()) {
    problem_ = "nginx is not installed (scripts/setup installs it)";
    return;
  }
  const std::string& dir = folder_.Path();
  // The start function runs only inside StartOnFreePort, while root, tls and the other arguments
  // captured by reference are still alive.
  port_ = StartOnFreePort(
      [&](int port) {
        // The configuration is rewritten on each attempt because the port in it changes.
        const std::string config = folder_.WriteFile(
            "nginx.conf", Fill(kNginxConfig, {{"{dir}", dir},
                                              {"{port}", std::to_string(port)},
                                              {"{root}", root},
                                              {"{listen_options}", tls ? " ssl" : ""},
                                              {"{tls}", tls ? TlsLines(*tls, root) : ""},
                                              {"{auth}", AuthLines(passwordFile)},
                                              {"{server_lines}", serverLines}}));
        // -p makes the folder nginx's prefix, and -e sends even early errors to the log that
        // problem_ is read from.
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-p", dir, "-c", config, "-e", dir + "/error.log"});
      },
      process_);
  if (port_ == 0) problem_ = "nginx did not start: " + ReadWholeFile(dir + "/error.log");
}

// ---- tinyproxy -----------------------------------------------------------------------------

TinyproxyPeer::TinyproxyPeer(const std::string& user, const std::string& password) {
  const std::string program = FindProgram({"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"});
  if (program.empty()) {
    problem_ = "tinyproxy is not installed (scripts/setup installs it)";
    return;
  }
  const std::string& dir = folder_.Path();
  port_ = StartOnFreePort(
      [&](int port) {
        // The BasicAuth line is appended only when a user name is given; otherwise every loopback
        // client is served.
        const std::string config = folder_.WriteFile(
            "tinyproxy.conf",
            Fill(kTinyproxyConfig, {{"{dir}", dir}, {"{port}", std::to_string(port)}}) +
                (user.empty() ? "" : "BasicAuth " + user + " " + password + "\n"));
        // -d keeps tinyproxy in the foreground, so the child's pid is the server itself and the
        // destructor stops it.
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-d", "-c", config});
      },
      process_);
  if (port_ == 0) problem_ = "tinyproxy did not start: " + ReadWholeFile(dir + "/tinyproxy.log");
}

// ---- openssl s_server ----------------------------------------------------------------------

OpenSSLServerPeer::OpenSSLServerPeer(const std::string& certificate, const std::string& key,
                                     const std::vector<std::string>& options) {
  const std::string program = FindProgram({"/usr/bin/openssl"});
  if (program.empty()) {
    problem_ = "openssl is not installed (scripts/setup installs it)";
    return;
  }
  port_ = StartOnFreePort(
      [&](int port) {
        // -www answers each GET with a status page. The caller's options come after the fixed
        // ones.
        std::vector<std::string> argv{
            program, "s_server",  "-accept", "127.0.0.1:" + std::to_string(port),
            "-cert", certificate, "-key",    key,
            "-www",  "-quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<ChildProcess>(argv);
      },
      process_);
  // No log is read here; s_server's output goes to /dev/null with the rest of the child's streams.
  if (port_ == 0) problem_ = "openssl s_server did not start";
}

// ---- dante ---------------------------------------------------------------------------------

DantePeer::DantePeer() {
  const std::string program = FindProgram({"/usr/sbin/danted", "/usr/bin/danted"});
  if (program.empty()) {
    problem_ = "danted is not installed (scripts/setup installs dante-server)";
    return;
  }
  const std::string& dir = folder_.Path();
  port_ = StartOnFreePort(
      [&](int port) {
        const std::string config = folder_.WriteFile(
            "danted.conf", Fill(kDanteConfig, {{"{dir}", dir}, {"{port}", std::to_string(port)}}));
        // The configuration and the pid file both live in the peer's folder.
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-f", config, "-p", dir + "/danted.pid", "-N", "1"});
      },
      process_);
  if (port_ == 0) problem_ = "danted did not start: " + ReadWholeFile(dir + "/danted.log");
}

// ---- microsocks ----------------------------------------------------------------------------

MicrosocksPeer::MicrosocksPeer(const std::string& user, const std::string& password) {
  const std::string program = FindProgram({"/usr/bin/microsocks", "/usr/sbin/microsocks"});
  if (program.empty()) {
    problem_ = "microsocks is not installed (scripts/setup installs it)";
    return;
  }
  port_ = StartOnFreePort(
      [&](int port) {
        // The user and password are passed even when they are empty.
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            program, "-i", "127.0.0.1", "-p", std::to_string(port), "-u", user, "-P", password});
      },
      process_);
  if (port_ == 0) problem_ = "microsocks did not start";
}

}  // namespace lumora::test

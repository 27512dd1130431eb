// Real HTTP peers for tests, started on 127.0.0.1 with their own configuration in a temporary
// folder: an nginx web server and a tinyproxy forward proxy. Each runs in the foreground as a
// child process of the test and is stopped when its object goes away.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.h"

namespace lumora::test {

// A child process started with argv; terminated and reaped on destruction.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// A server run as a child process on a free loopback port, with its files in its own folder.
class LocalPeer {
 public:
  int Port() const { return port_; }
  // Empty when the server answers; otherwise why it does not (with its error log).
  const std::string& Problem() const { return problem_; }

 protected:
  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  std::string problem_;
};

// What an nginx serving over TLS is given.
struct NginxTls {
  std::string certificate;
  std::string key;
  std::string protocols = "TLSv1.2 TLSv1.3";
};

class NginxPeer : public LocalPeer {
 public:
  // Serves the files below `root` on a free loopback port; with tls, encrypted; with a
  // password file (lines user:hashed-password), /private/ only to those users (Basic, realm
  // "files"); serverLines go into the server block as they are.
  explicit NginxPeer(const std::string& root, const NginxTls* tls = nullptr,
                     const std::string& passwordFile = {}, const std::string& serverLines = {});
};

class TinyproxyPeer : public LocalPeer {
 public:
  // With a user name, only clients that give it and the password (Basic) are served.
  explicit TinyproxyPeer(const std::string& user = {}, const std::string& password = {});
};

// openssl s_server answering GET with a status page, with the given certificate and key and
// any further options (protocol versions, ciphers).
class OpenSSLServerPeer : public LocalPeer {
 public:
  OpenSSLServerPeer(const std::string& certificate, const std::string& key,
                    const std::vector<std::string>& options = {});
};

// A SOCKS 4 and 5 server without authentication (dante), run in the foreground.
class DantePeer : public LocalPeer {
 public:
  DantePeer();
};

// A SOCKS 5 server that asks for user name and password (microsocks).
class MicrosocksPeer : public LocalPeer {
 public:
  MicrosocksPeer(const std::string& user, const std::string& password);
};

}  // namespace lumora::test

// A mosquitto broker for a test, on a loopback port of its own, with its files in a
// directory the test gives; stopped (SIGTERM, so that it saves its persistent
// sessions) and started again on the same port, as a broker that goes away and comes
// back (the port held meanwhile, so that no other test's server is given it). Also the
// broker's password file and a CA with a server certificate, made with the broker's
// and openssl's own tools.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/files.h"
#include "tests/common/freeport.h"
#include "tests/common/spawn.h"
#include "tests/common/wait.h"

namespace testcommon {

inline bool MosquittoInstalled() {
  return access("/usr/sbin/mosquitto", X_OK) == 0 && !ProgramPath("mosquitto_sub").empty() &&
         !ProgramPath("mosquitto_passwd").empty();
}

// Whether the program holds the socket: the one listening on a port may be another
// test's server, which took the port while it was free.
inline bool HoldsSocket(pid_t pid, unsigned long inode) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool held = false;
  while (const dirent *e = readdir(d)) {
    char target[64];
    const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target);
    if (n > 0 && want.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

// A loopback port held for a broker that is down: bound, not listening, so that a
// client is refused as by no broker, and no other test is given the port meanwhile
// (the system gives out no port a socket is bound to). -1 when it cannot be held.
inline int HoldPort(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Past the broker's connections still in TIME_WAIT on it.
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Runs a program to its end; true when it exited with 0.
inline bool RunQuietly(const std::vector<std::string> &argv) {
  Child c;
  ChildOptions o;
  o.input = ChildOptions::Input::Empty;
  o.errors = ChildOptions::Errors::WithOutput;
  if (!c.Start(argv, o)) return false;
  return c.Wait(std::chrono::seconds(60)) == 0;
}

class Broker {
 public:
  Broker() = default;
  Broker(const Broker &) = delete;
  Broker &operator=(const Broker &) = delete;
  ~Broker() { Release(); }

  // `extra`: configuration lines after the listener's (TLS files of the listener,
  // password_file, acl_file). Anonymous clients are let in unless it says otherwise.
  bool Start(const std::string &dir, const std::string &extra = "") {
    dir_ = dir;
    extra_ = extra;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      if (Run()) return true;
    }
    return false;
  }
  // Again on the port it had; a test that stopped it brings it back.
  bool Restart() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (Run()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }
  // Its port stays held until it starts again.
  void Stop() {
    if (child_.Pid() > 0) {
      ::kill(child_.Pid(), SIGTERM);
      child_.Wait(std::chrono::seconds(20));
    }
    Release();
    held_ = HoldPort(port_);
  }
  int Port() const { return port_; }
  std::string Url(const std::string &scheme = "mqtt", const std::string &host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_);
  }
  // What it logged so far (to a file: a pipe nobody read would stop it).
  std::string Log() { return ReadFile(dir_ + "/mosquitto.log") + log_; }

 private:
  bool Run() {
    const passwd *pw = getpwuid(geteuid());
    std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n" + extra_ + "\n";
    if (extra_.find("allow_anonymous") == std::string::npos)
      config += extra_.find("password_file") == std::string::npos ? "allow_anonymous true\n"
                                                                    : "allow_anonymous false\n";
    config += "persistence true\npersistence_location " + dir_ + "/\n";
    config += "log_dest file " + dir_ + "/mosquitto.log\nlog_type all\n";
    if (pw != nullptr) config += std::string("user ") + pw->pw_name + "\n";
    WriteFile(dir_ + "/mosquitto.conf", config);
    ChildOptions o;
    o.input = ChildOptions::Input::Empty;
    o.errors = ChildOptions::Errors::WithOutput;
    Release();
    if (!child_.Start({"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"}, o)) return false;
    // Up once it is the one listening: a broker that found the port taken ends.
    const bool up = WaitUntil([&] {
      const unsigned long listener = LoopbackListener(port_);
      return (listener != 0 && HoldsSocket(child_.Pid(), listener)) || child_.Ended();
    }, std::chrono::seconds(20));
    if (up && !child_.Ended()) return true;
    log_ += child_.Unread(Child::kOutput);
    child_.Kill();
    return false;
  }

  void Release() {
    if (held_ >= 0) close(held_);
    held_ = -1;
  }

  std::string dir_, extra_, log_;
  int port_ = 0, held_ = -1;
  Child child_;
};

// A password file for the broker with each user's password.
inline bool MakePasswordFile(const std::string &file,
                             const std::vector<std::pair<std::string, std::string>> &users) {
  for (size_t i = 0; i < users.size(); ++i) {
    std::vector<std::string> argv{"mosquitto_passwd", "-b"};
    if (i == 0) argv.push_back("-c");
    argv.insert(argv.end(), {file, users[i].first, users[i].second});
    if (!RunQuietly(argv)) return false;
  }
  return true;
}

// A login file for our client, readable by its owner alone.
inline void MakeLoginFile(const std::string &file, const std::string &user,
                          const std::string &password, mode_t mode = 0600) {
  WriteFile(file, user + "\n" + password + "\n");
  ::chmod(file.c_str(), mode);
}

// In `dir`: ca.crt (a CA of the test's own) and server.crt/server.key, a certificate
// it signed for `host` (a name, with 127.0.0.1 as the address when it is localhost).
inline bool MakeCertificates(const std::string &dir, const std::string &host) {
  const std::string san = host == "localhost" ? "subjectAltName=DNS:localhost,IP:127.0.0.1"
                                              : "subjectAltName=DNS:" + host;
  WriteFile(dir + "/ext.cnf", san + "\n");
  return RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                     "-subj", "/CN=morvidt test CA", "-keyout", dir + "/ca.key", "-out", dir + "/ca.crt"}) &&
         RunQuietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host,
                     "-keyout", dir + "/server.key", "-out", dir + "/server.csr"}) &&
         RunQuietly({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt",
                     "-CAkey", dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                     dir + "/ext.cnf", "-out", dir + "/server.crt"});
}

}  // namespace testcommon

// A program run as a child process by a test: standard input empty, standard output
// and error read line by line as they come, never outliving the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char **environ;

namespace proces {

class Proces {
 public:
  // Starts argv[0] (a path) in the directory `katalog` (empty: the test's own).
  explicit Proces(const std::vector<std::string> &argv, const std::string &katalog = "") {
    int wy[2], bl[2];
    if (pipe2(wy, O_CLOEXEC) != 0) return;
    if (pipe2(bl, O_CLOEXEC) != 0) {
      close(wy[0]);
      close(wy[1]);
      return;
    }
    posix_spawn_file_actions_t akcje;
    posix_spawn_file_actions_init(&akcje);
    posix_spawn_file_actions_addopen(&akcje, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&akcje, wy[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&akcje, bl[1], STDERR_FILENO);
    if (!katalog.empty()) posix_spawn_file_actions_addchdir_np(&akcje, katalog.c_str());
    posix_spawnattr_t atrybuty;
    posix_spawnattr_init(&atrybuty);
    sigset_t zaden;
    sigemptyset(&zaden);
    posix_spawnattr_setsigmask(&atrybuty, &zaden);
    posix_spawnattr_setflags(&atrybuty, POSIX_SPAWN_SETSIGMASK);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &akcje, &atrybuty, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&akcje);
    posix_spawnattr_destroy(&atrybuty);
    close(wy[1]);
    close(bl[1]);
    fd_[0] = wy[0];
    fd_[1] = bl[0];
  }
  Proces(const Proces &) = delete;
  Proces &operator=(const Proces &) = delete;
  ~Proces() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : fd_)
      if (fd >= 0) close(fd);
  }

  bool Uruchomiony() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The next line (without its LF) of standard output (0) or error (1), waiting up to
  // `limit` for it; false when none came in time or the stream ended.
  bool Linia(int ktory, std::string &linia, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto koniec = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t lf = bufor_[ktory].find('\n');
      if (lf != std::string::npos) {
        linia = bufor_[ktory].substr(0, lf);
        bufor_[ktory].erase(0, lf + 1);
        return true;
      }
      const auto zostalo =
          std::chrono::duration_cast<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
      if (zostalo.count() < 0 || !Czytanie(static_cast<int>(zostalo.count()))) return false;
    }
  }

  // Waits for the end, up to `limit` (then kills it); the exit status, or -1. What the
  // streams still held stays readable with Linia and Reszta.
  int Koniec(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto koniec = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= koniec) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        break;
      }
      Czytanie(5);
    }
    while (Czytanie(0)) {
    }
    return status_;
  }

  // All that is left unread of one stream so far.
  std::string Reszta(int ktory) {
    while (Czytanie(0)) {
    }
    std::string r;
    r.swap(bufor_[ktory]);
    return r;
  }

 private:
  // Reads what is there on either stream, waiting up to ms for something; false when
  // nothing came.
  bool Czytanie(int ms) {
    pollfd p[2] = {{fd_[0], POLLIN, 0}, {fd_[1], POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return false;
    bool cos = false;
    for (int i = 0; i < 2; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char kawalek[4096];
      const ssize_t n = read(fd_[i], kawalek, sizeof kawalek);
      if (n > 0) {
        bufor_[i].append(kawalek, static_cast<size_t>(n));
        cos = true;
      } else {
        close(fd_[i]);
        fd_[i] = -1;
      }
    }
    return cos;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int fd_[2] = {-1, -1};
  std::string bufor_[2];
};

}  // namespace proces

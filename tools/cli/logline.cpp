#include "tools/cli/logline.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cli {

namespace {

// Holds the log's lock for one append.
class Turn {
 public:
  explicit Turn(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Turn() {
    const int saved = errno;
    flock(fd_, LOCK_UN);
    errno = saved;
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;

 private:
  int fd_;
};

}  // namespace

bool AppendLine(int fd, std::string_view line) {
  Turn turn(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  char last = '\n';
  if (S_ISREG(st.st_mode) && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1) return false;
  std::string whole(last != '\n' ? 1 : 0, '\n');
  whole.append(line.data(), line.size());
  ssize_t n;
  while ((n = write(fd, whole.data(), whole.size())) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(whole.size())) {
    const int error = n < 0 ? errno : ENOSPC;  // a short write: the disk is full
    // Part of the line went in: out with it again, as no other writer has appended
    // meanwhile (they wait for the lock).
    if (n > 0 && S_ISREG(st.st_mode)) (void)!ftruncate(fd, st.st_size);
    errno = error;
    return false;
  }
  // A log that is no file on a disk (a pipe, a terminal) has nothing to sync.
  return fdatasync(fd) == 0 || errno == EINVAL;
}

}  // namespace cli

#include "platform/savefile/savefile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace platform {

namespace {

// As many links as the system itself follows in one path (its ELOOP limit).
constexpr int MaxLinks = 40;

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a path names once symbolic links are followed; a link to nothing yet names
// the file it points to, so that saving creates that file and the link stays.
bool FollowLinks(const std::string &path, std::string &target) {
  target = path;
  for (int hop = 0; hop <= MaxLinks; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    target = link[0] == '/' ? std::string(link) : DirectoryOf(target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// A new file of a name no other file has, beside the target: its name, "." and six
// random letters.
int NewFileBeside(const std::string &target, mode_t mode, std::string &name) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = target + ".";
    for (unsigned char b : random) name += Letters[b % (sizeof Letters - 1)];
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Closes fd, keeping errno as it was.
void CloseQuietly(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

void SyncDirectoryOf(const std::string &path) {
  int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

bool WriteAllAt(int fd, const char *data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

SaveFile::SaveFile(std::string path, mode_t newFileMode)
    : path_(std::move(path)), newFileMode_(newFileMode) {}

SaveFile::~SaveFile() { Cancel(); }

bool SaveFile::Open() {
  Cancel();
  direct_ = false;
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  if (!FollowLinks(path_, target_)) return false;

  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    if ((st.st_mode & 0222) == 0) {
      errno = EACCES;
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) return false;
  }

  // A file of several names is rewritten in place, so that all of them see the change.
  if (!(exists && st.st_nlink > 1)) {
    fd_ = NewFileBeside(target_, exists ? 0600 : newFileMode_, temp_);
    if (fd_ < 0) {
      temp_.clear();
      // Nowhere to put a new file: the target itself may still be written.
      if (!exists || (errno != EACCES && errno != EPERM && errno != EROFS)) return false;
    } else {
      if (exists) {
        if (fchmod(fd_, st.st_mode & 07777) != 0) {
          Cancel();
          return false;
        }
        if (st.st_uid != geteuid() || st.st_gid != getegid()) {
          // Not ours to give away where we are not the superuser: the file then
          // becomes the saver's, as any new file would.
          (void)!fchown(fd_, st.st_uid, st.st_gid);
        }
      }
      return true;
    }
  }
  direct_ = true;
  fd_ = memfd_create("morvidt-save", MFD_CLOEXEC);
  return fd_ >= 0;
}

bool SaveFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return direct_ ? CommitDirect() : CommitRename();
}

bool SaveFile::CommitRename() {
  int fd = std::exchange(fd_, -1);
  bool ok = fsync(fd) == 0;
  if (ok) {
    ok = close(fd) == 0;
  } else {
    CloseQuietly(fd);
  }
  if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    // The rename itself reaches the disk with the directory.
    SyncDirectoryOf(target_);
    return true;
  }
  int saved = errno;
  unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
  return false;
}

bool SaveFile::CommitDirect() {
  int memory = std::exchange(fd_, -1);
  int target = open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0) {
    CloseQuietly(memory);
    return false;
  }
  char buffer[65536];
  off_t offset = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = pread(memory, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAllAt(target, buffer, static_cast<size_t>(n), offset)) {
      ok = false;
      break;
    }
    offset += n;
  }
  ok = ok && ftruncate(target, offset) == 0 && fsync(target) == 0;
  if (ok) {
    ok = close(target) == 0;
  } else {
    CloseQuietly(target);
  }
  CloseQuietly(memory);
  return ok;
}

void SaveFile::Cancel() {
  if (fd_ >= 0) CloseQuietly(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    int saved = errno;
    unlink(temp_.c_str());
    errno = saved;
    temp_.clear();
  }
}

}  // namespace platform

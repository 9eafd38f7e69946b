#include "platform/savefile/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t RandomLetters = 6;

// The name part of a path.
std::string NameOf(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether name is one of the temporary names NewFileBeside gives the target's files.
bool TemporaryNameOf(const std::string &targetName, const char *name) {
  const size_t n = targetName.size();
  if (std::strncmp(name, targetName.c_str(), n) != 0 || name[n] != '.') return false;
  const char *letters = name + n + 1;
  if (std::strlen(letters) != RandomLetters) return false;
  return std::strspn(letters, Letters) == RandomLetters;
}

// Whether fd is still the file the name gives (nobody took it away meanwhile).
bool StillNamed(int fd, const std::string &name) {
  struct stat byFd, byName;
  return fstat(fd, &byFd) == 0 && lstat(name.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
         byFd.st_ino == byName.st_ino;
}

// A new file of a name no other file has, beside the target: its name, "." and six
// random letters. It is locked (flock) for as long as it is open, which tells a save
// in progress from what a crash left (RemoveLeftovers); a file that a clean-up took
// away between its creation and its lock is given up for another name.
int NewFileBeside(const std::string &target, mode_t mode, std::string &name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[RandomLetters];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = target + ".";
    for (unsigned char b : random) name += Letters[b % (sizeof Letters - 1)];
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) == 0 && StillNamed(fd, name)) return fd;
    close(fd);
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

// Syncs the directory that holds path, so that a name made or changed in it reaches
// the disk. A file system that cannot sync a directory (EINVAL) keeps its names in
// another way, and is taken at its word.
bool SyncDirectoryOf(const std::string &path) {
  int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = fsync(dir) == 0 || errno == EINVAL;
  CloseQuietly(dir);
  return ok;
}

// Removes the temporary files of target that no save holds (its lock is free): what a
// save killed part-way left. A file that cannot be opened or locked is left alone.
void RemoveLeftovers(const std::string &target) {
  const std::string dirName = DirectoryOf(target), targetName = NameOf(target);
  DIR *dir = opendir(dirName.c_str());
  if (dir == nullptr) return;
  const int saved = errno;
  while (const dirent *e = readdir(dir)) {
    if (!TemporaryNameOf(targetName, e->d_name)) continue;
    const std::string name = dirName + "/" + e->d_name;
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name))
      unlink(name.c_str());
    close(fd);
  }
  closedir(dir);
  errno = saved;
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
    RemoveLeftovers(target_);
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
  synced_ = false;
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

// The temporary file keeps its descriptor, and so its lock, until it has its new name:
// a clean-up by another save must not take it away in between.
bool SaveFile::CommitRename() {
  bool ok = fsync(fd_) == 0 && rename(temp_.c_str(), target_.c_str()) == 0;
  if (ok) {
    temp_.clear();
    CloseQuietly(std::exchange(fd_, -1));
    // The rename itself reaches the disk with the directory.
    return SyncDirectoryOf(target_);
  }
  Cancel();
  return false;
}

bool SaveFile::CommitNew(const std::string &path) {
  if (fd_ < 0 || direct_) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  if (!synced_) {
    if (fsync(fd_) != 0) {
      Cancel();
      return false;
    }
    synced_ = true;
  }
  bool ok = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a new hard link is refused as well if the name
    // is taken, and the temporary name goes after it.
    ok = link(temp_.c_str(), path.c_str()) == 0;
    if (ok) unlink(temp_.c_str());
  }
  if (!ok) {
    if (errno != EEXIST) Cancel();
    return false;
  }
  temp_.clear();
  CloseQuietly(std::exchange(fd_, -1));
  return SyncDirectoryOf(path);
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
  // Unlinked while still locked, so that no clean-up meets a file on its way out.
  if (!temp_.empty()) {
    int saved = errno;
    unlink(temp_.c_str());
    errno = saved;
    temp_.clear();
  }
  if (fd_ >= 0) CloseQuietly(std::exchange(fd_, -1));
  synced_ = false;
}

}  // namespace platform

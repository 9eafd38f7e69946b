#include "sim/slotlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// The program's name as the system shows it, empty when it cannot be seen.
std::string ProgramName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

bool SlotLock::Take(const std::string &imagePath, std::string &reason) {
  Release();
  std::string path = imagePath + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // No lock file in a folder we may not write: there the image itself is rewritten in
    // place (platform/savefile), so it keeps its inode and carries the lock; an image
    // we may not write either is a card that is only read, and nothing is held.
    path = imagePath;
    fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) return true;
  }
  if (fd < 0) {
    reason = "the card slot's lock file " + path + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) {
    fd_ = fd;
    return true;
  }
  const int error = errno;
  struct flock holder {};
  holder.l_type = F_WRLCK;
  holder.l_whence = SEEK_SET;
  const bool known = (error == EAGAIN || error == EACCES) && fcntl(fd, F_GETLK, &holder) == 0 &&
                     holder.l_type != F_UNLCK;
  close(fd);
  if (!known && error != EAGAIN && error != EACCES) {
    reason = "the card slot's lock file " + path + " cannot be locked: " + std::strerror(error);
    return false;
  }
  // As a busy tty's reason has it.
  reason = "device busy: the simulated reader of " + imagePath + " is held by ";
  const std::string name = known ? ProgramName(holder.l_pid) : std::string();
  if (!known)
    reason += "another program";
  else
    reason += (name.empty() ? "another program" : name) + " (pid " + std::to_string(holder.l_pid) + ")";
  return false;
}

void SlotLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace sim

// A small file system of the test's own, to fill up: a tmpfs mounted on a directory in
// a mount namespace of the test process (so that no other process sees it and it goes
// with the process), and a filler file that takes the room left. Mounting needs root
// and a process with one thread; where it cannot be had, Why() says so and the test
// skips.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testcommon {

class SmallFs {
 public:
  // A tmpfs of `bytes` (whole pages) on the existing, empty directory `dir`.
  SmallFs(const std::string &dir, size_t bytes) : dir_(dir) {
    if (geteuid() != 0) {
      why_ = "a tmpfs needs root";
      return;
    }
    static bool own = false;
    if (!own) {
      if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
        return;
      }
      // Mounts made here stay here.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
        return;
      }
      own = true;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("tmpfs not mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFs(const SmallFs &) = delete;
  SmallFs &operator=(const SmallFs &) = delete;

  // Empty when the file system is there; else why not.
  const std::string &Why() const { return why_; }

  // Takes all the room that is left, then gives back `left` bytes (whole pages), so
  // that the next writes find that much room and then none.
  bool FillLeaving(size_t left) {
    const std::string filler = dir_ + "/.filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    struct stat st;
    bool ok = full && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= left &&
              ftruncate(fd, st.st_size - static_cast<off_t>(left)) == 0;
    close(fd);
    return ok;
  }
  // All the room back.
  bool Free() { return unlink((dir_ + "/.filler").c_str()) == 0; }

 private:
  std::string dir_, why_;
  bool mounted_ = false;
};

}  // namespace testcommon

/*
 * Moves a card image between memory and disk. Loading checks the file's kind and exact length,
 * then reads into a local buffer that reaches the caller only when complete. Saving writes through
 * a SaveFile and counts as done only once Commit succeeds.
 */
#include "sim/cardimage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/savefile/savefile.h"

namespace sim {

namespace {

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: after 400 of 960, the next call starts at byte 400
    // with 560 left.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ImageLoad LoadCardImage(const std::string &path, CardMemory &card) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ImageLoad::Missing : ImageLoad::Unreadable;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ImageLoad::Unreadable;
  }
  if (!S_ISREG(st.st_mode) || st.st_size != CardSize) {
    close(fd);
    return ImageLoad::Damaged;
  }
  CardMemory bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != bytes.size()) return ImageLoad::Damaged;
  card = bytes;
  return ImageLoad::Loaded;
}

bool SaveCardImage(const std::string &path, const CardMemory &card) {
  // A new image gets rw-r--r--; one being replaced keeps its permissions.
  platform::SaveFile file(path, 0644);
  return file.Open() && WriteAll(file.Fd(), card.data(), card.size()) && file.Commit();
}

}  // namespace sim

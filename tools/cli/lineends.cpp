#include "tools/cli/lineends.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "support/plikiliniowe.h"
#include "tools/cli/messages.h"

namespace cli {

namespace {

// Copies the file at fd into out with CR LF line ends; false on a read or write error.
bool Convert(int fd, int out) {
  char in[65536];
  std::string chunk;
  chunk.reserve(2 * sizeof in);
  bool afterCr = false;  // the byte before the chunk was CR
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, in, sizeof in, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    at += n;
    chunk.clear();
    for (ssize_t i = 0; i < n; ++i) {
      if (in[i] == '\n' && !afterCr) chunk += '\r';
      chunk += in[i];
      afterCr = in[i] == '\r';
    }
    if (!WriteAll(out, chunk)) return false;
  }
}

}  // namespace

int CrLfCopy(const std::string &name, std::string &path) {
  int plik = -1;
  if (!OtwartoPlik(&plik, name.c_str(), TrybOdczyt)) return -1;
  int copy = memfd_create("morvidt-card-file", MFD_CLOEXEC);
  // pread leaves the handle's position alone, which only the line layer moves.
  bool ok = copy >= 0 && Convert(plik, copy);
  ZamknieciePliku(&plik);
  if (!ok) {
    if (copy >= 0) close(copy);
    return -1;
  }
  // Loaded by name: where /proc is not there to name it, the file is loaded as it is.
  path = "/proc/self/fd/" + std::to_string(copy);
  if (access(path.c_str(), R_OK) != 0) {
    close(copy);
    return -1;
  }
  return copy;
}

}  // namespace cli

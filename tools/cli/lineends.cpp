/*
 * Rewrites LF line ends as CR LF in one pass and offers the result as an in-memory file that can
 * be opened by path.
 */
#include "tools/cli/lineends.h"

#include <sys/mman.h>
#include <unistd.h>

#include "tools/cli/messages.h"

namespace cli {

int CrLfCopy(const std::string &bytes, std::string &path) {
  std::string converted;
  converted.reserve(bytes.size() + bytes.size() / 16);
  char before = '\0';
  for (char c : bytes) {
    if (c == '\n' && before != '\r') converted += '\r';
    converted += c;
    before = c;
  }
  int copy = memfd_create("morvidt-card-file", MFD_CLOEXEC);
  if (copy < 0) return -1;
  path = "/proc/self/fd/" + std::to_string(copy);
  // Opening the path starts at offset 0, although writing left this descriptor at the end; the
  // path works only while the descriptor stays open.
  if (!WriteAll(copy, converted) || access(path.c_str(), R_OK) != 0) {
    close(copy);
    return -1;
  }
  return copy;
}

}  // namespace cli

// Why the last port whose device went away did: the port's I/O thread finds out, the
// thread that reports the failure asks, so the reason is kept for the process.
#include <mutex>
#include <string>

#include "platform/ports/portmap.h"

namespace {

std::mutex mutex;
std::string last;

}  // namespace

namespace win::detail {

void NoteGoneReason(const std::string &why) {
  std::lock_guard lock(mutex);
  last = why;
}

}  // namespace win::detail

namespace portmap {

std::string LastGoneReason() {
  std::lock_guard lock(mutex);
  return last;
}

}  // namespace portmap

// Opening a port by name, for CreateFileA and port::Line alike: "COM<n>" through the
// port map (portmap.h), a "sim:" or "rfc2217://" value, or a path. Both get the same
// record of the opening (portmap::LastOpening) and the same trace lines; a path that
// opens but is no serial port is handed back as a plain descriptor.
#pragma once

#include <memory>

#include "platform/ports/portbackend.h"
#include "platform/trace/porttrace.h"
#include "platform/win/win32.h"

namespace win::detail {

struct OpenedPort {
  // A serial port: its backend and its trace (empty when tracing is off).
  std::unique_ptr<PortBackend> backend;
  PortTrace trace;
  // Otherwise a file that is no serial port (a plain file, a pipe): its descriptor,
  // blocking, and what GetFileType tells of it.
  int fd = -1;
  DWORD fileType = FILE_TYPE_UNKNOWN;
};

// access: GENERIC_READ and GENERIC_WRITE; disposition: CreateFileA's (a port opens
// only with OPEN_EXISTING). False with the thread's last error set when nothing
// opened.
bool OpenByName(const char *name, DWORD access, DWORD disposition, OpenedPort &opened);

}  // namespace win::detail

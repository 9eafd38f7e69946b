// A byte trace of no port, for a tool that measures what tracing costs the thread
// that records an event: it opens as a port's trace does (MORVIDT_TRACE is read now)
// under a port-map value of the caller's choosing, and logs bytes sent as the comm
// layer logs them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/trace/porttrace.h"

namespace porttrace {

class Probe {
 public:
  // Logs the opening of `value` (nothing when tracing is off).
  explicit Probe(const std::string &value);
  // Logs the closing and writes out everything logged.
  ~Probe();
  Probe(const Probe &) = delete;
  Probe &operator=(const Probe &) = delete;

  // Whether tracing was on when it opened.
  bool On() const;
  // A byte handed to the device under `parity` (NOPARITY, ODDPARITY, ...).
  void Sent(uint8_t byte, uint8_t parity) const;

 private:
  win::detail::PortTrace trace_;
};

}  // namespace porttrace

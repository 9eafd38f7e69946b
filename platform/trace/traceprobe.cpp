/*
 * Wraps one port trace for its lifetime, opened at construction and closed at destruction.
 */
#include "platform/trace/traceprobe.h"

#include "platform/trace/portopening.h"

namespace porttrace {

namespace {

// Port stays 0, so the opening is logged by value alone, without "COM".
win::detail::PortTrace OpenedAs(const std::string &value) {
  portmap::Opening opening;
  opening.value = value;
  return win::detail::PortTrace::Opened(opening);
}

}  // namespace

Probe::Probe(const std::string &value) : trace_(OpenedAs(value)) {}

Probe::~Probe() { trace_.Closed(); }

bool Probe::On() const { return static_cast<bool>(trace_); }

void Probe::Sent(uint8_t byte, uint8_t parity) const { trace_.Sent(byte, parity); }

}  // namespace porttrace

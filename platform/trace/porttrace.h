// The byte trace for field diagnosis: with MORVIDT_TRACE=<file> (or "-" for standard
// error) every port the process opens logs, one line per event, what went over its
// line: opening and closing with the port-map value, setting changes, modem-line
// changes both ways, every byte each way with its parity, time-outs, line errors and
// purges. Each line starts with the time and the writer, "NAME[PID]", as programs may
// share one file. The README describes the lines.
//
// The comm layer records events at their moment under its port lock; a writer thread
// of the trace formats and writes them, so a busy line waits for no disk. A port's
// lines reach the file at the latest when it closes, and the rest when the process
// exits. The variable is read whenever a port opens. Off (the variable unset or
// empty, or the file not writable: one warning on standard error), a port's trace is
// empty and each event costs one test.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/linesettings.h"

namespace portmap {
struct Opening;
}

namespace win::detail {

// Flow control in a settings line.
enum TraceFlow : uint8_t { FlowNone = 0, FlowCts = 1, FlowDsr = 2, FlowXonXoff = 4 };

class PortTrace {
 public:
  PortTrace() = default;

  // The trace of a port that opened (an empty one when tracing is off); logs the
  // opening with the port-map value and what it resolved to.
  static PortTrace Opened(const portmap::Opening &opening);
  // Logs an opening that failed, with its reason.
  static void OpenFailed(const portmap::Opening &opening);

  explicit operator bool() const { return id_ != 0; }

  void Settings(const LineSettings &settings, uint8_t flow) const;
  // The lines the program drives: RTS, DTR and break; on at opening, then changes.
  void OutputLine(const char *line, bool on) const;
  // The input lines (MS_ bits): all of them the first time they are known (first),
  // then those that changed.
  void InputLines(uint32_t before, uint32_t now, bool first) const;
  // A byte handed to the device, with the parity of the settings in force.
  void Sent(uint8_t byte, uint8_t parity) const;
  // A byte taken from the device, with the parity it was received under and the CE_
  // errors it came with.
  void Received(uint8_t byte, uint8_t parity, uint32_t errors) const;
  // CE_ errors that came without a byte (a break, an overrun, a full input queue).
  void LineError(uint32_t errors) const;
  // A read or write that ran out of time with done of want bytes.
  void Timeout(bool read, uint64_t done, uint64_t want) const;
  void Purge(uint32_t flags) const;
  // The device went away (a USB adapter pulled out, a network server lost): every
  // transfer fails from here on with the Windows error.
  // `why`: what the backend knows of it, empty when nothing more than the error.
  void Gone(uint32_t error, const std::string &why = {}) const;
  // Logs the closing and writes out everything logged so far.
  void Closed() const;

 private:
  explicit PortTrace(uint32_t id) : id_(id) {}
  uint32_t id_ = 0;
};

}  // namespace win::detail

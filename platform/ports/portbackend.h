// What a kind of serial port (a tty, a simulated device, a network serial server)
// supplies to the native line (line.h), and through it to the comm layer
// (commport.h), which owns the Windows semantics: overlapped transfers, time-outs, the
// input queue, line events, fAbortOnError, output flow control. A backend only moves
// bytes and lines, without ever waiting (except Configure, which lets the bytes
// already written leave first).
//
// Its line calls a backend from one thread at a time (the comm layer's calls come
// under its port lock, from the caller's threads and from the port's I/O thread),
// never two calls at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/linesettings.h"

namespace win::detail {

using Clock = std::chrono::steady_clock;

class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // Called once, when the handle closes; the backend releases the device.
  virtual void Close() = 0;

  // A descriptor that poll() reports readable when there may be news: received bytes,
  // line errors, line changes, the device gone. -1 when there is none (then
  // NextDue/NeedsModemPolling must cover everything).
  virtual int WaitFd() = 0;
  // Called after WaitFd was reported readable and before Receive, to clear a
  // wake-up counter; nothing for a descriptor that reading empties.
  virtual void Acknowledge() {}
  // When the backend next has something falling due without news on WaitFd (a paced
  // byte arriving or leaving); Clock::time_point::max() when nothing.
  virtual Clock::time_point NextDue() = 0;
  // When the next character reaches the host (a paced byte arriving): the one moment
  // of NextDue worth waiting out awake. Clock::time_point::max() when none.
  virtual Clock::time_point NextArrival() { return Clock::time_point::max(); }
  // When `count` more characters will have reached the host, as far as the backend
  // knows them now: a reader that takes them one after another without acting on the
  // line in between sleeps once for them all. It ends early at a character that
  // brings a line error (or an error alone), before a pause longer than `gap` between
  // two characters, and at the last one known. A backend that cannot tell says what
  // NextArrival says.
  virtual Clock::time_point ArrivalOf(size_t count, Clock::duration gap) {
    (void)count;
    (void)gap;
    return NextArrival();
  }
  // True when modem-line changes do not show on WaitFd and the comm layer must re-read
  // ModemStatus from time to time to see them.
  virtual bool NeedsModemPolling() = 0;

  // The settings in force (those of the device when it was opened, until Configure).
  virtual LineSettings Settings() = 0;
  // Applies settings once the bytes already written have left the line, and confirms
  // that they took effect. 0 or a Windows error code.
  virtual uint32_t Configure(const LineSettings &settings) = 0;

  virtual uint32_t SetRts(bool on) = 0;
  virtual uint32_t SetDtr(bool on) = 0;
  virtual uint32_t SetBreak(bool on) = 0;
  // MS_ bits of the input lines. 0 or a Windows error code (ERROR_NOT_SUPPORTED where
  // the device has no modem lines, as a pseudo-terminal).
  virtual uint32_t ModemStatus(uint32_t &status) = 0;

  // Takes up to n received bytes without waiting. When a line error came with them,
  // the CE_ bits go to errors and belong to the last byte returned (the bytes before it
  // arrived sound); a break or an overrun may come with no byte (result 0). -1 with
  // error set when the device is gone (the handle is then dead for good).
  virtual long Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) = 0;
  // Hands up to n bytes to the line without waiting; the count taken (0 when the
  // transmitter is busy). -1 with error set when the device is gone.
  virtual long Send(const uint8_t *data, size_t n, uint32_t &error) = 0;
  // True when every byte handed over has left the line.
  virtual bool OutputEmpty() = 0;
  // Drops what waits in the device's queues.
  virtual void Purge(bool rx, bool tx) = 0;
  // Once Receive or Send said the device is gone: why, in English, where the backend
  // knows more than its error code (a network server that closed, reset or stopped
  // reading); empty where it does not.
  virtual std::string GoneReason() { return {}; }
};

}  // namespace win::detail

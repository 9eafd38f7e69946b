// A serial port driven natively: bytes sent and received by deadlines, the modem
// lines, purges, and the byte trace of everything that crosses the line, over the same
// backends as the Windows comm layer (portbackend.h: a tty, a simulated line, a
// network serial port).
//
// A Line is opened through the port map exactly as CreateFileA opens a port (one
// opener for both, opener.h): the same values, the same record of the opening
// (portmap::LastOpening(), with its reason when the opening fails) and the same
// trace lines. It has no thread of its own: whoever calls it carries its transfers,
// and a waiting call sleeps in the caller's thread on the backend's descriptor and,
// for a character crossing a simulated wire, on the thread's wire timer
// (wiretimer.h), so a byte that arrives wakes its reader and nobody else.
//
// Two ways to use it:
//  - waiting calls (Send, Receive, Wait): a program with one line to drive, as a
//    register driver has;
//  - non-waiting calls (TrySend, TryReceive) with WaitFd, NextDue and Woke: a program
//    that polls the line together with other things (a server with a client's socket,
//    the comm layer with its events); it must wake at NextDue even without news on
//    WaitFd, for a simulated line's paced bytes fall due by time alone.
//
// Errors are values: a transfer says what it moved and how it ended (Transfer). A
// device that has gone (a pulled USB adapter, a network server lost, the other side
// of a pseudo-terminal closed) fails every later call at once with Status::Gone; the
// trace says `gone`, and GoneReason says why when the backend knows.
//
// Not thread-safe: one call at a time (the comm layer calls it under its port lock).
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/portbackend.h"
#include "platform/trace/porttrace.h"
#include "platform/win/linesettings.h"

namespace port {

using Clock = std::chrono::steady_clock;

// How a transfer ended.
enum class Status : uint8_t {
  Done,      // it moved what it could without running out of time (maybe nothing, for
             // a non-waiting call)
  TimedOut,  // the deadline passed first: a receive got nothing, a send left bytes
             // behind (count says how many went)
  Gone,      // the device has gone; nothing more will move (GoneError, GoneReason)
};

struct Transfer {
  size_t count = 0;     // bytes moved
  // Receive: the line errors (CE_ bits) that came with the last byte returned, or
  // that came alone (count 0: a break, an overrun). The bytes before it arrived sound.
  uint32_t errors = 0;
  Status status = Status::Done;
};

// What a purge drops; the values of the Windows PURGE_ flags, so that the trace
// writes them alike. The aborts concern transfers that a layer above keeps pending
// (the Line keeps none): they are traced only.
enum Purge : uint32_t {
  AbortTx = 0x1,
  AbortRx = 0x2,
  ClearTx = 0x4,  // bytes handed over that have not left the device
  ClearRx = 0x8,  // bytes received and not yet taken
};

// Whether a UART can take the settings: a speed, 5 to 8 data bits, a known parity,
// and a stop length that fits the frame (one and a half only with 5 data bits, two
// not with 5).
bool SettingsPossible(const win::LineSettings &s);

class Line {
 public:
  // A port the opener opened (opener.h), with its trace; the trace starts from the
  // state the opening left: the settings in force, RTS and DTR on, and the input lines
  // where the device has them.
  Line(std::unique_ptr<win::detail::PortBackend> backend, win::detail::PortTrace trace);
  // Closes the device and ends the trace (Close).
  ~Line();
  Line(const Line &) = delete;
  Line &operator=(const Line &) = delete;

  // Opens a port by name as CreateFileA does: "COM<n>" through the port map, any other
  // name as a path (a tty). Null with error set (a Windows code) when it cannot; the
  // record of the opening (portmap::LastOpening) says why. A path that opens but is
  // no serial port fails with ERROR_INVALID_FUNCTION (the record: not a serial port).
  static std::unique_ptr<Line> Open(const std::string &name, uint32_t &error);

  // Releases the device and writes out the trace; every later call fails as for a
  // device gone (ERROR_INVALID_HANDLE), without a trace line.
  void Close();

  // ---- settings and lines ----

  win::LineSettings Settings();
  // Applies settings (once the bytes already written have left), traced when they
  // change; what the device never told (LineSettings::assumed) counts as changed, so
  // a network server's line is set whatever an earlier client left it at. `flow` is
  // the flow control a layer above carries out, for the trace's settings line
  // (win::detail::TraceFlow bits), traced when it changes too. 0 or a Windows error
  // code (ERROR_INVALID_PARAMETER for settings no UART takes: SettingsPossible).
  uint32_t Configure(const win::LineSettings &settings, uint8_t flow = 0);
  // The output lines; each setting the device took is traced, as the program's act
  // (also one that changes nothing). 0 or a Windows error code (ERROR_NOT_SUPPORTED
  // where the device has no such line: a pseudo-terminal).
  uint32_t SetRts(bool on);
  uint32_t SetDtr(bool on);
  uint32_t SetBreak(bool on);
  // The input lines (MS_ bits); their changes since they were last traced go to the
  // trace, unless `traced` is false (a look that is no reading of the program's).
  uint32_t ModemStatus(uint32_t &status, bool traced = true);
  // True when modem-line changes do not show on WaitFd (they must be read again from
  // time to time to be seen).
  bool NeedsModemPolling();

  // ---- waiting transfers ----

  // Hands all n bytes to the line by the deadline. TimedOut (traced) when some are
  // left behind; Gone when the device went.
  Transfer Send(const uint8_t *data, size_t n, Clock::time_point deadline);
  // Takes up to n bytes, returning as soon as at least one byte or a line error is
  // there. A batch ends with the byte that carries a line error, so that `errors`
  // belongs to the last byte returned. TimedOut (traced, with count 0) when nothing
  // came by the deadline.
  //
  // `awaited`: the caller will take that many bytes one after another, each within
  // the time this deadline gives it, doing nothing else on the line in between unless
  // one is damaged. A line that knows when they arrive (a simulated wire) then sleeps
  // once until the last of them is there, not once for each: the last is handed over
  // at its moment all the same, and the wire time of the whole is unchanged.
  Transfer Receive(uint8_t *data, size_t n, Clock::time_point deadline, size_t awaited = 1);
  // Waits until the line may have news (a byte, a line error, a paced byte falling
  // due, the device gone), one of `others` (may be null) is readable, or the deadline;
  // others' revents are set. False when the deadline passed without any of them.
  bool Wait(pollfd *others, size_t count, Clock::time_point deadline);

  // ---- non-waiting transfers, for a caller that polls ----

  // Hands over what the line takes now (count 0: the transmitter is busy).
  Transfer TrySend(const uint8_t *data, size_t n);
  // Takes what has arrived, up to n bytes, as Receive does but without waiting
  // (count 0 and no errors: nothing there). No more than n bytes are taken from the
  // device, so that what a caller has no room for stays there.
  Transfer TryReceive(uint8_t *data, size_t n);
  // Bytes taken from the device and not yet returned (the rest of a batch that a
  // receive for fewer bytes, or a line error, ended).
  size_t Queued() const;
  // True when every byte handed over has left the line.
  bool OutputEmpty();

  // The descriptor poll() reports readable when there may be news (-1: none; then
  // NextDue covers everything). After it was reported, call Woke with its revents
  // before the next transfer.
  int WaitFd();
  void Woke(short revents);
  // When the backend next has something falling due without news on WaitFd (a paced
  // byte arriving or leaving); max when nothing.
  Clock::time_point NextDue();
  // The moment of NextDue when it is a character reaching the host, the one worth
  // waiting out awake (wiretimer.h); max when none.
  Clock::time_point NextArrival();

  // ---- purges, errors, the device gone ----

  // Drops what `what` names (Purge bits), traced. What has reached the backend is
  // taken in first, so that a line error that came with a byte dropped is kept
  // (PendingErrors) rather than lost with it. False when the device is gone.
  bool Purge(uint32_t what);
  // The line errors that came with bytes a purge dropped, since ClearErrors.
  uint32_t PendingErrors() const { return pending_; }
  // Returns them and forgets them.
  uint32_t ClearErrors();

  bool Gone() const { return gone_; }
  // The Windows error the device went with (ERROR_BAD_COMMAND unless the backend said
  // another); 0 while it is there.
  uint32_t GoneError() const { return goneError_; }
  // Why, in English, where the backend knows more than that (a network server that
  // closed, reset or stopped reading); empty where it does not.
  const std::string &GoneReason() const { return goneReason_; }

  // The port's trace, for a layer above that adds events of its own (its time-outs,
  // its input queue's overflow).
  const win::detail::PortTrace &Trace() const { return trace_; }

 private:
  // What one take from the backend brought and no receive has returned yet.
  struct Batch {
    uint8_t bytes[256];
    size_t begin = 0, end = 0;
    uint32_t errors = 0;  // with the last byte, or alone when the batch has none
  };

  // One take from the backend, of up to `want` bytes, when the batch is used up; false
  // when the device went.
  bool TakeIn(size_t want);
  Transfer Take(uint8_t *data, size_t n);
  void Drain();
  void MarkGone(uint32_t error);
  void NoteTransfer();
  bool WaitFor(pollfd *others, size_t count, Clock::time_point deadline, size_t awaited);
  void TraceInputLines(uint32_t status);

  std::unique_ptr<win::detail::PortBackend> backend_;
  const win::detail::PortTrace trace_;
  Batch batch_;
  uint32_t pending_ = 0;
  uint8_t flow_ = 0;
  uint8_t parity_ = 0;  // of the settings in force, for the trace
  uint32_t tracedModem_ = 0;
  bool tracedModemKnown_ = false;
  bool hangup_ = false;
  bool gone_ = false;
  uint32_t goneError_ = 0;
  std::string goneReason_;
  bool latencyHeld_ = false;
  bool closed_ = false;
};

}  // namespace port

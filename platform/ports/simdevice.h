// Simulated devices behind the port map.
//
// A port-map value "sim:<device>[:<argument>]" (MORVIDT_COM<n>=sim:reader:/tmp/card.img)
// opens a simulated serial line in this process. At its far end sits a Device, made by
// the factory registered under <device> with <argument> (the card reader simulator of
// sim/ registers "reader"; the platform has "loop"), or put there by a test with
// Attach(<device>, instance). One instance exists per value for the whole process and
// survives closing and reopening the port (a card stays in the reader between commands).
//
// The Line is the wire and the far end's view of the host port. The host side (win::
// CreateFileA, WriteFile, SetCommState, EscapeCommFunction...) drives it; the device
// sees every byte the host writes with the line settings in force when it was written,
// and the host's output lines (RTS, DTR) and their changes. The device sends bytes back
// (possibly delayed), drives the input lines (CTS, DSR, RI, DCD) and causes line errors
// (parity, framing, overrun, break), which the host sees as CE_ bits of ClearCommError.
// Bytes travel at the wire time of the current settings (one start bit, the data bits,
// the parity bit if any, the stop bits) or, with pacing off, at once.
//
// Threads and locks:
//  - Device callbacks may run on any thread: the host's thread that writes, changes
//    settings or lines, opens or closes, or the port's own I/O thread (paced bytes).
//  - The callbacks of one device never run concurrently: the line holds its device lock
//    around each of them, and delivers in order.
//  - A callback may run while the platform holds the port's internal lock. So a device
//    must not call win:: functions (on any port) from inside a callback; it may call
//    every Line method, from a callback or from any other thread at any time. Line
//    methods never call back into the device, and never wait for the device lock.
//  - Lock order: device lock, then the device's own locks, then the line's data lock.
//    A device's own threads may therefore call Line methods while holding its own locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/linesettings.h"

namespace sim {

// The line settings of the platform's ports (baud rate, parity, data and stop bits in
// DCB codes).
using LineSettings = win::LineSettings;

// Wire time of one character: 1 start bit + data bits + parity bit (if any) + stop bits.
std::chrono::nanoseconds CharacterTime(const LineSettings &settings);
// The parity bit that a character carries under parity (1 odd, 2 even, 3 mark, 4
// space); false for no parity.
bool ParityBit(uint8_t byte, uint8_t dataBits, uint8_t parity);
// The CE_ bits a receiver set to `receiver` finds in a character sent with `sender`:
// CE_FRAME for another speed or character size (or a parity bit of 0 where the receiver
// expects its stop bit), CE_RXPARITY for a parity bit that does not match; 0 when the
// character arrives sound.
uint32_t ReceiveErrors(uint8_t byte, const LineSettings &sender, const LineSettings &receiver);

class Line;

class Device {
 public:
  virtual ~Device() = default;

  // Once, when the instance is bound to its line, before any other callback. The line
  // outlives the device, so the device may keep the reference.
  virtual void Attached(Line &line) { (void)line; }
  // A host opened or closed the port. Opened may refuse the opening (false), as a
  // device held by another program refuses a second: the host gets
  // ERROR_ACCESS_DENIED, and the device has noted why (NoteFailure).
  virtual bool Opened() { return true; }
  virtual void Closed() {}
  // One character arrived from the host: its value masked to the character size, and
  // the settings in force when the host wrote it.
  virtual void HostByte(uint8_t byte, const LineSettings &settings) = 0;
  // The host changed the line settings (only when they differ from the last ones).
  virtual void SettingsChanged(const LineSettings &settings) { (void)settings; }
  // The host's RTS or DTR changed (only on a change).
  virtual void OutputLinesChanged(bool rts, bool dtr) { (void)rts, (void)dtr; }
  // The host started or ended a break.
  virtual void BreakChanged(bool on) { (void)on; }
};

class Line {
 public:
  virtual ~Line() = default;

  // ---- the host port as the device sees it ----
  virtual LineSettings Settings() const = 0;
  virtual bool Rts() const = 0;
  virtual bool Dtr() const = 0;
  virtual bool HostOpen() const = 0;

  // ---- the device's side ----
  // Sends a character to the host, after delay, then taking its wire time (when paced)
  // behind the characters already on their way. errors: the CE_ bits it arrives with
  // (CE_RXPARITY, CE_FRAME, CE_OVERRUN); the character still arrives.
  virtual void Send(uint8_t byte, uint32_t errors = 0,
                    std::chrono::microseconds delay = std::chrono::microseconds{0}) = 0;
  // Sends a character as framed with `sentWith`: the host port finds a parity or
  // framing error itself when its settings on arrival differ (ReceiveErrors), and the
  // character takes the wire time of `sentWith`.
  virtual void SendAs(uint8_t byte, const LineSettings &sentWith,
                      std::chrono::microseconds delay = std::chrono::microseconds{0}) = 0;
  // SendAs, and a line error without a character at once behind it (a network serial
  // server's report that follows the character it tells of): the host never finds the
  // one without the other.
  virtual void SendAsThenLineError(uint8_t byte, const LineSettings &sentWith, uint32_t errors) = 0;
  // A break reaches the host: CE_BREAK and EV_BREAK, no character.
  virtual void SendBreak(std::chrono::microseconds delay = std::chrono::microseconds{0}) = 0;
  // The input lines the device drives, as win::MS_CTS_ON | MS_DSR_ON | MS_RING_ON |
  // MS_RLSD_ON; all off until set. The host sees changes at once (EV_CTS ...).
  virtual void SetModemLines(uint32_t modemStatus) = 0;
  virtual uint32_t ModemLines() const = 0;

  // ---- pacing (on by default) ----
  virtual void SetPaced(bool paced) = 0;
  virtual bool Paced() const = 0;

  // ---- fault injection, for tests ----
  // CTS stays off at the host whatever the device drives.
  virtual void HoldCtsLow(bool hold) = 0;
  // Everything the device sends is lost on the way: the host hears nothing.
  virtual void SetSilent(bool silent) = 0;
  // The host port detects these CE_ errors now (CE_RXPARITY, CE_FRAME, CE_OVERRUN,
  // CE_BREAK), without a character.
  virtual void InjectLineError(uint32_t errors) = 0;
  // The device disappears, like a USB adapter pulled out: transfers on an open handle
  // fail (ERROR_BAD_COMMAND) and the handle stays dead; opening finds no device
  // (ERROR_FILE_NOT_FOUND). false: plugged back in; new opens work again.
  virtual void SetVanished(bool vanished) = 0;
};

// Makes a device for a port-map argument (the text after "sim:<name>:", empty when
// absent). Returns null when it cannot (opening then fails with ERROR_FILE_NOT_FOUND).
using DeviceFactory = std::function<std::shared_ptr<Device>(const std::string &argument)>;

// Registers a factory under a name; false when the name is taken. Safe from static
// initialisers of any translation unit.
bool RegisterDevice(const std::string &name, DeviceFactory factory);

// Puts an instance behind "sim:<name>" (any argument after the name is then ignored),
// in place of any instance attached there before; ports open on the old one keep it
// until they close. Returns the new line.
std::shared_ptr<Line> Attach(const std::string &name, std::shared_ptr<Device> device);
// Removes an attached instance; a port open on it keeps it until it closes.
void Detach(const std::string &name);

// The line behind a port-map value ("sim:loop", "sim:reader:/tmp/card.img"), its device
// made on first use. Null when the value names no device or the factory refused.
std::shared_ptr<Line> FindLine(const std::string &value);

}  // namespace sim

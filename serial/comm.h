// The serial port object: one COM port opened for overlapped I/O, its line settings,
// queue sizes and time-outs, and the two workers that serve it while it is open.
// The program keeps exactly one of them in CommPort. Operations return 0 or the
// system error code of the call that failed, and leave a text in the port error record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/win32.h"

class TZdarzeniaCommThread;
class TZapisOdczytThread;

class TComm {
public:
  TComm();
  // Closes the port before the object goes.
  virtual ~TComm();
  TComm(const TComm &) = delete;
  TComm &operator=(const TComm &) = delete;

  win::HANDLE Handle;                // INVALID_HANDLE_VALUE while closed
  win::OVERLAPPED WriteOverlapped;   // the single-byte write of the I/O worker
  win::OVERLAPPED ReadOverlapped;    // the read of the I/O worker
  win::DCB Dcb;                      // as last read from and written to the port
  win::COMSTAT LineStatus;           // from the last ClearCommError
  std::string PortName;              // device name given to CreateFileA
  win::COMMCONFIG PortConfig;        // read at opening, not used further
  win::COMMTIMEOUTS SavedTimeouts;   // as found at opening, restored at closing
  win::COMMTIMEOUTS Timeouts;        // as this object set them
  std::unique_ptr<TZdarzeniaCommThread> EventThread;  // line-event worker while open
  std::unique_ptr<TZapisOdczytThread> IoThread;       // I/O worker while open
  uint16_t Events;                   // watched line events, by position in EventTable
  uint32_t LineErrors;               // CE_ bits from the last ClearCommError
  uint32_t BaudRate;
  uint32_t Parity;                   // DCB code: 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint32_t StopBits;                 // DCB code: 0 one, 1 one and a half, 2 two
  int32_t DataBits;
  uint32_t InQueueSize;
  uint32_t OutQueueSize;
  uint16_t WriteTimeoutSecs;
  uint16_t ReadTimeoutSecs;

  uint32_t Configure(uint8_t port, uint32_t baud, uint16_t writeSecs, uint16_t readSecs);
  uint32_t Open();
  uint32_t Close();
  bool IsOpen() const;
  // True when the device behind the open port has gone (a USB adapter pulled out, the
  // network serial server's connection lost, a pseudo-terminal's other side closed):
  // from then on every operation on the handle fails with ERROR_BAD_COMMAND, so a
  // transfer that failed for it failed for good, not for want of time.
  bool DeviceGone() const;
  virtual uint32_t OpenDevice();
  void CloseDevice();
  uint32_t ApplySettings();
  uint32_t SetTimeouts(uint16_t writeSecs, uint16_t readSecs);

  // Line events (events.cpp). EventsArrived is the line-event worker's handler and
  // runs on the window thread; LineEvent reacts to one EV_ event.
  virtual void LineEvent(uint32_t ev);
  void EventsArrived(TZdarzeniaCommThread *sender, uint32_t mask);
  // Clears the port's error state as the handling of an EV_ERR does (ClearCommError,
  // the texts of the errors found into the port error record), for a caller that may
  // not come back to a message loop before its next transfer.
  void ClearLineErrors();

  // Transfers (transfer.cpp), called on the I/O worker only.
  uint32_t WriteByte(const uint8_t *p);
  uint32_t ReadBytes(uint8_t *p, uint32_t n);
};

// The one port object of the process: null until the first InitPort, replaced (and the
// previous one released) by every InitPort that finds no open port.
extern TComm *CommPort;

// Whether port n can be opened right now: false for a port open in this or any other
// process, since ports are opened without sharing.
bool PortAvailable(uint8_t port);
// Creates, configures and opens CommPort; 5 when CommPort is already open.
uint32_t InitPort(uint8_t port, uint32_t baud, uint16_t writeSecs, uint16_t readSecs);
// Closes CommPort; 0 when there is none.
uint32_t ClosePort();
// CommPort->DeviceGone(); false when there is no open port.
bool PortDeviceGone();

// The port error record: the last failure of the serial port layer, a text
// (Windows-1250) and a code. Written from the window thread and the I/O worker; the
// text and code of one call always stay together.
void RecordError(const char *text, uint32_t code);
// Replaces the code alone, leaving the text.
void RecordErrorCode(uint32_t code);
// Read access for tests and diagnostics; nothing in the program shows the record.
std::string LastErrorText();
uint32_t LastErrorCode();

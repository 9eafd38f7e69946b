// Single-byte transfers between the window thread and the open port. The window
// thread hands each byte (or each request for one) to the I/O worker and waits for
// the outcome; the worker carries out one overlapped write or read at a time.
//
// The two threads meet only through the manual-reset events below, which order every
// access to the shared values: the window thread writes ByteToWrite before it signals a
// request and reads TransferFailed and ByteRead only after the worker has signalled
// PortFreeEvent. ByteToWrite and TransferFailed, written on both sides, are atomics as
// well, so that even a wait cut short by AbortEvent leaves no data race; ByteRead is
// the read's own buffer, filled by the port and read only after PortFreeEvent.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/win32.h"
#include "serial/watekportu.h"

// Signalled while no transfer is under way; created by each I/O worker at its start.
extern std::atomic<win::HANDLE> PortFreeEvent;
// Ask the worker to write ByteToWrite / to read one byte into ByteRead.
extern std::atomic<win::HANDLE> WriteRequestEvent;
extern std::atomic<win::HANDLE> ReadRequestEvent;
// Created by each Open, signalled by Close and left so: every transfer wait on a
// closed port ends at once. Put in place by UstawienieZdarzeniaPrzerwania.
extern std::atomic<win::HANDLE> AbortEvent;
extern std::atomic<uint8_t> ByteToWrite;
extern uint8_t ByteRead;
// Set by the worker: the last transfer moved no byte.
extern std::atomic<bool> TransferFailed;

// Window thread: true when the worker wrote the byte.
bool SendByte(uint8_t b);
// Window thread: true when the worker read a byte; b is written only then.
bool ReceiveByte(uint8_t &b);
// Empties both driver queues and aborts pending transfers; between transfers only.
void PurgePort();

// Aborts the transfer under way, and every transfer of any port opened from now on,
// until ZniesieniePrzerwaniaTransferow: their waits end at once, as on a closed port.
// For a program that stops on a signal; safe from any thread.
void PrzerwanieTransferow();
// Ports opened from now on transfer again. A port open while transfers were aborted
// stays aborted until it is closed.
void ZniesieniePrzerwaniaTransferow();
// The port's opening: abort is the fresh AbortEvent of the port (the previous port's
// event is closed); it is signalled at once while transfers are aborted.
void UstawienieZdarzeniaPrzerwania(win::HANDLE abort);

// The I/O worker, at time-critical priority. Its construction returns once the worker
// has created its events (or failed to), so a transfer can start right after it.
class TZapisOdczytThread : public TWatekPortu {
public:
  explicit TZapisOdczytThread(win::HANDLE port);
  // Stops the worker if it still runs (Stop, then WaitFor; a transfer under way
  // finishes first) and closes StopEvent.
  ~TZapisOdczytThread() override;

  virtual void DoWrite();  // CommPort->WriteByte of ByteToWrite
  virtual void DoRead();   // CommPort->ReadBytes of one byte into ByteRead

protected:
  void Execute() override;
};

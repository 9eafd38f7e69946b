// What the port's two workers (the I/O worker of transfer.h and the line-event worker of
// events.h) share: the port they serve, the event that stops them, and their start and
// stop with the thread that owns the port.
#pragma once

#include <atomic>

#include "platform/win/thread.h"
#include "platform/win/win32.h"
#include "serial/gotowosc.h"

class TWatekPortu : public vcl::TThread {
public:
  // Ends the worker at its next wait; what it is doing then finishes first.
  void Stop();

  win::HANDLE PortHandle;  // the port it was started for
  std::atomic<win::HANDLE> StopEvent;

protected:
  // Created suspended; the derived constructor sets the worker up, then Uruchomienie.
  explicit TWatekPortu(win::HANDLE port);
  ~TWatekPortu() override = default;

  // Starts the worker and returns once its Execute has called Gotowy: from then on it
  // may be stopped or handed work.
  void Uruchomienie();
  // Execute, once StopEvent and the worker's other events exist (or could not be made).
  void Gotowy() { Ready.Zgloszenie(); }
  // The first step of a derived destructor, before the worker's own members go: stops
  // a worker still running, waits for its end and closes StopEvent.
  void Zakonczenie();

private:
  TGotowosc Ready;
};

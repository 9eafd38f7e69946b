// The line-event worker: waits for the port's line events and has each batch handled
// on the window thread (through Synchronize) by the port object, whose handling clears
// the port's error state and records line errors.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/win/win32.h"
#include "serial/watekportu.h"

// The positions of TComm::Events and the EV_ masks they stand for.
inline constexpr std::array<uint32_t, 9> EventTable = {
    win::EV_BREAK, win::EV_CTS,    win::EV_DSR,    win::EV_ERR,     win::EV_RING,
    win::EV_RLSD,  win::EV_RXCHAR, win::EV_RXFLAG, win::EV_TXEMPTY,
};

// The OR of the EventTable masks of the positions in the set; positions 9 to 15 mean
// nothing.
uint32_t EventTableMask(uint16_t events);

class TZdarzeniaCommThread : public TWatekPortu {
public:
  using TEventsHandler = std::function<void(TZdarzeniaCommThread *sender, uint32_t mask)>;

  // Raises the process to real-time priority, watches the events of the set on the
  // port and returns with the worker running and ready to be stopped.
  TZdarzeniaCommThread(win::HANDLE port, uint16_t events);
  // Stops the worker if it still runs (Stop, then WaitFor) and closes StopEvent. Stop
  // ends it at once if it is waiting for line events, else after the batch it is
  // handling.
  ~TZdarzeniaCommThread() override;

  // Window thread: OnEvents with this worker and EventMask.
  virtual void DispatchEvents();

  uint32_t EventMask = 0;  // the events of the last completed wait
  TEventsHandler OnEvents;

protected:
  void Execute() override;
};

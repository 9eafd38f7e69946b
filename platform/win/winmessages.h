// Window messages posted to all top-level windows (HWND_BROADCAST), carried between
// processes as signals on the D-Bus session bus.
//
// The wire: object path /org/morvidt/WindowMessages, interface
// org.morvidt.WindowMessages, signal Posted, signature "suu": the message number as
// decimal text (no sign, no leading zero), the first parameter (wParam) and the second
// parameter (lParam), 32 bits each as on 32-bit Windows. The number goes as text so that
// a listener can ask the bus for its own number alone (a match on arg0, which D-Bus
// applies to text only). Any program may speak it, for example
//   dbus-send --session --type=signal /org/morvidt/WindowMessages
//     org.morvidt.WindowMessages.Posted string:49152 uint32:4242 uint32:99
// (one command line). Signals of earlier versions, signature "uuu" (the number as an
// integer), still reach a queue that takes every number.
//
// Each thread that calls these functions has a message queue of its own, with its own
// bus connection, opened at the thread's first call; from then on every Posted signal
// on the bus (or, once FilterBroadcastQueue chose one, every one of that number) lands
// in that queue in the order of arrival, the thread's own posts included, as on
// Windows. Signals of another signature are ignored. A queue holds at most 10000
// messages, as Windows limits a queue; a full queue makes room at the expense of the
// number that holds most of it (the arriving message when it is of that number, else
// the oldest of that number), never of the filter's number while another has messages
// there, so that a flood of one number from any program never pushes out the few
// messages of another.
//
// Without a session bus (none configured, or it refuses us) posting fails with
// ERROR_NOT_READY and reading finds nothing; the connection is tried again at most once
// a second, so a bus that appears later is picked up. The bus is the one of
// DBUS_SESSION_BUS_ADDRESS, else the user's bus at $XDG_RUNTIME_DIR/bus, like every
// D-Bus client.
#pragma once

#include <cstdint>

#include "platform/win/win32.h"

namespace win {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HWND = struct HWND__ *;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;  // HWND_BROADCAST: every message here came as a broadcast
  UINT message;
  WPARAM wParam;  // 0 ... 0xFFFFFFFF
  LPARAM lParam;  // sign-extended from 32 bits, as a LONG
  DWORD time;     // GetTickCount() when it reached the queue
  POINT pt;       // always 0, 0
};
using LPMSG = MSG *;

using WNDPROC = LRESULT (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(std::uintptr_t{0xFFFF});

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// Posts to HWND_BROADCAST only (any other window: ERROR_INVALID_WINDOW_HANDLE). wParam
// must fit 32 bits and lParam 32 bits signed or unsigned (else ERROR_INVALID_PARAMETER).
// TRUE once the signal is written to the bus.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The first message of the thread's queue whose number lies in wMsgFilterMin ...
// wMsgFilterMax (both 0: any number), taken out with PM_REMOVE. hWnd is not used: all
// messages belong to the thread's one top-level window.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);

// Hands the message to the thread's window procedure (SetBroadcastWindowProc); 0 when
// there is none.
LRESULT DispatchMessageA(const MSG *lpMsg);

// Sleeps until the queue holds a new message: one that arrived since the thread last
// looked at its queue with PeekMessageA (whatever that look's filter), as on Windows;
// a message left behind by a filtered look does not wake it. A signal handled by the
// thread also ends the wait (TRUE, perhaps with nothing new). FALSE, after waiting up
// to a second, when there is no bus.
BOOL WaitMessage();

// Not a Windows function: ends a WaitMessage of any thread as a signal does (TRUE), or
// the next one at once when none waits. Async-signal-safe: a signal handler calls it
// after noting its signal, so that a wait begun just after the caller last looked at
// the note does not sleep through it.
void InterruptWaitMessage();

// Not a Windows function: opens the calling thread's queue now (the first call of any
// function above does it too), so that everything posted from here on reaches it. TRUE
// when the queue is connected to the bus; FALSE with ERROR_NOT_READY without a bus.
BOOL OpenBroadcastQueue();

// Not a Windows function: from now on the calling thread's queue takes from the bus the
// messages numbered `message` only (0: every number, as at the start), so that a flood
// of other numbers never wakes the thread. The bus applies it: they are not even
// delivered. Messages already in the queue stay. FALSE with ERROR_NOT_READY when the
// bus refused the new subscription (the queue is then closed, to be opened afresh).
BOOL FilterBroadcastQueue(UINT message);

// Not a Windows function: from now on the calling thread's queue takes from the bus
// what the connection named `poster` posts alone (a unique name, as
// BroadcastQueueName gives one: ":1.42"), or every poster's again (null or empty). On
// a bus where many programs post the same number (a hundred drivers reporting to
// their supervisor), a driver that listens to its server alone is not handed every
// other driver's reports to read and drop. The bus applies it, as the number's filter;
// messages already in the queue stay. FALSE with ERROR_INVALID_PARAMETER for a name
// of another form (nothing changes), with ERROR_NOT_READY as FilterBroadcastQueue.
BOOL FilterBroadcastQueuePoster(const char *poster);

// Not a Windows function: the calling thread's connection's name on the bus (":1.42"),
// which others give FilterBroadcastQueuePoster to take its posts alone; empty without
// a bus. A connection made afresh (the bus went away and came back) has a new name.
const char *BroadcastQueueName();

// Not a Windows function: waits until the bus has passed on everything the calling
// thread posted so far, and has put into its queue everything the bus passed to it
// before now. A process that has ended has had its posts passed on (a thread that
// posted does this on its way out, when the process ends normally), so after this call
// they are all in the queue: what a supervisor needs once a driver's process has ended.
// FALSE with ERROR_NOT_READY without a bus.
BOOL SyncBroadcastQueue();

// Not a Windows function: why the calling thread's queue last found the bus out of
// reach (the bus it looked for and the bus library's reason, in English, as "cannot
// connect to the bus unix:path=/run/user/1000/bus: No such file or directory"), for
// the person to read after ERROR_NOT_READY; empty while the queue is connected.
const char *BroadcastQueueProblem();

// Not a Windows function: sets the window procedure of the calling thread's top-level
// window, which stands in for the windows a broadcast reaches. Returns the previous one.
WNDPROC SetBroadcastWindowProc(WNDPROC proc);

}  // namespace win

// Low CPU wake-up latency while serial transfers run.
//
// A byte exchange with a card reader is a chain of threads, each woken by the one
// before: the I/O worker, which carries the overlapped read until the character
// arrives, and the window thread waiting on the worker. An idle CPU in a
// deep sleep state (or a halted virtual CPU) takes tens of microseconds to wake, and
// every link of the chain pays that once per character: at 19200 bit/s a fifth of the
// wire time. Linux's PM QoS interface lets a process ask that idle CPUs stay ready:
// while /dev/cpu_dma_latency is held open with a value written to it, no CPU enters
// a state that takes longer to leave.
//
// The request is best effort, like the scheduling priorities: the device is writable
// by root (or by a group a udev rule grants it to); where it is not, transfers run as
// before, only with the slower wake-ups.
#pragma once

namespace win::detail {

// Counted, process-wide: the first hold opens the request, the last release ends it.
// Returns whether a request is in force after the call.
bool HoldWakeLatency();
void ReleaseWakeLatency();

// Whether a request is in force now.
bool WakeLatencyInForce();

// The calling thread carries serial transfers: ask the scheduler to let it run soon
// after it wakes (a short time slice, which the fair scheduler lets preempt the task
// running on a busy CPU instead of waiting for that task's slice to end). Once per
// thread; real-time threads are left as they are. Best effort, for any user.
void PreferQuickWakeups();

// Tests point the request at a file of their own; nullptr restores the device.
void SetWakeLatencyDevice(const char *path);

}  // namespace win::detail

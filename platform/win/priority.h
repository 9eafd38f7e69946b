// Scheduling priorities, best effort. Linux gives each thread its own nice value; an
// unprivileged process may not lower it below where it is, so every request steps up
// from what was asked until the system accepts, and never fails its caller.
#pragma once

#include <sys/types.h>

namespace win::detail {

// The base of every thread's nice value: that of the main thread, which
// SetPriorityClass moves (0 normal, down to -15 for real-time, as far as allowed).
int ClassNice();

// Gives thread tid the nice value `wanted`, or the nearest higher value the system
// allows (never above the thread's current one when raising priority). Returns the
// value in force afterwards.
int AskNice(pid_t tid, int wanted);

// Asks real-time round-robin scheduling for thread tid; false when refused.
bool AskRealtime(pid_t tid);

// The record behind win::SchedulingGranted (scheduling.h): what a request of this
// process's threads got. ForgetScheduling empties it (for tests).
void NoteRealtime(bool granted, int error);
void NoteNice(int wanted, int got);
void ForgetScheduling();

}  // namespace win::detail

// Not a Windows function: what the process's threads asked of the scheduler and what
// they were granted, for the trace and for a user checking that the package's limits
// rule is in force (README, "Priority"). A priority request never fails its caller: it
// falls back to what the system allows, and this record says how far it got.
#pragma once

#include <string>

namespace win {

struct Scheduling {
  // A thread asked for real-time scheduling; granted, or refused with the system's
  // error number.
  bool realTimeAsked = false;
  bool realTimeGranted = false;
  int realTimeError = 0;
  // A thread asked for a nice value below the one it had: the lowest asked, and the
  // lowest any thread got.
  bool niceAsked = false;
  int niceWanted = 0;
  int niceGot = 0;
};

Scheduling SchedulingGranted();

// One line, as the trace writes it: "real-time granted; nice -15 (asked -20)", empty
// when nothing was asked.
std::string SchedulingText(const Scheduling &s);

}  // namespace win

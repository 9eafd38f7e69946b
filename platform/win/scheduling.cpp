// The record of the process's priority requests (scheduling.h).
#include "platform/win/scheduling.h"

#include <cstring>
#include <mutex>

#include "platform/win/priority.h"

namespace win {
namespace {

std::mutex recordMutex;
Scheduling record;

}  // namespace

namespace detail {

void NoteRealtime(bool granted, int error) {
  std::lock_guard lock(recordMutex);
  record.realTimeAsked = true;
  // One thread granted is what the trace reports: the port's I/O worker asks at every
  // opening, and the system's answer does not change in between.
  if (granted) record.realTimeGranted = true;
  else if (!record.realTimeGranted) record.realTimeError = error;
}

void NoteNice(int wanted, int got) {
  std::lock_guard lock(recordMutex);
  if (!record.niceAsked || wanted < record.niceWanted) record.niceWanted = wanted;
  if (!record.niceAsked || got < record.niceGot) record.niceGot = got;
  record.niceAsked = true;
}

void ForgetScheduling() {
  std::lock_guard lock(recordMutex);
  record = {};
}

}  // namespace detail

Scheduling SchedulingGranted() {
  std::lock_guard lock(recordMutex);
  return record;
}

std::string SchedulingText(const Scheduling &s) {
  std::string text;
  if (s.realTimeAsked) {
    text = s.realTimeGranted ? "real-time granted"
                             : std::string("real-time refused (") + std::strerror(s.realTimeError) + ")";
  }
  if (s.niceAsked) {
    if (!text.empty()) text += "; ";
    text += "nice " + std::to_string(s.niceGot);
    if (s.niceGot != s.niceWanted) text += " (asked " + std::to_string(s.niceWanted) + ")";
  }
  return text;
}

}  // namespace win

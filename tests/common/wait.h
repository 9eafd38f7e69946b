// Waiting for a condition that another thread or process brings about: polled, with a
// limit that only says "it did not hang" (a busy machine stretches every wait).
#pragma once

#include <chrono>
#include <thread>

namespace testcommon {

// True once done() holds; false when the limit passed first. done() is asked every
// `step` meanwhile.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace testcommon

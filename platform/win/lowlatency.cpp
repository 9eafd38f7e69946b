/*
 * Passes on the wake-latency code's answer, keeping no state here.
 */
#include "platform/win/lowlatency.h"

#include "platform/win/wakelatency.h"

namespace win {

bool LowWakeLatencyInForce() { return detail::WakeLatencyInForce(); }

}  // namespace win

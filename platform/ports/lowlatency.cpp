// Whether the process holds its low wake-up latency request (lowlatency.h).
#include "platform/ports/lowlatency.h"

#include "platform/ports/wakelatency.h"

namespace win {

bool LowWakeLatencyInForce() { return detail::WakeLatencyInForce(); }

}  // namespace win

// Not a Windows function: whether the process holds its request for low CPU wake-up
// latency now (wakelatency.h; its open ports ask for it while they carry transfers),
// for a tool that reports the conditions its figures were taken under.
#pragma once

namespace win {

bool LowWakeLatencyInForce();

}  // namespace win

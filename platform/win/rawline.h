// Not a Windows function: the port settings every program of the system that drives a
// line byte by byte wants, as cfmakeraw is for a termios block.
#pragma once

#include "platform/win/win32.h"

namespace win {

// Makes `dcb` a raw line, leaving its speed and frame as they are: binary, parity
// errors reported, no flow control of any kind (CTS, DSR, XON/XOFF), no byte dropped
// or replaced, DTR and RTS on, and a line error never stopping transfers (a damaged
// byte is still a byte to whoever reads it, which then finds the answer wrong).
void MakeRawLine(DCB &dcb);

}  // namespace win

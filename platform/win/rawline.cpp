/*
 * Changes only the caller's DCB; no port is touched here.
 */
#include "platform/win/rawline.h"

namespace win {

void MakeRawLine(DCB &dcb) {
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fNull = 0;
  dcb.fErrorChar = 0;
  // If set, an error would fail transfers until ClearCommError.
  dcb.fAbortOnError = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

}  // namespace win

// The port error record: the serial port layer's single last-failure slot. The window
// thread and the I/O worker both write it, so one mutex keeps each text with its code.
#include <mutex>
#include <string>

#include "serial/comm.h"

namespace {

struct ZapisBledu {
  std::mutex Mutex;
  std::string Text;
  uint32_t Code = 0;
};

// Never destroyed: a worker may still record a failure while the process exits.
ZapisBledu &Zapis() {
  static ZapisBledu *zapis = new ZapisBledu;
  return *zapis;
}

}  // namespace

void RecordError(const char *text, uint32_t code) {
  ZapisBledu &z = Zapis();
  std::lock_guard lock(z.Mutex);
  z.Text = text ? text : "";
  z.Code = code;
}

void RecordErrorCode(uint32_t code) {
  ZapisBledu &z = Zapis();
  std::lock_guard lock(z.Mutex);
  z.Code = code;
}

std::string LastErrorText() {
  ZapisBledu &z = Zapis();
  std::lock_guard lock(z.Mutex);
  return z.Text;
}

uint32_t LastErrorCode() {
  ZapisBledu &z = Zapis();
  std::lock_guard lock(z.Mutex);
  return z.Code;
}

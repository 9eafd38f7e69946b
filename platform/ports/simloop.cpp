// "sim:loop": a loop-back plug. Every character comes back as it was sent (with the
// framing it left with, so a host that changed its settings meanwhile sees the error),
// RTS comes back on CTS, and DTR on DSR, DCD and RI.
#include "platform/ports/simdevice.h"
#include "platform/win/win32.h"

namespace sim {
namespace {

class LoopDevice : public Device {
 public:
  void Attached(Line &line) override { line_ = &line; }
  void HostByte(uint8_t byte, const LineSettings &settings) override { line_->SendAs(byte, settings); }
  void OutputLinesChanged(bool rts, bool dtr) override {
    line_->SetModemLines((rts ? win::MS_CTS_ON : 0) |
                         (dtr ? win::MS_DSR_ON | win::MS_RLSD_ON | win::MS_RING_ON : 0));
  }
  void BreakChanged(bool on) override {
    if (on) line_->SendBreak();
  }

 private:
  Line *line_ = nullptr;
};

}  // namespace

std::shared_ptr<Device> MakeLoopDevice(const std::string &argument) {
  if (!argument.empty()) return nullptr;  // takes none
  return std::make_shared<LoopDevice>();
}

}  // namespace sim

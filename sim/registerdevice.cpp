#include "sim/registerdevice.h"

#include <cstdio>
#include <memory>
#include <string>

#include "sim/registerfile.h"

namespace sim {

namespace {

[[maybe_unused]] const bool registered =
    RegisterDevice("register", [](const std::string &path) -> std::shared_ptr<Device> {
      RegisterData data;
      std::string error;
      if (path.empty()) {
        error = "sim:register needs a register file: sim:register:<file>";
      } else if (LoadRegisterFile(path, data, error)) {
        return std::make_shared<CashRegisterDevice>(std::move(data));
      }
      std::fprintf(stderr, "morvidt: simulated register not available: %s\n", error.c_str());
      return nullptr;
    });

}  // namespace

void CashRegisterDevice::HostByte(uint8_t byte, const LineSettings &settings) {
  Line *line = line_.load();
  if (line == nullptr) return;
  const LineSettings own{register_.Speed(), 0, 8, 0};
  if (ReceiveErrors(byte, settings, own) != 0) {
    ++garbled_;
    return;
  }
  auto delay = std::chrono::microseconds(delay_.load());
  for (uint8_t b : register_.HostByte(byte)) {
    line->SendAs(b, own, delay);
    delay = std::chrono::microseconds{0};
  }
}

}  // namespace sim

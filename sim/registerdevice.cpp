#include "sim/registerdevice.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/trace/portopening.h"
#include "platform/win/win32.h"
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
      // The opening of the port reports it, as the reason it failed.
      win::detail::NoteFailure(portmap::Problem::NoDevice, "the simulated register is not available: " + error);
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
  // Each phase of the answer leaves after the register's think time, counted from the
  // end of what it sent before in this answer (its bytes' wire time when paced).
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<uint8_t> out = register_.HostByte(byte, &pauses);
  const std::vector<size_t> damaged = register_.DamagedBytes();
  auto offset = std::chrono::microseconds(delay_.load());
  const auto wire = line->Paced() ? std::chrono::duration_cast<std::chrono::microseconds>(CharacterTime(own))
                                  : std::chrono::microseconds{0};
  for (size_t i = 0; i < out.size(); ++i) {
    offset += pauses[i];
    if (std::find(damaged.begin(), damaged.end(), i) != damaged.end()) {
      line->Send(out[i], win::CE_FRAME, offset);
    } else {
      line->SendAs(out[i], own, offset);
    }
    offset += wire;
  }
  if (register_.TakeLineLoss()) line->SetVanished(true);
}

}  // namespace sim

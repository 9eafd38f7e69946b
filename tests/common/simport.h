// A simulated device behind a port of the port map: attached under a name of its own,
// "Com<port>" mapped to "sim:<name>" for the life of the object, then detached and the
// map entry put back.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/ports/simdevice.h"
#include "tests/common/env.h"

namespace testcommon {

class SimPort {
 public:
  // paced: bytes cross the line at the wire time of its settings; else at once.
  SimPort(unsigned port, std::string name, std::shared_ptr<sim::Device> device, bool paced = false)
      : name_(std::move(name)), entry_(port, "sim:" + name_), line_(sim::Attach(name_, std::move(device))) {
    line_->SetPaced(paced);
  }
  ~SimPort() { sim::Detach(name_); }
  SimPort(const SimPort &) = delete;
  SimPort &operator=(const SimPort &) = delete;

  sim::Line &Line() { return *line_; }
  const std::shared_ptr<sim::Line> &LinePtr() const { return line_; }

 private:
  std::string name_;
  PortMapEntry entry_;
  std::shared_ptr<sim::Line> line_;
};

}  // namespace testcommon

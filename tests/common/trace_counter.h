// Counts events in the byte trace (MORVIDT_TRACE) of the ports a test opens. How many
// time-outs a link waited out is a count, whatever a busy machine makes of their
// length. A process writes one trace file, the one named when its first traced port
// opened, so every counter of a process names the same file and counts only the lines
// added after it started.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testcommon {

class TraceCounter {
 public:
  // Ports opened from now until Stop() (or the end of the counter) are traced.
  TraceCounter() {
    static const bool cleanup = [] {
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove(Path(), ignored);
      });
      return true;
    }();
    (void)cleanup;
    std::error_code error;
    from_ = std::filesystem::file_size(Path(), error);
    if (error) from_ = 0;
    setenv("MORVIDT_TRACE", Path().c_str(), 1);
  }
  ~TraceCounter() { Stop(); }
  TraceCounter(const TraceCounter &) = delete;
  TraceCounter &operator=(const TraceCounter &) = delete;

  void Stop() { unsetenv("MORVIDT_TRACE"); }

  // Lines holding `what` ("timeout read") since the counter started. A port's lines
  // are all in the file once it has closed.
  int Count(const std::string &what) const {
    std::ifstream in(Path());
    in.seekg(static_cast<std::streamoff>(from_));
    int n = 0;
    std::string line;
    while (std::getline(in, line)) n += line.find(what) != std::string::npos;
    return n;
  }

  static std::string Path() {
    return (std::filesystem::temp_directory_path() / ("morvidt-test-trace-" + std::to_string(getpid()) + ".txt"))
        .string();
  }

 private:
  std::uintmax_t from_ = 0;
};

}  // namespace testcommon

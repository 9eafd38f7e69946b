// Environment variables set for a scope: what was there before (or its absence) comes
// back when the object goes.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace testcommon {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string &value) : ScopedEnv(std::move(name), value.c_str()) {}
  // A null value: the variable is unset for the life of the object.
  ScopedEnv(std::string name, const char *value) : name_(std::move(name)) {
    if (const char *old = getenv(name_.c_str())) old_ = old;
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// What the port map opens for "Com<port>" (MORVIDT_COM<port>), for the life of the
// object.
class PortMapEntry : public ScopedEnv {
 public:
  PortMapEntry(unsigned port, const std::string &value) : ScopedEnv("MORVIDT_COM" + std::to_string(port), value) {}
};

// The test's own environment for a child program, with `changes` applied: a variable
// named there takes its value, or is left out where the value is empty.
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    if (!changes.contains(v.substr(0, v.find('=')))) env.push_back(v);
  }
  for (const auto &[name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// Pointers to the strings, ended by a null, as exec and posix_spawn take an argument
// vector or an environment. They point into `strings`, which must outlive them.
inline std::vector<char *> NullTerminated(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace testcommon

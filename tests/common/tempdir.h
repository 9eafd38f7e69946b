// Temporary directories for tests and benchmarks: made fresh under the system's
// temporary directory, removed with all they hold when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testcommon {

// A fresh directory "<prefix>-XXXXXX"; Path() is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "morvidt-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh directory that is the current one for the life of the object; the one that
// was current before comes back before the directory goes.
class WorkDir {
 public:
  explicit WorkDir(const std::string &prefix = "morvidt-test") : dir_(prefix) {
    std::error_code ignored;
    previous_ = std::filesystem::current_path(ignored);
    if (!dir_.Path().empty()) std::filesystem::current_path(dir_.Path(), ignored);
  }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkDir(const WorkDir &) = delete;
  WorkDir &operator=(const WorkDir &) = delete;

  const std::string &Path() const { return dir_.Path(); }
  std::string operator/(const std::string &name) const { return dir_ / name; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace testcommon

// Whole files read and written as bytes, for fixtures that set up or check a file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testcommon {

// The bytes of a file; empty when it cannot be read. A directory opens as a stream
// whose first read throws (EISDIR): it is no file to read, so it is not opened.
inline std::string ReadFile(const std::string &path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file's content with `bytes`.
inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace testcommon

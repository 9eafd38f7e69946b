#include "sim/muxfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/registerfile.h"

namespace sim {

namespace {

// The words of one line: blanks separate them, double quotes keep blanks inside, "#"
// outside quotes ends the line. False on an unterminated quote.
bool Words(const std::string &line, std::vector<std::string> &words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find_first_of(" \t\r#", i);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

}  // namespace

bool ParseMuxText(const std::string &text, const std::string &directory, MuxData &out,
                  std::string &error) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> w;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string where = "line " + std::to_string(number) + ": ";
    if (!Words(line, w)) {
      error = where + "a quote is not closed";
      return false;
    }
    if (w.empty()) continue;
    const std::string &key = w[0];
    if (key == "text" && w.size() == 2) {
      if (w[1].size() > 12) {
        error = where + "the text has more than 12 characters";
        return false;
      }
      out.text = w[1];
    } else if (key == "password" && w.size() == 2) {
      if (w[1].size() != 8) {
        error = where + "the password must have exactly 8 characters";
        return false;
      }
      out.password = w[1];
    } else if (key == "password-wanted" && w.size() == 2 && (w[1] == "yes" || w[1] == "no")) {
      out.passwordWanted = w[1] == "yes";
    } else if (key == "late" && w.size() == 2) {
      char *end = nullptr;
      long ms = std::strtol(w[1].c_str(), &end, 10);
      if (w[1].empty() || *end != '\0' || ms < 0 || ms > 600000) {
        error = where + "late takes milliseconds, 0 ... 600000";
        return false;
      }
      out.lateMs = static_cast<int>(ms);
    } else if (key == "stray" && w.size() == 2) {
      out.stray.clear();
      std::stringstream list(w[1]);
      std::string item;
      while (std::getline(list, item, ',')) {
        char *end = nullptr;
        long b = std::strtol(item.c_str(), &end, 0);
        if (item.empty() || *end != '\0' || b < 0 || b > 255) {
          error = where + "stray takes bytes, as 0x00,0xFF";
          return false;
        }
        out.stray.push_back(static_cast<uint8_t>(b));
      }
    } else if (key == "channel" && w.size() == 3) {
      if (w[1].size() != 1 || w[1][0] < '1' || w[1][0] > '8') {
        error = where + "the channel must be 1 ... 8";
        return false;
      }
      int k = w[1][0] - '1';
      if (out.present[k]) {
        error = where + "channel " + w[1] + " is described twice";
        return false;
      }
      std::string path = w[2];
      if (path[0] != '/' && !directory.empty()) path = directory + "/" + path;
      std::string why;
      if (!LoadRegisterFile(path, out.registers[k], why)) {
        error = where + why;
        return false;
      }
      out.present[k] = true;
    } else {
      error = where + "expected text \"...\", password XXXXXXXX, password-wanted yes|no, "
                      "late MS, stray B,B... or channel N FILE";
      return false;
    }
  }
  return true;
}

bool LoadMuxFile(const std::string &path, MuxData &out, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "multiplexer file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "multiplexer file " + path + ": cannot be read";
    return false;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
  if (slash == 0) directory = "/";
  if (!ParseMuxText(text.str(), directory, out, error)) {
    error = "multiplexer file " + path + ", " + error;
    return false;
  }
  return true;
}

}  // namespace sim

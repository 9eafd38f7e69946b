#include "platform/ports/portmapfile.h"

#include <strings.h>

namespace portmap {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The port a key names ("COM7", "com7"), 0 when it names none.
unsigned KeyPort(std::string_view key) {
  if (key.size() < 4 || key.size() > 6 || strncasecmp(key.data(), "com", 3) != 0) return 0;
  if (key[3] == '0') return 0;
  unsigned n = 0;
  for (char c : key.substr(3)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= 255 ? n : 0;
}

bool Ignored(std::string_view line) {
  std::string_view t = Trimmed(line);
  return t.empty() || t.front() == '#';
}

// Calls f(line, number) for each line, without its LF.
template <typename F>
void EachLine(std::string_view text, F f) {
  unsigned number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    f(text.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

MapText ParseMapText(std::string_view text) {
  MapText map;
  EachLine(text, [&map](std::string_view line, unsigned number) {
    if (map.badLine != 0 || Ignored(line)) return;
    auto bad = [&](std::string problem) {
      map.badLine = number;
      map.problem = std::move(problem);
    };
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return bad("expected COMn = VALUE");
    const unsigned port = KeyPort(Trimmed(line.substr(0, eq)));
    if (port == 0) return bad("'" + std::string(Trimmed(line.substr(0, eq))) + "' is not a port from COM1 to COM255");
    const std::string_view value = Trimmed(line.substr(eq + 1));
    if (value.empty()) return bad("COM" + std::to_string(port) + " has no value");
    for (char c : value)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return bad("the value of COM" + std::to_string(port) + " holds a control character");
    for (const FileEntry &e : map.entries)
      if (e.port == port)
        return bad("COM" + std::to_string(port) + " is named already on line " + std::to_string(e.line));
    map.entries.push_back({port, std::string(value), number});
  });
  return map;
}

std::string WithEntry(std::string_view text, unsigned port, const std::string &value) {
  const std::string entry = "COM" + std::to_string(port) + " = " + value;
  std::string out;
  bool replaced = false;
  EachLine(text, [&](std::string_view line, unsigned) {
    const size_t eq = line.find('=');
    if (!replaced && !Ignored(line) && eq != std::string_view::npos && KeyPort(Trimmed(line.substr(0, eq))) == port) {
      out += entry;
      replaced = true;
    } else {
      out += line;
    }
    out += '\n';
  });
  if (!replaced) out += entry + '\n';
  return out;
}

}  // namespace portmap

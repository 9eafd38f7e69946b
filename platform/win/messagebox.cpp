/*
 * Routes message boxes through one replaceable handler shared by the process, with a terminal
 * fallback that answers IDOK at once.
 */
#include "platform/win/messagebox.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/text/cp1250.h"

namespace vcl {

namespace {
// Built on first use, so a handler can be installed even during static initialisation.
MessageBoxHandler &handler() {
  static MessageBoxHandler h;
  return h;
}
}  // namespace

int MessageBox(const char *text, const char *caption, unsigned flags) {
  if (handler()) return handler()(text ? text : "", caption ? caption : "", flags);
  std::string line = cp1250::ToTerminal(caption ? caption : "") + ": " + cp1250::ToTerminal(text ? text : "");
  std::fprintf(stderr, "%s\n", line.c_str());
  return IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) { return std::exchange(handler(), std::move(h)); }

}  // namespace vcl

#include "platform/qt/display.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vcl {
namespace {

bool Set(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Qt's message handler is a plain function: what the guard of the moment holds.
QtMessageHandler previous = nullptr;
NoDisplayReport report = nullptr;
int status = 0;

// Qt's messages while the platform starts, held until it is known whether it started.
struct Message {
  QtMsgType type;
  const char *category;  // Qt's categories are names that live as long as the program
  QString text;
};
std::vector<Message> held;

void PassOn(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (previous != nullptr)
    previous(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void Handler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type != QtFatalMsg) {
    held.push_back({type, context.category, text});
    return;
  }
  // Qt's fatal text ends in a list of plugins and the advice to reinstall; the warning
  // before it (that the display did not answer) says best what failed, else the
  // fatal text's first line.
  const QString why = !held.empty() ? held.back().text : text.section(QLatin1Char('\n'), 0, 0);
  std::string where;
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (Set(name)) where += std::string(name) + "=" + std::getenv(name) + "; ";
  report(("the display could not be opened (" + where + "Qt: " + why.toStdString() + ")").c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

bool DisplayNamed(int argc, char **argv) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
  // Qt takes its options with one dash or two.
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] == '-' && a[1] == '-') ++a;
    if (std::strcmp(a, "-platform") == 0 || std::strncmp(a, "-platform=", 10) == 0) return true;
  }
  return false;
}

PlatformGuard::PlatformGuard(NoDisplayReport r, int s) {
  report = r;
  status = s;
  previous = qInstallMessageHandler(Handler);
}

PlatformGuard::~PlatformGuard() {
  qInstallMessageHandler(previous);
  // It started: what Qt said meanwhile goes where it would have gone.
  for (const Message &m : held)
    PassOn(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category), m.text);
  held.clear();
  previous = nullptr;
}

}  // namespace vcl

// The one QApplication these tests share; made on first use, on the offscreen
// platform unless the environment names another.
#pragma once

#include <QApplication>
#include <cstdlib>

inline QApplication *TestApplication() {
  static int argc = 1;
  static char name[] = "platform_qt_test";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

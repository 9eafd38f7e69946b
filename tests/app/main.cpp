// The window tests: one QApplication for the whole program (offscreen unless the
// environment names another platform) and the class library's application object over
// it, as the window program has. Each test installs the message boxes it needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/qt/application.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  vcl::TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

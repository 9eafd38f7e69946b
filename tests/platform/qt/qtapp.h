// The one QApplication these tests share: made before the first test, on the
// offscreen platform unless the environment names another, and destroyed after the
// last, so that nothing of Qt's is left behind at exit.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[18] = "platform_qt_test";
  char *argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline const bool kQtEnvironmentAdded = (::testing::AddGlobalTestEnvironment(new QtEnvironment), true);

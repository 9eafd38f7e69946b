// The class library's application object over QApplication.
//
// One exists while the window program runs; Application points to the one made
// last. Initialize
// installs the program's message boxes (task-modal Qt boxes) and wakes Qt's loop for
// TThread::Synchronize requests, so that they are served in the message loop and in
// the nested loop of every message box. The destructor undoes both and destroys the
// forms it created.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win/messagebox.h"

namespace vcl {

class TForm;

class TApplication {
 public:
  // Uses the QApplication that exists, else creates one on argc and argv (argc must
  // outlive this object).
  TApplication(int &argc, char **argv);
  ~TApplication();
  TApplication(const TApplication &) = delete;
  TApplication &operator=(const TApplication &) = delete;

  void Initialize();
  void SetTitle(const char *title);  // Windows-1250
  const char *Title() const { return title_.c_str(); }

  // Creates a form of class T into form; the first one created is the main form. The
  // application owns it and sets form back to null when it destroys it, so form must
  // outlive the application (a global, like fEdycjaDanych).
  template <class T>
  void CreateForm(T *&form) {
    form = new T();
    if (mainForm_ == nullptr) mainForm_ = form;
    forms_.push_back([&form] {
      delete form;
      form = nullptr;
    });
  }
  TForm *MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until the main form is closed
  // (only then: closing other windows, message boxes included, ends nothing).
  void Run();
  // Ends the message loop Run runs; nothing when it does not run.
  void Terminate();

  // The standard display of an exception: a message box with its text, under the
  // application's title.
  void ShowException(const std::exception &e);
  void ShowException(const char *message);  // message in Windows-1250

  int MessageBox(const char *text, const char *caption, unsigned flags);

 private:
  std::unique_ptr<QApplication> own_;
  std::string title_;
  TForm *mainForm_ = nullptr;
  std::vector<std::function<void()>> forms_;  // destroyers, in order of creation
  bool initialized_ = false;
  bool running_ = false;
  bool quitOnLastWindowClosed_;
  MessageBoxHandler previousBox_;
  TApplication *previous_;  // the one Application pointed to before, if any
};

extern TApplication *Application;

}  // namespace vcl

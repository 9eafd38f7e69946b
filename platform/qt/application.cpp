#include "platform/qt/application.h"

#include <QMetaObject>
#include <utility>

#include "platform/qt/ansi.h"
#include "platform/qt/forms.h"
#include "platform/qt/qtmessagebox.h"
#include "platform/qt/windowsconventions.h"
#include "platform/win/thread.h"

namespace vcl {

TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv) : previous_(Application) {
  if (QApplication::instance() == nullptr) own_ = std::make_unique<QApplication>(argc, argv);
  Application = this;
  // Only the main form's closing ends the program (Terminate). Qt would also post a
  // quit whenever the last visible window closes, a message box included, even with
  // no loop running; the next loop to run, a message box's, would then end at once.
  quitOnLastWindowClosed_ = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  if (initialized_) {
    SetSynchronizeWakeup({});
    SetMessageBoxHandler(std::move(previousBox_));
  }
  for (auto &destroy : forms_) destroy();
  forms_.clear();
  mainForm_ = nullptr;
  QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed_);
  if (Application == this) Application = previous_;
}

void TApplication::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  previousBox_ = SetMessageBoxHandler(QtMessageBox);
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
    InstallWindowsConventions(*app);
  // A worker thread that queues a Synchronize request has it run by the message loop
  // (or the loop of a message box) on the main thread: posting to qApp wakes it.
  SetSynchronizeWakeup([] {
    QMetaObject::invokeMethod(
        qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
}

void TApplication::SetTitle(const char *title) {
  title_ = title != nullptr ? title : "";
  QGuiApplication::setApplicationDisplayName(AnsiToQString(title_));
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->show();
  running_ = true;
  QApplication::exec();
  running_ = false;
}

void TApplication::Terminate() {
  // Only Run's loop is ended; with none running there is nothing to end.
  if (running_) QCoreApplication::quit();
}

void TApplication::ShowException(const std::exception &e) { ShowException(e.what()); }

void TApplication::ShowException(const char *message) {
  // The text ends with a full stop, unless its last character is one or sorts before
  // it (a blank, a comma, most punctuation), as the class library's display has it.
  std::string text = message != nullptr ? message : "";
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  MessageBox(text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

int TApplication::MessageBox(const char *text, const char *caption, unsigned flags) {
  return vcl::MessageBox(text, caption, flags);
}

}  // namespace vcl

#include "platform/qt/keypress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/qt/ansi.h"

namespace vcl {

std::string TypedChars(const QKeyEvent &event) {
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:  // X11 gives it the text DEL; it types nothing
      return {};
    case Qt::Key_Backspace:
      return "\b";
    default:
      return QStringToAnsi(event.text());
  }
}

namespace {

class KeyPressFilter : public QObject {
 public:
  KeyPressFilter(QWidget *control, const TKeyPressEvent *handler)
      : QObject(control), control_(control), handler_(handler) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != control_ || event->type() != QEvent::KeyPress || replaying_ || !*handler_) return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    const std::string typed = TypedChars(key);
    if (typed.empty()) return false;
    std::string kept;
    for (char c : typed) {
      char k = c;
      (*handler_)(control_, k);
      if (k != 0) kept += k;
    }
    if (kept == typed) return false;
    if (!kept.empty()) Replay(kept);
    return true;  // the original keystroke is gone
  }

 private:
  // The handler typed something else: the control gets a keystroke of that text.
  void Replay(const std::string &text) {
    const bool backspace = text == "\b";
    QKeyEvent replaced(QEvent::KeyPress, backspace ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier,
                       AnsiToQString(text));
    replaying_ = true;
    QCoreApplication::sendEvent(control_, &replaced);
    replaying_ = false;
  }

  QWidget *control_;
  const TKeyPressEvent *handler_;
  bool replaying_ = false;
};

}  // namespace

void InstallKeyPressFilter(QWidget *control, const TKeyPressEvent *handler) {
  control->installEventFilter(new KeyPressFilter(control, handler));
  // Typed characters must come as key events: an input method would hand the control
  // composed text that no key-press handler ever sees.
  control->setAttribute(Qt::WA_InputMethodEnabled, false);
}

}  // namespace vcl

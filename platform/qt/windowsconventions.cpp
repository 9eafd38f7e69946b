/*
 * An application-wide event filter turns Enter into a button click and a translator supplies Qt's
 * texts; both are children of the application object, and a property on it keeps the combined
 * installation from running twice.
 */
#include "platform/qt/windowsconventions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

namespace vcl {

namespace {

class EnterOnButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on the numeric keypad carries KeypadModifier, so that flag is ignored; Ctrl+Enter or
    // Shift+Enter passes on untouched.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // The key reaches the focused widget first, then its parents: act once, there.
    auto *button = qobject_cast<QPushButton *>(watched);
    if (button == nullptr || button != QApplication::focusWidget() || !button->isEnabled())
      return false;
    // Repeats of a held key are swallowed without a click, so holding Enter presses the button
    // once.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

bool InstallPolishQtTexts(QApplication &app) {
  auto *translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_pl"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void InstallEnterPressesFocusedButton(QApplication &app) {
  app.installEventFilter(new EnterOnButton(&app));
}

void InstallWindowsConventions(QApplication &app) {
  if (app.property("morvidtWindowsConventions").toBool()) return;
  app.setProperty("morvidtWindowsConventions", true);
  // The result is ignored: without the translations the Enter filter is still installed.
  InstallPolishQtTexts(app);
  InstallEnterPressesFocusedButton(app);
}

}  // namespace vcl

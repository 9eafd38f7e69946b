/*
 * Turns a Windows-style message box call into a modal QMessageBox. The flags choose the icon, the
 * window in use becomes the parent, and exec serves events in a nested loop until the box closes.
 */
#include "platform/qt/qtmessagebox.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/win/messagebox.h"
#include "platform/qt/ansi.h"
#include "platform/qt/application.h"
#include "platform/qt/forms.h"

namespace vcl {

namespace {

constexpr unsigned MB_ICONMASK = 0x000000F0;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONWARNING = 0x00000030;

QMessageBox::Icon IconOf(unsigned flags) {
  // The icon is a number within the masked bits, not a set of flags: 0x30 (warning) contains the
  // bit of 0x20 (question), so the whole field is compared.
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The box is centred over the window the user works in.
QWidget *Owner() {
  if (QWidget *active = QApplication::activeWindow()) return active;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    if (Application->MainForm()->isVisible()) return Application->MainForm();
  }
  return nullptr;
}

}  // namespace

int QtMessageBox(const char *text, const char *caption, unsigned flags) {
  QMessageBox box(IconOf(flags), AnsiToQString(caption), AnsiToQString(text), QMessageBox::Ok, Owner());
  // Qt's default guesses the format and could render a text holding tags as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return IDOK;
}

}  // namespace vcl

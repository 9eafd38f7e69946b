#include "platform/qt/forms.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>

#include "platform/qt/ansi.h"
#include "platform/qt/application.h"
#include "platform/qt/stdctrls.h"

namespace vcl {

TForm::TForm(QWidget *parent) : QWidget(parent, Qt::Window) {
  setFont(SansFont(8));
  // The face colour of buttons, as dialog windows of the class library have.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void TForm::SetCaption(const char *caption) { setWindowTitle(AnsiToQString(caption)); }

void TForm::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (cursor == crHourGlass) {
    setCursor(Qt::WaitCursor);
    // Paint now what changed before (disabled buttons): the loop that would paint it
    // does not run again until the work is over.
    if (isVisible()) repaint();
  } else {
    unsetCursor();
  }
}

QObject *TForm::FindComponent(const char *name) const { return findChild<QObject *>(QString::fromLatin1(name)); }

void TForm::showEvent(QShowEvent *event) {
  if (!event->spontaneous()) {
    if (screenCenter_ && screen() != nullptr) move(screen()->availableGeometry().center() - rect().center());
    if (OnShow) OnShow(this);
  }
  QWidget::showEvent(event);
}

void TForm::closeEvent(QCloseEvent *event) {
  QWidget::closeEvent(event);
  // Closing the main form ends the program, whatever other windows are open.
  if (event->isAccepted() && Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

}  // namespace vcl

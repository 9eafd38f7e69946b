// The class library's form: a top-level window whose controls sit at pixel positions
// of its client area, with the form's cursor, look-up of a control by name and the
// show event.
#pragma once

#include <QWidget>

#include "platform/qt/classes.h"

namespace vcl {

using TCursor = int;
constexpr TCursor crDefault = 0;  // the standard arrow
constexpr TCursor crHourGlass = -11;

class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget *parent = nullptr);

  // Caption of the window (Windows-1250).
  void SetCaption(const char *caption);
  // Places the window in the centre of its screen each time before it is shown.
  void SetScreenCenter(bool center) { screenCenter_ = center; }

  // The cursor over the form. The hourglass shows at once, before the window thread
  // goes on with the long work it announces and stops serving the window.
  void SetCursor(TCursor cursor);
  TCursor Cursor() const { return cursor_; }

  // The control with this name (its objectName), or null.
  QObject *FindComponent(const char *name) const;

  void Close() { close(); }

  // Runs each time the window is being shown (not on restoring it from an icon).
  TNotifyEvent OnShow;

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  TCursor cursor_ = crDefault;
  bool screenCenter_ = false;
};

}  // namespace vcl

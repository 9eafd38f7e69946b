// The class library's standard controls over Qt widgets: static text, a single-line
// edit, a push button and a bevel. Controls are placed by pixel position on their
// form; texts are Windows-1250 bytes.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/qt/classes.h"

namespace vcl {

// The platform's default sans-serif font at a point size of a 96 dpi screen: the
// controls are placed in pixels of such a screen, so the text is sized in them too.
QFont SansFont(int points, bool bold = false);

// Static text that sizes itself to its caption, its left and top kept (AutoSize).
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget *parent);
  void SetCaption(const char *caption);
};

// Single-line text edit (a mask edit without a mask behaves as a plain edit).
class TMaskEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TMaskEdit(QWidget *parent);
  std::string Text() const;
  void SetText(const char *text);
  // Width that shows sample whole in the edit's font, frame and margins included.
  int WidthFor(const QString &sample) const;

  TKeyPressEvent OnKeyPress;
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(QWidget *parent);
  void SetCaption(const char *caption);

  TNotifyEvent OnClick;
};

// A lowered box drawn round other controls; it lies beneath them and takes no input.
class TBevel : public QFrame {
  Q_OBJECT
 public:
  explicit TBevel(QWidget *parent);
};

}  // namespace vcl

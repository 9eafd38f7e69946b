#include "platform/qt/cspin.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "platform/qt/ansi.h"
#include "platform/qt/keypress.h"
#include "platform/qt/sysutils.h"

namespace vcl {

namespace {
// What may be typed into a number: digits, the signs, and control characters other
// than Enter (Backspace, the clipboard shortcuts).
bool IsValidChar(char c) {
  const auto code = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || (code < 32 && c != '\r');
}
}  // namespace

TCSpinEdit::TCSpinEdit(QWidget *parent) : QAbstractSpinBox(parent) {
  InstallKeyPressFilter(this, &OnKeyPress);
  lineEdit()->setText(QStringLiteral("0"));
  // The buttons follow the text: a typed value may disable one of them.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { update(); });
}

void TCSpinEdit::SetMinValue(int v) {
  min_ = v;
  update();
}

void TCSpinEdit::SetMaxValue(int v) {
  max_ = v;
  update();
}

int TCSpinEdit::Clamped(int v) const { return v < min_ ? min_ : v > max_ ? max_ : v; }

int TCSpinEdit::Value() const {
  int v = 0;
  return TryStrToInt(Text().c_str(), v) ? v : min_;
}

void TCSpinEdit::SetValue(int v) { lineEdit()->setText(QString::number(Clamped(v))); }

std::string TCSpinEdit::Text() const { return QStringToAnsi(lineEdit()->text()); }

void TCSpinEdit::SetText(const char *text) { lineEdit()->setText(AnsiToQString(text)); }

void TCSpinEdit::stepBy(int steps) {
  const long long v = static_cast<long long>(Value()) + steps;
  SetValue(static_cast<int>(std::clamp<long long>(v, min_, max_)));
  if (hasFocus()) selectAll();
}

QValidator::State TCSpinEdit::validate(QString &, int &) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled TCSpinEdit::stepEnabled() const {
  const int v = Value();
  StepEnabled enabled = StepNone;
  if (v < max_) enabled |= StepUpEnabled;
  if (v > min_) enabled |= StepDownEnabled;
  return enabled;
}

void TCSpinEdit::keyPressEvent(QKeyEvent *event) {
  for (char c : TypedChars(*event)) {
    if (!IsValidChar(c)) {
      event->accept();  // refused, and not passed on to the form either
      return;
    }
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void TCSpinEdit::focusOutEvent(QFocusEvent *event) {
  // A whole number outside the range becomes the nearest bound; any other text stays.
  const int v = Value();
  if (Clamped(v) != v) SetValue(v);
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace vcl

// The class library's spin edit TCSpinEdit: an edit for a whole number with two spin
// buttons.
//
// The text is free: it may hold anything while the user types (the edit refuses only
// characters that cannot belong to a number). Value reads the text as a whole number,
// or gives MinValue when it is not one. The range is enforced when the edit loses the
// focus, when the value is set and when the buttons or the arrow keys step it by 1.
#pragma once

#include <QAbstractSpinBox>
#include <string>

#include "platform/qt/classes.h"

namespace vcl {

class TCSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit TCSpinEdit(QWidget *parent);

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  // The text as a whole number; MinValue when it is not one. Not clamped: a typed 16
  // in a range 0..15 reads 16 until the edit loses the focus.
  int Value() const;
  // Shows v brought into the range.
  void SetValue(int v);
  std::string Text() const;  // Windows-1250
  void SetText(const char *text);

  // Runs before the spin edit's own check of the character.
  TKeyPressEvent OnKeyPress;

  void stepBy(int steps) override;
  QValidator::State validate(QString &input, int &pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  int Clamped(int v) const;

  int min_ = 0;
  int max_ = 100;
};

}  // namespace vcl

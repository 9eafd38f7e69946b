// The dialog that adds or edits one job: its fields, checked before it closes.
#pragma once

#include <QDialog>

#include "tools/supervisor/zadania.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// Adding or editing one job.
class OknoZadania : public QDialog {
  Q_OBJECT
 public:
  OknoZadania(const Zadanie &z, const QStringList &zajete, QWidget *parent = nullptr);
  Zadanie zadanie() const;
  void accept() override;

 private:
  QLineEdit *nazwa_, *program_, *wejscie_, *wyjscie_, *ustawienia_, *katalog_, *godziny_;
  QPlainTextEdit *srodowisko_;
  QSpinBox *coMinut_;
  QLabel *blad_;
  QStringList zajete_;
};

// The head office's window: a row per shop and job with its live state, progress and
// last result, shops offline marked with since when, filters (a shop, failures only),
// and the run ends of every shop as a history. Polish, like the shop's window.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include "tools/supervisor/flota.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class OknoFloty : public QMainWindow {
  Q_OBJECT
 public:
  explicit OknoFloty(Flota *flota, QWidget *parent = nullptr);

  QTableWidget *tabelaKas() const { return kasy_; }
  QTableWidget *tabelaHistorii() const { return historia_; }
  QLineEdit *filtrSklepu() const { return filtrSklepu_; }
  QCheckBox *tylkoNieudane() const { return tylkoNieudane_; }

 private:
  void zadanie(int indeks);
  void sklep(const QString &nazwa);
  void koniec(int indeks);
  void filtrowanie();
  bool widocznyWiersz(const QString &sklep, bool nieudany) const;
  void pasekStanu();

  Flota *flota_;
  QTableWidget *kasy_, *historia_;
  QLineEdit *filtrSklepu_;
  QCheckBox *tylkoNieudane_;
  QLabel *stan_;
  QTimer zegarPaska_;
  bool polaczony_ = false;
};

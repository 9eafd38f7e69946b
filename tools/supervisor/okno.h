// The supervisor's main window: the jobs with their live runs, the controls, the history
// (the job dialog is oknozadania.*).
#pragma once

#include <QDialog>
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <optional>

#include "tools/supervisor/nadzorca.h"
#include "tools/supervisor/oknozadania.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

class OknoNadzoru : public QMainWindow {
  Q_OBJECT
 public:
  // How long counters that changed wait before the rows show them.
  static constexpr int OdstepLicznikowMs = 250;

  // `bledy`: what was wrong with the job file as read (shown; editing is then refused
  // so that the jobs left out are not lost by saving over them).
  OknoNadzoru(const QString &plikZadan, const PlikZadan &plik, const QList<BladPliku> &bledy,
              const QString &plikHistorii, QWidget *parent = nullptr);

  Nadzorca *nadzorca() const { return nadzorca_; }
  QTableWidget *tabelaZadan() const { return zadania_; }
  QTableWidget *tabelaHistorii() const { return historia_; }
  // The row of a job, -1 when there is none.
  int wiersz(const QString &nazwa) const;
  // Selects the jobs' rows (as a person's clicks would).
  void zaznaczenie(const QStringList &nazwy);

  // The window's actions, as its buttons call them.
  void uruchomZaznaczone();
  void uruchomWszystkie();
  void wstrzymajZaznaczone();
  void wznowZaznaczone();
  void przerwijZaznaczone();
  void zakonczZaznaczone();
  void pokazWyjscie();
  void pokazRaport();
  void pokazKomunikaty();
  void pokazRaportHistorii();
  void odswiezenieHistorii();
  // Adds (or with `stara` replaces) a job and saves the job file; false with the reason
  // shown when it cannot.
  bool zapisanieZadania(const Zadanie &z, const QString &stara = {});
  bool usuniecieZadania(const QString &nazwa);
  // Reads the job file again (after it was mended in an editor); its faults are shown as
  // at the start.
  void wczytanieZadan();
  // A change of the job file on disk: read again unless a job's dialog is open (then the
  // save looks at it).
  void zmianaPlikuZadan();
  // The last file opened for viewing (output, report, standard error).
  QPlainTextEdit *podglad() const { return podglad_; }

 protected:
  void closeEvent(QCloseEvent *e) override;

 private:
  void budowa();
  void wypelnienieZadan();
  void odswiezenieWiersza(const QString &nazwa);
  void odswiezeniePaska(int w, const QString &nazwa);
  // Counters that changed wait for the next of the few refreshes a second.
  void postepZadania(const QString &nazwa);
  void odswiezenieLicznikow();
  void odswiezenieCzasow();
  void odswiezenieStanu();
  void dodaj();
  void edytuj();
  void usun();
  QStringList zaznaczone() const;
  // The command for the run of every selected job that has one.
  void naZaznaczonych(bool (Przebieg::*polecenie)());
  void podgladPliku(const QString &tytul, const QString &plik, bool cp1250);
  void bladZapisu(const QString &tekst);
  void pokazanieBledow(const QList<BladPliku> &bledy);
  // The job file's bytes on disk now (none: it does not exist).
  std::optional<QByteArray> naDysku() const;
  // Before a save: the job file as it is on disk, taken in when it changed unseen.
  // False when the save is not to be made (faults in it, or a person declined).
  bool przedZapisem(PlikZadan &plik, const QString &zadanie, bool nowe);
  bool zapisaniePliku(const PlikZadan &plik);
  void obserwowanie();
  QString plikZadan_;
  bool edycjaZablokowana_;
  Nadzorca *nadzorca_;
  QTabWidget *karty_ = nullptr;
  QTableWidget *zadania_ = nullptr;
  QTableWidget *historia_ = nullptr;
  QCheckBox *tylkoNieudane_ = nullptr;
  QLabel *bledyPliku_ = nullptr;
  QLabel *stanHistorii_ = nullptr;
  QLabel *stan_ = nullptr;
  QPushButton *dodaj_ = nullptr, *edytuj_ = nullptr, *usun_ = nullptr;
  QPlainTextEdit *podglad_ = nullptr;
  QList<WpisHistorii> wpisyHistorii_;  // as shown, newest first
  QTimer zegar_;
  QSet<QString> liczniki_;  // jobs whose counters changed since the rows showed them
  QTimer zegarLicznikow_;
  // The job file as last read or written here: a different one on disk is a change this
  // window has not seen.
  std::optional<QByteArray> tresc_;
  QFileSystemWatcher obserwator_;
  bool dialogOtwarty_ = false;
};

/*
 * Shows the jobs of one Nadzorca in a table and its past runs in a second one, and turns clicks,
 * keys and dialogs into calls on it. Signals drive the display: a change of state redraws the
 * job's row, counters are gathered and written in batches, and a half-second timer renews the
 * times and looks for jobs held by other supervisors. Table rows follow the order of
 * nadzorca_->zadania(), so a new job list must be followed by wypelnienieZadan. An edit passes
 * przedZapisem, which compares the disk with tresc_, then zapisaniePliku, which writes the file
 * and only then gives the jobs to nadzorca_.
 */
#include "tools/supervisor/okno.h"
#include "tools/supervisor/komorka.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "platform/text/cp1250.h"
#include "tools/supervisor/laczeserwera.h"

namespace {

// The order must match the header labels set in budowa. KLiczba stays last, as it serves as the
// number of columns.
enum Kolumna {
  KZadanie,
  KKasa,
  KStan,
  KWymiany,
  KWiersze,
  KCzas,
  KPostep,
  KWynik,
  KHarmonogram,
  KLiczba
};
// Tied in the same way to the labels of historia_, with HLiczba as the column count.
enum KolumnaHistorii {
  HPoczatek,
  HZadanie,
  HStan,
  HWynik,
  HTekst,
  HWymiany,
  HWiersze,
  HCzas,
  HLiczba
};

// The second colour marks stopped runs and also jobs that another supervisor is running.
const QColor KolorBledu(255, 214, 214);
const QColor KolorZatrzymania(255, 240, 200);

// Whole seconds, rounded down; hours are neither padded nor wrapped at a day. For 3725000 ms, s is
// 3725, which gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
QString Czas(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

// A job may have both kinds of schedule, then joined with "; ". With neither the text is empty.
QString OpisHarmonogramu(const Harmonogram &h) {
  QStringList t;
  if (!h.godziny.isEmpty()) t << QStringLiteral("codziennie %1").arg(TekstGodzin(h.godziny));
  if (h.coMinut > 0) t << QStringLiteral("co %1 min").arg(h.coMinut);
  return t.join("; ");
}

}  // namespace

OknoNadzoru::OknoNadzoru(const QString &plikZadan, const PlikZadan &plik,
                         const QList<BladPliku> &bledy, const QString &plikHistorii,
                         QWidget *parent)
    : QMainWindow(parent),
      plikZadan_(plikZadan),
      edycjaZablokowana_(!bledy.isEmpty()),
      nadzorca_(new Nadzorca(plik, plikHistorii, this)) {
  setWindowTitle(QStringLiteral("Nadzór sterowników kas"));
  // Must come before the four calls below, which write to the widgets it creates.
  budowa();
  pokazanieBledow(bledy);
  wypelnienieZadan();
  odswiezenieHistorii();
  odswiezenieStanu();
  connect(nadzorca_, &Nadzorca::zmianaZadania, this, &OknoNadzoru::odswiezenieWiersza);
  // A driver may report every exchange, and sixty-four of them thousands of times a
  // second: the counters go to the rows a few times a second, states at once.
  zegarLicznikow_.setSingleShot(true);
  // The timer is single-shot and postepZadania starts it, so it runs only while there are counters
  // to show.
  zegarLicznikow_.setInterval(OdstepLicznikowMs);
  connect(&zegarLicznikow_, &QTimer::timeout, this, &OknoNadzoru::odswiezenieLicznikow);
  connect(nadzorca_, &Nadzorca::postepZadania, this, &OknoNadzoru::postepZadania);
  connect(nadzorca_, &Nadzorca::koniecPrzebiegu, this, [this] {
    odswiezenieHistorii();
    odswiezenieStanu();
  });
  zegar_.setInterval(500);
  connect(&zegar_, &QTimer::timeout, this, &OknoNadzoru::odswiezenieCzasow);
  zegar_.start();
  nadzorca_->sprawdzenieObcych();
  // From here on tresc_ is the content this window knows; zmianaPlikuZadan and przedZapisem
  // compare the disk with it.
  tresc_ = naDysku();
  // The file itself and its directory: a file replaced whole (by us, by an editor) is a
  // new file the watch on the old one does not follow.
  connect(&obserwator_, &QFileSystemWatcher::fileChanged, this, &OknoNadzoru::zmianaPlikuZadan);
  connect(&obserwator_, &QFileSystemWatcher::directoryChanged, this, &OknoNadzoru::zmianaPlikuZadan);
  obserwowanie();
  // Comes last, so that a scheduled start finds the rows filled and the signals connected.
  nadzorca_->wlaczenieHarmonogramu();
}

// Run again after each change and each save, because QFileSystemWatcher drops a file that was
// removed or replaced. The watch on the directory reports when the file is back. Paths already
// watched are skipped, and so are missing ones, which cannot be added.
void OknoNadzoru::obserwowanie() {
  const QString katalog = QFileInfo(plikZadan_).absolutePath();
  if (!obserwator_.directories().contains(katalog) && QFileInfo(katalog).isDir())
    obserwator_.addPath(katalog);
  if (!obserwator_.files().contains(plikZadan_) && QFileInfo::exists(plikZadan_))
    obserwator_.addPath(plikZadan_);
}

// No value means there is no file; empty bytes mean an empty file or one that would not open. One
// byte more than the limit is read so that the caller can tell: a size of 1048577 is over 1 << 20,
// while exactly 1048576 still passes.
std::optional<QByteArray> OknoNadzoru::naDysku() const {
  QFile f(plikZadan_);
  if (!f.exists()) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  // As WczytaniePlikuZadan: past a megabyte it is no job file, and it is not kept.
  return f.read((1 << 20) + 1);
}

// Besides both watches, dodaj and edytuj call this after a cancelled dialog, to catch up on a
// change held back meanwhile.
void OknoNadzoru::zmianaPlikuZadan() {
  obserwowanie();
  // The dialog runs its own event loop, so these signals arrive while it is open, and a reload
  // would change the list under it. Equal content means the event came from the window's own save
  // or from another file in the directory.
  if (dialogOtwarty_ || naDysku() == tresc_) return;
  // Nothing of this window's own is unsaved (each edit is saved at once): the file on
  // disk is the one to show.
  wczytanieZadan();
}

void OknoNadzoru::budowa() {
  auto *srodek = new QWidget;
  auto *uklad = new QVBoxLayout(srodek);
  // The type of akcja is left open so that any slot of the window fits. The button is returned for
  // the three that pokazanieBledow switches on and off.
  auto przycisk = [&](QHBoxLayout *rzad, const QString &tekst, const char *nazwa, auto akcja) {
    auto *p = new QPushButton(tekst);
    p->setObjectName(nazwa);
    connect(p, &QPushButton::clicked, this, akcja);
    rzad->addWidget(p);
    return p;
  };
  auto *rzad1 = new QHBoxLayout;
  dodaj_ = przycisk(rzad1, QStringLiteral("Dodaj..."), "dodaj", &OknoNadzoru::dodaj);
  edytuj_ = przycisk(rzad1, QStringLiteral("Zmień..."), "edytuj", &OknoNadzoru::edytuj);
  usun_ = przycisk(rzad1, QStringLiteral("Usuń"), "usun", &OknoNadzoru::usun);
  rzad1->addSpacing(16);
  przycisk(rzad1, QStringLiteral("Uruchom"), "uruchom", &OknoNadzoru::uruchomZaznaczone);
  przycisk(rzad1, QStringLiteral("Uruchom wszystkie"), "uruchomWszystkie",
           &OknoNadzoru::uruchomWszystkie);
  rzad1->addSpacing(16);
  przycisk(rzad1, QStringLiteral("Wczytaj plik zadań"), "wczytaj", &OknoNadzoru::wczytanieZadan);
  rzad1->addStretch();
  auto *rzad2 = new QHBoxLayout;
  przycisk(rzad2, QStringLiteral("Wstrzymaj"), "wstrzymaj", &OknoNadzoru::wstrzymajZaznaczone);
  przycisk(rzad2, QStringLiteral("Wznów"), "wznow", &OknoNadzoru::wznowZaznaczone);
  przycisk(rzad2, QStringLiteral("Przerwij"), "przerwij", &OknoNadzoru::przerwijZaznaczone);
  przycisk(rzad2, QStringLiteral("Zakończ (SIGTERM)"), "zakoncz", &OknoNadzoru::zakonczZaznaczone);
  rzad2->addSpacing(16);
  przycisk(rzad2, QStringLiteral("Plik wyjściowy"), "wyjscie", &OknoNadzoru::pokazWyjscie);
  przycisk(rzad2, QStringLiteral("Raport"), "raport", &OknoNadzoru::pokazRaport);
  przycisk(rzad2, QStringLiteral("Komunikaty programu"), "komunikaty",
           &OknoNadzoru::pokazKomunikaty);
  rzad2->addStretch();

  bledyPliku_ = new QLabel;
  bledyPliku_->setObjectName("bledyPliku");
  bledyPliku_->setWordWrap(true);
  bledyPliku_->setTextFormat(Qt::RichText);
  bledyPliku_->setStyleSheet("QLabel { background: #ffd6d6; padding: 4px; }");
  bledyPliku_->hide();

  zadania_ = new QTableWidget(0, KLiczba);
  zadania_->setObjectName("zadania");
  zadania_->setHorizontalHeaderLabels(
      {QStringLiteral("Zadanie"), QStringLiteral("Kasa"), QStringLiteral("Stan"),
       QStringLiteral("Wymiany"), QStringLiteral("Wiersze"), QStringLiteral("Czas"),
       QStringLiteral("Postęp"), QStringLiteral("Wynik"), QStringLiteral("Harmonogram")});
  zadania_->setSelectionBehavior(QAbstractItemView::SelectRows);
  zadania_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  zadania_->verticalHeader()->hide();
  zadania_->setWordWrap(false);
  // The result takes the width left over by the other columns, which start with the widths below.
  zadania_->horizontalHeader()->setSectionResizeMode(KWynik, QHeaderView::Stretch);
  for (auto [k, szerokosc] : {std::pair{KZadanie, 210},
                              {KKasa, 45},
                              {KStan, 130},
                              {KWymiany, 70},
                              {KWiersze, 65},
                              {KCzas, 65},
                              {KPostep, 100},
                              {KHarmonogram, 160}})
    zadania_->setColumnWidth(k, szerokosc);
  // A double click does not go through the button edytuj_, so disabling the button is not enough
  // and the lock is tested here; the shortcuts below do the same.
  connect(zadania_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (!edycjaZablokowana_) edytuj();
  });
  // On the list, as on Windows: Delete removes the selected jobs, Enter edits the one.
  for (const auto &klawiszIAkcja : {std::pair{Qt::Key_Delete, &OknoNadzoru::usun},
                                    {Qt::Key_Return, &OknoNadzoru::edytuj},
                                    {Qt::Key_Enter, &OknoNadzoru::edytuj}}) {
    // A copy for the lambda to capture, as the list the loop walks over is gone by the time a key
    // is pressed.
    const auto akcja = klawiszIAkcja.second;
    // WidgetShortcut limits the key to the moments when the table itself has the focus; Delete
    // pressed elsewhere in the window removes no job.
    auto *skrot = new QShortcut(QKeySequence(klawiszIAkcja.first), zadania_, nullptr, nullptr,
                                Qt::WidgetShortcut);
    connect(skrot, &QShortcut::activated, this, [this, akcja] {
      if (!edycjaZablokowana_) (this->*akcja)();
    });
  }

  auto *kartaZadan = new QWidget;
  auto *uz = new QVBoxLayout(kartaZadan);
  uz->addLayout(rzad1);
  uz->addLayout(rzad2);
  uz->addWidget(bledyPliku_);
  uz->addWidget(zadania_);

  historia_ = new QTableWidget(0, HLiczba);
  historia_->setObjectName("historia");
  historia_->setHorizontalHeaderLabels({QStringLiteral("Początek"), QStringLiteral("Zadanie"),
                                        QStringLiteral("Stan"), QStringLiteral("Wynik"),
                                        QStringLiteral("Tekst"), QStringLiteral("Wymiany"),
                                        QStringLiteral("Wiersze"), QStringLiteral("Czas")});
  historia_->setSelectionBehavior(QAbstractItemView::SelectRows);
  historia_->setSelectionMode(QAbstractItemView::SingleSelection);
  historia_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  historia_->verticalHeader()->hide();
  historia_->setWordWrap(false);
  historia_->horizontalHeader()->setSectionResizeMode(HTekst, QHeaderView::Stretch);
  historia_->setColumnWidth(HPoczatek, 150);
  historia_->setColumnWidth(HZadanie, 230);
  // The slot takes no row number: it works from the selected row, so the button and the double
  // click can share it.
  connect(historia_, &QTableWidget::cellDoubleClicked, this, &OknoNadzoru::pokazRaportHistorii);
  tylkoNieudane_ = new QCheckBox(QStringLiteral("Tylko nieudane"));
  tylkoNieudane_->setObjectName("tylkoNieudane");
  connect(tylkoNieudane_, &QCheckBox::toggled, this, &OknoNadzoru::odswiezenieHistorii);
  auto *kartaHistorii = new QWidget;
  auto *uh = new QVBoxLayout(kartaHistorii);
  auto *rzadH = new QHBoxLayout;
  rzadH->addWidget(tylkoNieudane_);
  przycisk(rzadH, QStringLiteral("Otwórz raport"), "raportHistorii",
           &OknoNadzoru::pokazRaportHistorii);
  przycisk(rzadH, QStringLiteral("Odśwież"), "odswiezHistorie", &OknoNadzoru::odswiezenieHistorii);
  rzadH->addStretch();
  uh->addLayout(rzadH);
  stanHistorii_ = new QLabel;
  stanHistorii_->setObjectName("stanHistorii");
  stanHistorii_->setWordWrap(true);
  stanHistorii_->setStyleSheet("QLabel { background: #ffd6d6; padding: 4px; }");
  stanHistorii_->hide();
  uh->addWidget(stanHistorii_);
  uh->addWidget(historia_);

  karty_ = new QTabWidget;
  karty_->addTab(kartaZadan, QStringLiteral("Zadania"));
  karty_->addTab(kartaHistorii, QStringLiteral("Historia"));
  uklad->addWidget(karty_);
  setCentralWidget(srodek);
  stan_ = new QLabel;
  statusBar()->addWidget(stan_, 1);
  resize(1120, 440);
}

// Faulty jobs are left out of the list that was read, and a save writes the whole list, so editing
// with faults present would delete those jobs from the file. That is why any entry here locks the
// edits.
void OknoNadzoru::pokazanieBledow(const QList<BladPliku> &bledy) {
  edycjaZablokowana_ = !bledy.isEmpty();
  dodaj_->setEnabled(!edycjaZablokowana_);
  edytuj_->setEnabled(!edycjaZablokowana_);
  usun_->setEnabled(!edycjaZablokowana_);
  if (bledy.isEmpty()) {
    bledyPliku_->hide();
    return;
  }
  QStringList t;
  // The label shows rich text, so the descriptions are escaped. With 23 faults, 20 are listed and
  // the last line says "... i 3 dalszych".
  for (const BladPliku &b : bledy.mid(0, 20)) t << b.opis(plikZadan_).toHtmlEscaped();
  if (bledy.size() > 20) t << QStringLiteral("... i %1 dalszych").arg(bledy.size() - 20);
  bledyPliku_->setText(
      QStringLiteral(
          "<b>Błędy w pliku zadań</b> (zadania z błędami pominięto; popraw plik i wczytaj "
          "go ponownie, edycja w oknie jest do tego czasu wyłączona):<br>") +
      t.join("<br>"));
  bledyPliku_->show();
}

// tresc_ is renewed together with the jobs, so that later events of the watch are compared with
// what was read here. A missing file is no fault: it gives a default PlikZadan, as an oversized
// one does, but the latter with an error.
void OknoNadzoru::wczytanieZadan() {
  QList<BladPliku> bledy;
  tresc_ = naDysku();
  PlikZadan plik;
  if (tresc_ && tresc_->size() > (1 << 20))
    bledy.append(BladPliku{0, QStringLiteral("plik zbyt duży na plik zadań")});
  else if (tresc_)
    plik = OdczytanieZadan(*tresc_, bledy);
  // The notice counts as a fault and locks editing too. A save starts from nadzorca_->plik(),
  // which still holds the old message number, and would write it over the new one.
  if (!nadzorca_->ustawieniePliku(plik))
    bledy.prepend(BladPliku{
        0, QStringLiteral("nowy numer komunikatu obowiązuje, gdy żaden sterownik nie pracuje; "
                          "wczytaj plik ponownie później")});
  pokazanieBledow(bledy);
  wypelnienieZadan();
  odswiezenieStanu();
}

// Row w belongs to job w of the list; wiersz and zaznaczone rely on it. Each row gets a new bar,
// owned by the table, and it must be in place before odswiezenieWiersza, which looks it up to set
// it.
void OknoNadzoru::wypelnienieZadan() {
  const QList<Zadanie> &lista = nadzorca_->zadania();
  zadania_->setRowCount(static_cast<int>(lista.size()));
  for (int w = 0; w < lista.size(); ++w) {
    auto *pasek = new QProgressBar;
    pasek->setTextVisible(false);
    pasek->setRange(0, 1);
    pasek->setValue(0);
    zadania_->setCellWidget(w, KPostep, pasek);
    odswiezenieWiersza(lista[w].nazwa);
  }
}

// Returns the index in nadzorca_'s list, which is the table row once wypelnienieZadan has run, or
// -1 for a name not there.
int OknoNadzoru::wiersz(const QString &nazwa) const {
  const QList<Zadanie> &lista = nadzorca_->zadania();
  for (int w = 0; w < lista.size(); ++w)
    if (lista[w].nazwa == nazwa) return w;
  return -1;
}

void OknoNadzoru::odswiezenieWiersza(const QString &nazwa) {
  const int w = wiersz(nazwa);
  // Between ustawieniePliku and wypelnienieZadan the list may already be longer than the table, so
  // the row is checked against both.
  if (w < 0 || w >= zadania_->rowCount()) return;
  const Zadanie &z = nadzorca_->zadania()[w];
  const Przebieg *p = nadzorca_->przebieg(nazwa);
  QColor tlo;
  if (p && p->stan() == Stan::Nieudany) tlo = KolorBledu;
  if (p && p->stan() == Stan::Zatrzymany) tlo = KolorZatrzymania;
  QString stan = p ? NazwaStanu(p->stan()) : QString();
  if (p && p->nieOdpowiada()) stan += QStringLiteral(" (nie odpowiada)");
  // Run by another supervisor (the service, cron): shown, not started twice.
  if (const qint64 kto = nadzorca_->wlascicielZadania(nazwa); kto != 0 && (!p || Koncowy(p->stan()))) {
    // Reached only when the job has no live run here, whose own state would take precedence. An
    // owner of 4120 gives "prowadzi proces 4120"; -1, a process not known, gives the general text.
    stan = kto > 0 ? QStringLiteral("prowadzi proces %1").arg(kto)
                   : QStringLiteral("prowadzi inny nadzorca");
    tlo = KolorZatrzymania;
  }
  QString wynik;
  if (p && Koncowy(p->stan())) {
    // A negative result is no exit code to show, so a dash stands in for it.
    wynik = p->wynik() >= 0 ? QString::number(p->wynik()) : QStringLiteral("–");
    if (!p->tekst().isEmpty()) wynik += QStringLiteral(": ") + p->tekst();
  }
  Komorka(zadania_, w, KZadanie, z.nazwa, tlo);
  // A relative wejscie is taken from the job's working directory; absoluteFilePath leaves an
  // absolute one as it is.
  Komorka(zadania_, w, KKasa,
          NumerKasyZWejscia(QDir(z.katalogRoboczy()).absoluteFilePath(z.wejscie)), tlo);
  Komorka(zadania_, w, KStan, stan, tlo);
  Komorka(zadania_, w, KWymiany, p ? QString::number(p->wymiany()) : QString(), tlo);
  Komorka(zadania_, w, KWiersze, p ? QString::number(p->wiersze()) : QString(), tlo);
  Komorka(zadania_, w, KCzas, p && p->stan() != Stan::Oczekuje ? Czas(p->milisekundy()) : QString(),
          tlo);
  Komorka(zadania_, w, KWynik, wynik, tlo);
  Komorka(zadania_, w, KHarmonogram, OpisHarmonogramu(z.harmonogram), tlo);
  // The row has just received the current counters, so a refresh still waiting for this job is not
  // needed.
  liczniki_.remove(nazwa);
  odswiezeniePaska(w, nazwa);
  odswiezenieStanu();
}

// Empty for no run or a waiting one, full after success, empty after any other end. A live run is
// measured against the lines of the last successful one: with razem 2000, 500 lines fill a
// quarter, and 2500 are cut to 2000 and show a full bar.
void OknoNadzoru::odswiezeniePaska(int w, const QString &nazwa) {
  const Przebieg *p = nadzorca_->przebieg(nazwa);
  if (auto *pasek = qobject_cast<QProgressBar *>(zadania_->cellWidget(w, KPostep))) {
    const quint32 razem = nadzorca_->oczekiwaneWiersze(nazwa);
    if (!p || p->stan() == Stan::Oczekuje) {
      pasek->setRange(0, 1);
      pasek->setValue(0);
    } else if (Koncowy(p->stan())) {
      pasek->setRange(0, 1);
      pasek->setValue(p->stan() == Stan::Zakonczony ? 1 : 0);
    } else if (razem > 0) {
      // QProgressBar counts in int, so the quint32 total is limited before the cast.
      pasek->setRange(0, static_cast<int>(std::min<quint32>(razem, 1u << 30)));
      pasek->setValue(static_cast<int>(std::min(p->wiersze(), razem)));
    } else {
      pasek->setRange(0, 0);  // busy: the total is not known
    }
  }
}

// Names gather in a set, so many reports of one job cost one refresh. A running timer is left
// alone: start() would begin the interval again, and a steady flow of reports would keep putting
// the refresh off.
void OknoNadzoru::postepZadania(const QString &nazwa) {
  liczniki_.insert(nazwa);
  if (!zegarLicznikow_.isActive()) zegarLicznikow_.start();
}

void OknoNadzoru::odswiezenieLicznikow() {
  // Takes the names and leaves the set empty, so reports that come later belong to the next round.
  const QSet<QString> nazwy = std::exchange(liczniki_, {});
  for (const QString &nazwa : nazwy) {
    const int w = wiersz(nazwa);
    const Przebieg *p = nadzorca_->przebieg(nazwa);
    // The job may have left the list between its report and this refresh.
    if (w < 0 || w >= zadania_->rowCount() || !p) continue;
    for (const auto &[k, n] : {std::pair{KWymiany, p->wymiany()}, std::pair{KWiersze, p->wiersze()}}) {
      const QString tekst = QString::number(n);
      // Only a changed text is set, which spares the repaint, and the cell keeps its colour.
      if (QTableWidgetItem *i = zadania_->item(w, k); i && i->text() != tekst) i->setText(tekst);
    }
    odswiezeniePaska(w, nazwa);
  }
}

void OknoNadzoru::odswiezenieCzasow() {
  // A job another supervisor ran is free again once it ended there, and its run is in
  // the history then.
  if (nadzorca_->sprawdzenieObcych()) odswiezenieHistorii();
  for (const Zadanie &z : nadzorca_->zadania()) {
    const Przebieg *p = nadzorca_->przebieg(z.nazwa);
    // A waiting run has no time yet, and the time of an ended one no longer moves;
    // odswiezenieWiersza has shown it.
    if (p && !Koncowy(p->stan()) && p->stan() != Stan::Oczekuje)
      Komorka(zadania_, wiersz(z.nazwa), KCzas, Czas(p->milisekundy()));
  }
}

// Called for each refreshed row and after each reading or save, so the label is touched only when
// the text differs. The third placeholder stays empty while the link is up.
void OknoNadzoru::odswiezenieStanu() {
  QString t =
      QStringLiteral("Plik zadań: %1   •   komunikat %2%3   •   w toku: %4 (naraz najwyżej %5)")
          .arg(plikZadan_)
          .arg(nadzorca_->plik().komunikat)
          .arg(nadzorca_->lacze()->polaczone()
                   ? QString()
                   : QStringLiteral(" (brak magistrali D-Bus: bez podglądu)"))
          .arg(nadzorca_->aktywne())
          .arg(nadzorca_->plik().rownoczesnie);
  if (nadzorca_->bladHistorii())
    t += QStringLiteral("   •   nie można dopisać historii: %1").arg(nadzorca_->opisBleduHistorii());
  if (stan_->text() != t) stan_->setText(t);
}

// Entry r of wpisyHistorii_ is shown in row r, and pokazRaportHistorii depends on that, so the
// list and the table are rebuilt together.
void OknoNadzoru::odswiezenieHistorii() {
  wpisyHistorii_.clear();
  StanOdczytuHistorii odczyt;
  // The filter comes after the reading: it thins out the entries returned and fetches no others in
  // their place.
  for (const WpisHistorii &w : OdczytanieHistorii(nadzorca_->plikHistorii(), 5000, &odczyt))
    if (!tylkoNieudane_->isChecked() || !w.udany()) wpisyHistorii_.append(w);
  QStringList uwagi;
  if (!odczyt.blad.isEmpty()) uwagi << QStringLiteral("Historii nie można odczytać: %1").arg(odczyt.blad);
  if (odczyt.nieczytelne > 0)
    uwagi << QStringLiteral("Nieczytelne wiersze historii (pominięte): %1").arg(odczyt.nieczytelne);
  if (nadzorca_->bladHistorii())
    uwagi << QStringLiteral("Nie można dopisać historii: %1").arg(nadzorca_->opisBleduHistorii());
  stanHistorii_->setText(uwagi.join("\n"));
  stanHistorii_->setVisible(!uwagi.isEmpty());
  historia_->setRowCount(static_cast<int>(wpisyHistorii_.size()));
  for (int r = 0; r < wpisyHistorii_.size(); ++r) {
    const WpisHistorii &w = wpisyHistorii_[r];
    // An entry holds its state as text, hence the comparison with the name of Zatrzymany and not
    // with the enum value.
    const QColor tlo =
        w.udany() ? QColor()
                  : (w.stan == NazwaStanu(Stan::Zatrzymany) ? KolorZatrzymania : KolorBledu);
    Komorka(historia_, r, HPoczatek, w.poczatek.toString("yyyy-MM-dd HH:mm:ss"), tlo);
    Komorka(historia_, r, HZadanie, w.zadanie, tlo);
    Komorka(historia_, r, HStan, w.stan, tlo);
    Komorka(historia_, r, HWynik, w.wynik >= 0 ? QString::number(w.wynik) : QStringLiteral("–"),
            tlo);
    Komorka(historia_, r, HTekst, w.tekst, tlo);
    Komorka(historia_, r, HWymiany, QString::number(w.wymiany), tlo);
    Komorka(historia_, r, HWiersze, QString::number(w.wiersze), tlo);
    // The history keeps seconds with a fraction: 75.5 becomes 75500 ms and is shown as "0:01:15".
    Komorka(historia_, r, HCzas, Czas(static_cast<qint64>(w.sekundy * 1000)), tlo);
  }
}

// Names are returned, not rows, because the callers may change the list as they go: in usun each
// removal moves the rows below it.
QStringList OknoNadzoru::zaznaczone() const {
  QStringList nazwy;
  const QList<Zadanie> &lista = nadzorca_->zadania();
  for (const QModelIndex &i : zadania_->selectionModel()->selectedRows())
    if (i.row() < lista.size()) nazwy << lista[i.row()].nazwa;
  return nazwy;
}

// Replaces the selection and skips unknown names. The Select flag adds each row to those already
// selected, so several jobs can end up marked.
void OknoNadzoru::zaznaczenie(const QStringList &nazwy) {
  zadania_->clearSelection();
  for (const QString &n : nazwy) {
    const int w = wiersz(n);
    if (w < 0) continue;
    zadania_->selectionModel()->select(zadania_->model()->index(w, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void OknoNadzoru::uruchomZaznaczone() {
  for (const QString &n : zaznaczone()) nadzorca_->uruchomienie(n);
}

void OknoNadzoru::uruchomWszystkie() {
  for (const Zadanie &z : nadzorca_->zadania()) nadzorca_->uruchomienie(z.nazwa);
}

// Calls one command of Przebieg on the latest run of each selected job; a job with no run is
// passed over. The bool result is not used, as the rows show the state.
void OknoNadzoru::naZaznaczonych(bool (Przebieg::*polecenie)()) {
  for (const QString &n : zaznaczone())
    if (Przebieg *p = nadzorca_->przebieg(n)) (p->*polecenie)();
}

void OknoNadzoru::wstrzymajZaznaczone() { naZaznaczonych(&Przebieg::wstrzymanie); }
void OknoNadzoru::wznowZaznaczone() { naZaznaczonych(&Przebieg::wznowienie); }
void OknoNadzoru::przerwijZaznaczone() { naZaznaczonych(&Przebieg::przerwanie); }
void OknoNadzoru::zakonczZaznaczone() { naZaznaczonych(&Przebieg::zakonczenie); }

// An empty path or a file that will not open gives a view with a message instead of the content.
// kodowanie1250 is set for output files and reports; the program's messages are read in the
// system's local encoding.
void OknoNadzoru::podgladPliku(const QString &tytul, const QString &plik, bool kodowanie1250) {
  QFile f(plik);
  QString tresc;
  if (plik.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    tresc = QStringLiteral("Pliku %1 nie ma (już lub jeszcze).").arg(plik);
  } else {
    // A view, not an editor: the first megabyte is plenty for a person to read.
    const QByteArray b = f.read(1 << 20);
    tresc = kodowanie1250 ? QString::fromStdString(cp1250::ToUtf8(
                                std::string_view(b.constData(), static_cast<size_t>(b.size()))))
                          : QString::fromLocal8Bit(b);
    // The file is opened without text mode, so CRLF line ends still carry their '\r'.
    tresc.remove('\r');
  }
  auto *okno = new QDialog(this);
  // show() does not block, so several views can be open at once, and each deletes itself when
  // closed.
  okno->setAttribute(Qt::WA_DeleteOnClose);
  okno->setWindowTitle(tytul + QStringLiteral(" – ") + plik);
  podglad_ = new QPlainTextEdit(tresc);
  podglad_->setObjectName("podglad");
  podglad_->setReadOnly(true);
  podglad_->setLineWrapMode(QPlainTextEdit::NoWrap);
  podglad_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto *u = new QVBoxLayout(okno);
  u->addWidget(podglad_);
  okno->resize(760, 420);
  okno->show();
}

void OknoNadzoru::pokazWyjscie() {
  for (const QString &n : zaznaczone())
    if (Przebieg *p = nadzorca_->przebieg(n))
      podgladPliku(QStringLiteral("Plik wyjściowy"), p->plikWyjscia(), true);
}

void OknoNadzoru::pokazRaport() {
  for (const QString &n : zaznaczone())
    if (Przebieg *p = nadzorca_->przebieg(n))
      podgladPliku(QStringLiteral("Raport"), p->plikRaportu(), true);
}

void OknoNadzoru::pokazKomunikaty() {
  for (const QString &n : zaznaczone())
    if (Przebieg *p = nadzorca_->przebieg(n))
      podgladPliku(QStringLiteral("Komunikaty programu"), p->plikBledow(), false);
}

void OknoNadzoru::pokazRaportHistorii() {
  const QModelIndexList w = historia_->selectionModel()->selectedRows();
  // The index is checked because the selection belongs to the table and the entries to a separate
  // list.
  if (w.isEmpty() || w[0].row() >= wpisyHistorii_.size()) return;
  const WpisHistorii &wpis = wpisyHistorii_[w[0].row()];
  podgladPliku(
      QStringLiteral("Raport przebiegu %1").arg(wpis.poczatek.toString("yyyy-MM-dd HH:mm:ss")),
      wpis.raport, true);
}

// Shares the label with the faults of the file but does not lock editing. The next successful save
// or a reading without faults hides it.
void OknoNadzoru::bladZapisu(const QString &tekst) {
  bledyPliku_->setText(tekst.toHtmlEscaped());
  bledyPliku_->show();
}

namespace {

// A job as the file writes it, to compare two versions of it.
QByteArray Zapisane(const Zadanie *z) {
  // No job gives empty bytes: two missing jobs compare equal, while a missing one differs from one
  // that exists.
  if (!z) return {};
  // The other settings stay at their defaults on both sides, so only the job itself can make the
  // two texts differ.
  PlikZadan p;
  p.zadania = {*z};
  return TrescPlikuZadan(p);
}

// The pointer leads into the list given and holds only as long as that list is not changed.
const Zadanie *Szukane(const QList<Zadanie> &lista, const QString &nazwa) {
  for (const Zadanie &z : lista)
    if (z.nazwa == nazwa) return &z;
  return nullptr;
}

}  // namespace

// Decides whether an edit may go on, and may replace plik with the version on disk. The caller
// must therefore apply its edit to plik after this call, not before. On false nothing may be
// written.
bool OknoNadzoru::przedZapisem(PlikZadan &plik, const QString &zadanie, bool nowe) {
  const std::optional<QByteArray> teraz = naDysku();
  if (teraz == tresc_) return true;
  // Changed on disk since it was read here: the edit goes into the file as it is now,
  // so that what was written by hand stays.
  QList<BladPliku> bledy;
  // A file gone from the disk counts as one without jobs, so changing or removing a job leads to
  // the question below.
  const PlikZadan swiezy = teraz ? OdczytanieZadan(*teraz, bledy) : PlikZadan{};
  const Zadanie *tu = Szukane(plik.zadania, zadanie);
  const Zadanie *tam = Szukane(swiezy.zadania, zadanie);
  if (!bledy.isEmpty()) {
    wczytanieZadan();  // its faults shown, editing off until it is mended
    return false;
  }
  if (nowe && tam) {
    // The reading comes first, since without faults it hides the label in which bladZapisu then
    // puts the reason.
    wczytanieZadan();
    bladZapisu(QStringLiteral("Zadanie \"%1\" dodano już w pliku %2 poza oknem; "
                              "plik wczytano ponownie.").arg(zadanie, plikZadan_));
    return false;
  }
  // Only the edited job is compared. If the limit on runs or another job was changed by hand, no
  // question is asked and both changes stay.
  if (!nowe && Zapisane(tu) != Zapisane(tam) &&
      QMessageBox::question(
          this, windowTitle(),
          QStringLiteral("Zadanie \"%1\" zmieniono w pliku %2 także poza oknem. Zastąpić "
                         "tamtą zmianę zmianą z okna? (Nie: plik zostaje, jak jest, i zostanie "
                         "wczytany ponownie.)")
              .arg(zadanie, plikZadan_)) != QMessageBox::Yes) {
    wczytanieZadan();
    return false;
  }
  // From here tu must not be used: it points into the list just replaced.
  plik = swiezy;
  return true;
}

bool OknoNadzoru::zapisaniePliku(const PlikZadan &plik) {
  QString blad;
  // On failure the function ends before nadzorca_ is touched, so the supervisor goes on with the
  // jobs it had.
  if (!ZapisaniePlikuZadan(plikZadan_, plik, blad)) {
    bladZapisu(blad);
    return false;
  }
  // Taken from the disk after the write, so that the event this save causes finds equal content
  // and does not start a reload.
  tresc_ = naDysku();
  obserwowanie();
  bledyPliku_->hide();
  nadzorca_->ustawieniePliku(plik);
  wypelnienieZadan();
  odswiezenieStanu();
  return true;
}

// An empty stara means a new job; otherwise it is the name before the edit, which may change.
// Renaming A to B looks for A on disk, checks B against all names but A, and puts B in A's place
// in the list.
bool OknoNadzoru::zapisanieZadania(const Zadanie &z, const QString &stara) {
  if (edycjaZablokowana_) return false;
  PlikZadan plik = nadzorca_->plik();
  if (!przedZapisem(plik, stara.isEmpty() ? z.nazwa : stara, stara.isEmpty())) return false;
  QList<Zadanie> lista = plik.zadania;
  QStringList inne;
  for (const Zadanie &k : lista)
    if (k.nazwa != stara) inne << k.nazwa;
  // Checked against the list przedZapisem returned, which may hold names added by hand after the
  // dialog collected its own.
  const QString powod = SprawdzenieZadania(z, inne);
  if (!powod.isEmpty()) {
    bladZapisu(powod);
    return false;
  }
  qsizetype w = -1;
  for (qsizetype i = 0; !stara.isEmpty() && i < lista.size(); ++i)
    if (lista[i].nazwa == stara) w = i;
  // An edited job is missing here when it was deleted on disk and the user chose to keep the
  // window's version; it is then appended, like a new one.
  if (w >= 0)
    lista[w] = z;
  else
    lista.append(z);
  plik.zadania = lista;
  return zapisaniePliku(plik);
}

bool OknoNadzoru::usuniecieZadania(const QString &nazwa) {
  if (edycjaZablokowana_) return false;
  PlikZadan plik = nadzorca_->plik();
  if (!przedZapisem(plik, nazwa, false)) return false;
  qsizetype w = -1;
  for (qsizetype i = 0; i < plik.zadania.size(); ++i)
    if (plik.zadania[i].nazwa == nazwa) w = i;
  // The version taken from disk may no longer have the job, and then there is nothing to write.
  if (w < 0) return false;
  plik.zadania.removeAt(w);
  return zapisaniePliku(plik);
}

void OknoNadzoru::dodaj() {
  QStringList zajete;
  for (const Zadanie &z : nadzorca_->zadania()) zajete << z.nazwa;
  OknoZadania okno(Zadanie{}, zajete, this);
  // Holds back reloads while exec() runs its event loop. After acceptance, przedZapisem deals with
  // a change made on disk in the meantime; after cancelling, zmianaPlikuZadan does.
  dialogOtwarty_ = true;
  const bool przyjete = okno.exec() == QDialog::Accepted;
  dialogOtwarty_ = false;
  if (przyjete)
    zapisanieZadania(okno.zadanie());
  else
    zmianaPlikuZadan();
}

void OknoNadzoru::edytuj() {
  const QStringList nazwy = zaznaczone();
  // The dialog edits one job, so an empty or multiple selection does nothing.
  if (nazwy.size() != 1) return;
  const int w = wiersz(nazwy[0]);
  QStringList zajete;
  for (const Zadanie &z : nadzorca_->zadania())
    if (z.nazwa != nazwy[0]) zajete << z.nazwa;
  // zajete leaves out the job's own name, so that keeping it is not taken for a duplicate.
  OknoZadania okno(nadzorca_->zadania()[w], zajete, this);
  dialogOtwarty_ = true;
  const bool przyjete = okno.exec() == QDialog::Accepted;
  dialogOtwarty_ = false;
  if (przyjete)
    zapisanieZadania(okno.zadanie(), nazwy[0]);
  else
    zmianaPlikuZadan();
}

void OknoNadzoru::usun() {
  const QStringList nazwy = zaznaczone();
  if (nazwy.isEmpty()) return;
  if (QMessageBox::question(this, windowTitle(),
                            QStringLiteral("Usunąć zadania: %1?").arg(nazwy.join(", "))) !=
      QMessageBox::Yes)
    return;
  // Each removal is a save of its own with its own check of the disk; one that is refused does not
  // stop the rest.
  for (const QString &n : nazwy) usuniecieZadania(n);
}

void OknoNadzoru::closeEvent(QCloseEvent *e) {
  int biegnace = 0;
  // Waiting and paused runs count too: whatever has not reached a final state would be ended by
  // closing.
  for (const Zadanie &z : nadzorca_->zadania())
    if (const Przebieg *p = nadzorca_->przebieg(z.nazwa); p && !Koncowy(p->stan())) ++biegnace;
  if (biegnace > 0 &&
      QMessageBox::question(
          this, windowTitle(),
          QStringLiteral("Sterowniki w toku: %1. Zamknięcie okna zakończy je (SIGTERM). Zamknąć?")
              .arg(biegnace)) != QMessageBox::Yes) {
    e->ignore();
    return;
  }
  // The drivers end (and their runs go to the history) before the window does; one that
  // ignores SIGTERM gets SIGKILL after Przebieg::CzasZakonczeniaMs.
  for (const Zadanie &z : nadzorca_->zadania())
    if (Przebieg *p = nadzorca_->przebieg(z.nazwa)) p->zakonczenie();
  QElapsedTimer czas;
  czas.start();
  // Events must be processed here, or the ends of the processes would not be noticed and aktywne()
  // would not fall. The limit leaves five seconds beyond the time after which SIGKILL is sent,
  // then the window closes regardless.
  while (nadzorca_->aktywne() > 0 && czas.elapsed() < Przebieg::CzasZakonczeniaMs + 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  e->accept();
}

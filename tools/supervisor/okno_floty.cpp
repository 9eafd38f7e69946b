/*
 * Shows a Flota in two tables, the current jobs and the ended runs, and follows it through its
 * signals. Row i of the job table is entry i of flota_->zadania(), so neither sorting nor removing
 * rows fits this code; the filters hide rows instead. The history grows at the top, so its rows do
 * not match the indexes of konce(), and filtering reads the shop and result back from the cells.
 * The constructor connects the signals first and then draws what the Flota already holds through
 * the same methods that serve later changes.
 */
#include "tools/supervisor/okno_floty.h"
#include "tools/supervisor/komorka.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order here must match the header labels set in the constructor. KLiczba stays last, since
// its value is the number of columns.
enum Kolumna { KSklep, KObecnosc, KZadanie, KKasa, KStan, KWymiany, KWiersze, KPostep, KWynik, KCzas, KLiczba };
enum KolumnaHistorii { HKoniec, HSklep, HZadanie, HStan, HWynik, HTekst, HWiersze, HLiczba };

const QColor Czerwony(255, 214, 214), Szary(225, 225, 225), Zolty(255, 243, 200);

// A negative result means there is none yet, so it does not count as a failure here: a job with -1
// passes unless its state says "nieudany". The history tests for != 0 instead, because a run that
// has ended with -1 did fail.
bool Nieudany(const StanZadania &s) { return s.stan == QStringLiteral("nieudany") || s.wynik > 0; }

// An unset time gives an empty cell.
QString Czas(const QDateTime &t) { return t.isValid() ? t.toString("dd.MM HH:mm:ss") : QString(); }

}  // namespace

// The Flota is not owned and is read at every tick of the timer, so it must outlive the window.
OknoFloty::OknoFloty(Flota *flota, QWidget *parent) : QMainWindow(parent), flota_(flota) {
  setWindowTitle(QStringLiteral("Sieć sklepów — morvidt-nadzor"));
  auto *srodek = new QWidget;
  auto *uklad = new QVBoxLayout(srodek);
  auto *filtry = new QHBoxLayout;
  filtry->addWidget(new QLabel(QStringLiteral("Sklep:")));
  filtrSklepu_ = new QLineEdit;
  filtrSklepu_->setObjectName("filtrSklepu");
  filtrSklepu_->setPlaceholderText(QStringLiteral("wszystkie"));
  filtrSklepu_->setClearButtonEnabled(true);
  filtry->addWidget(filtrSklepu_);
  tylkoNieudane_ = new QCheckBox(QStringLiteral("Tylko nieudane"));
  tylkoNieudane_->setObjectName("tylkoNieudane");
  filtry->addWidget(tylkoNieudane_);
  filtry->addStretch();
  uklad->addLayout(filtry);

  auto *zakladki = new QTabWidget;
  kasy_ = new QTableWidget(0, KLiczba);
  kasy_->setObjectName("kasy");
  kasy_->setHorizontalHeaderLabels({QStringLiteral("Sklep"), QStringLiteral("Obecność"), QStringLiteral("Zadanie"),
                                    QStringLiteral("Kasa"), QStringLiteral("Stan"), QStringLiteral("Wymiany"),
                                    QStringLiteral("Wiersze"), QStringLiteral("Postęp"), QStringLiteral("Wynik"),
                                    QStringLiteral("Aktualizacja")});
  kasy_->verticalHeader()->hide();
  kasy_->setSelectionBehavior(QAbstractItemView::SelectRows);
  kasy_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  kasy_->horizontalHeader()->setSectionResizeMode(KWynik, QHeaderView::Stretch);
  // KWynik has no width because it stretches over what is left. The first pair names its type so
  // that the braced ones after it can take the same.
  for (const auto &[k, szerokosc] : {std::pair{KSklep, 100}, {KObecnosc, 200}, {KZadanie, 190}, {KKasa, 50},
                                     {KStan, 100}, {KWymiany, 80}, {KWiersze, 70}, {KPostep, 60}, {KCzas, 120}})
    kasy_->horizontalHeader()->resizeSection(k, szerokosc);
  zakladki->addTab(kasy_, QStringLiteral("Kasy"));
  historia_ = new QTableWidget(0, HLiczba);
  historia_->setObjectName("historia");
  historia_->setHorizontalHeaderLabels({QStringLiteral("Koniec"), QStringLiteral("Sklep"), QStringLiteral("Zadanie"),
                                        QStringLiteral("Stan"), QStringLiteral("Wynik"), QStringLiteral("Tekst"),
                                        QStringLiteral("Wiersze")});
  historia_->verticalHeader()->hide();
  historia_->setSelectionBehavior(QAbstractItemView::SelectRows);
  historia_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  historia_->horizontalHeader()->setSectionResizeMode(HTekst, QHeaderView::Stretch);
  historia_->horizontalHeader()->resizeSection(HZadanie, 200);
  zakladki->addTab(historia_, QStringLiteral("Historia"));
  uklad->addWidget(zakladki);
  setCentralWidget(srodek);
  stan_ = new QLabel;
  statusBar()->addWidget(stan_, 1);
  resize(1100, 480);

  connect(flota_, &Flota::zmianaZadania, this, &OknoFloty::zadanie);
  connect(flota_, &Flota::zmianaSklepu, this, &OknoFloty::sklep);
  connect(flota_, &Flota::nowyKoniec, this, &OknoFloty::koniec);
  connect(filtrSklepu_, &QLineEdit::textChanged, this, &OknoFloty::filtrowanie);
  connect(tylkoNieudane_, &QCheckBox::toggled, this, &OknoFloty::filtrowanie);
  // The bar learns of the connection from these two signals alone and starts as disconnected, so
  // the window has to exist before the connection is made.
  connect(flota_->polaczenie(), &PolaczenieMqtt::polaczono, this, [this] {
    polaczony_ = true;
    pasekStanu();
  });
  connect(flota_->polaczenie(), &PolaczenieMqtt::rozlaczono, this, [this] {
    polaczony_ = false;
    pasekStanu();
  });
  // The counts change with every state; the bar is redrawn once a second, not at each.
  zegarPaska_.setInterval(1000);
  connect(&zegarPaska_, &QTimer::timeout, this, &OknoFloty::pasekStanu);
  zegarPaska_.start();
  // Each end is inserted at the top, so walking the list forwards leaves the last one first: ends
  // 0, 1, 2 stand as 2, 1, 0.
  for (int i = 0; i < flota_->konce().size(); ++i) koniec(i);
  for (int i = 0; i < flota_->zadania().size(); ++i) zadanie(i);
  pasekStanu();
}

// A row must pass both filters. The shop filter matches any part of the name regardless of case,
// so "s01" keeps both "S01" and "S010"; blank text keeps every shop.
bool OknoFloty::widocznyWiersz(const QString &sklep, bool nieudany) const {
  const QString f = filtrSklepu_->text().trimmed();
  return (f.isEmpty() || sklep.contains(f, Qt::CaseInsensitive)) && (!tylkoNieudane_->isChecked() || nieudany);
}

// Draws one job's row anew, whether its own state changed or its shop's presence did. A new index
// makes the table longer first, as cells need an existing row.
void OknoFloty::zadanie(int indeks) {
  const ZadanieFloty &z = flota_->zadania().at(indeks);
  if (indeks >= kasy_->rowCount()) kasy_->setRowCount(indeks + 1);
  const StanZadania &s = z.stan;
  // A shop not in the map yields a default SklepFloty instead of failing.
  const SklepFloty sk = flota_->sklepy().value(z.sklep);
  const bool nieudany = Nieudany(s);
  // A run broken off on purpose (a person's break, the head office's) is yellow, as in
  // the shop's own window: red is for what failed by itself.
  const bool naZyczenie = s.stan == QStringLiteral("wstrzymany") || s.stan == QStringLiteral("zatrzymany");
  // The first match wins. Grey comes first because the state of a shop out of the network is just
  // the last one heard. Yellow stands before red because a run stopped with result 56 also
  // satisfies Nieudany; it stays yellow, yet the failures filter still shows it.
  const QColor tlo = sk.znany && !sk.online ? Szary : naZyczenie ? Zolty : nieudany ? Czerwony : QColor();
  Komorka(kasy_, indeks, KSklep, z.sklep, tlo);
  Komorka(kasy_, indeks, KObecnosc,
          !sk.znany ? QString() : sk.online ? QStringLiteral("w sieci") : QStringLiteral("poza siecią od %1").arg(Czas(sk.od)), tlo);
  Komorka(kasy_, indeks, KZadanie, s.zadanie, tlo);
  Komorka(kasy_, indeks, KKasa, s.kasa, tlo);
  Komorka(kasy_, indeks, KStan, s.stan, tlo);
  Komorka(kasy_, indeks, KWymiany, QString::number(s.wymiany), tlo);
  Komorka(kasy_, indeks, KWiersze, QString::number(s.wiersze), tlo);
  QString postep;
  // The share is rounded down and capped: 199 of 200 rows give 99%, 250 of 200 give 100%. The cast
  // comes before the multiplication so that 50000000 rows times 100 still fit. Without an expected
  // count the cell stays empty, which also avoids dividing by zero.
  if (s.oczekiwane > 0) postep = QStringLiteral("%1%").arg(qMin<quint64>(100, quint64(s.wiersze) * 100 / s.oczekiwane));
  Komorka(kasy_, indeks, KPostep, postep, tlo);
  // The number goes in before the text, so a percent sign with a digit inside the text is not
  // taken for a marker.
  Komorka(kasy_, indeks, KWynik, s.wynik < 0 ? QString() : QStringLiteral("%1: %2").arg(s.wynik).arg(s.tekst), tlo);
  Komorka(kasy_, indeks, KCzas, Czas(s.czas), tlo);
  // Visibility is decided again at each redraw, since a failed job that starts anew may no longer
  // belong under the failures filter.
  kasy_->setRowHidden(indeks, !widocznyWiersz(z.sklep, nieudany));
}

// The presence cell and the colour of a job's row come from its shop, so a change there redraws
// every job of that shop.
void OknoFloty::sklep(const QString &nazwa) {
  for (int i = 0; i < flota_->zadania().size(); ++i)
    if (flota_->zadania().at(i).sklep == nazwa) zadanie(i);
}

void OknoFloty::koniec(int indeks) {
  const KoniecPrzebiegu &k = flota_->konce().at(indeks);
  // Newest first.
  historia_->insertRow(0);
  const WpisHistorii &w = k.wpis;
  const QColor tlo = w.wynik != 0 ? Czerwony : QColor();
  // A run whose end time is unknown is listed under its start.
  Komorka(historia_, 0, HKoniec, Czas(w.koniec.isValid() ? w.koniec : w.poczatek), tlo);
  Komorka(historia_, 0, HSklep, k.sklep, tlo);
  Komorka(historia_, 0, HZadanie, w.zadanie, tlo);
  Komorka(historia_, 0, HStan, w.stan, tlo);
  Komorka(historia_, 0, HWynik, QString::number(w.wynik), tlo);
  Komorka(historia_, 0, HTekst, w.tekst, tlo);
  Komorka(historia_, 0, HWiersze, QString::number(w.wiersze), tlo);
  historia_->setRowHidden(0, !widocznyWiersz(k.sklep, w.wynik != 0));
}

void OknoFloty::filtrowanie() {
  // Both bounds are needed: the Flota may already hold a job whose row is not drawn yet. Such a
  // row gets its visibility from zadanie().
  for (int i = 0; i < kasy_->rowCount() && i < flota_->zadania().size(); ++i) {
    const ZadanieFloty &z = flota_->zadania().at(i);
    kasy_->setRowHidden(i, !widocznyWiersz(z.sklep, Nieudany(z.stan)));
  }
  for (int r = 0; r < historia_->rowCount(); ++r) {
    const QTableWidgetItem *s = historia_->item(r, HSklep), *w = historia_->item(r, HWynik);
    // The comparison relies on koniec() writing the result as a plain number. Another format in
    // that column would make successful runs look failed here.
    historia_->setRowHidden(r, !widocznyWiersz(s ? s->text() : QString(), w && w->text() != "0"));
  }
}

void OknoFloty::pasekStanu() {
  int online = 0;
  for (const SklepFloty &s : flota_->sklepy()) online += s.online ? 1 : 0;
  // The first arg() fills %1 and %2 together, and each later one takes the lowest marker left, so
  // the order of the calls decides which count lands where.
  stan_->setText(QStringLiteral("%1 %2 · sklepów %3, w sieci %4 · zadań %5 · przebiegów %6")
                     .arg(polaczony_ ? QStringLiteral("Połączono z") : QStringLiteral("Brak połączenia z"),
                          flota_->polaczenie()->adres())
                     .arg(flota_->sklepy().size())
                     .arg(online)
                     .arg(flota_->zadania().size())
                     .arg(flota_->konce().size()));
}

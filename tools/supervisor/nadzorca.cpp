#include "tools/supervisor/nadzorca.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tools/supervisor/harmonogram.h"
#include "tools/supervisor/laczeserwera.h"
#include "tools/supervisor/osierocone.h"

namespace {
// Run directories kept (settings, report, standard error); older ones go, so a report in
// the history can be opened while its run is among these.
constexpr int ZachowanePrzebiegi = 500;
// A run held back behind another's identification (one buffer file) looks again this
// often, besides at the other's first data line and end.
constexpr int PonownieZaMs = 200;
}  // namespace

Nadzorca::Nadzorca(const PlikZadan &plik, const QString &plikHistorii, QObject *parent)
    : QObject(parent),
      plik_(plik),
      plikHistorii_(plikHistorii),
      lacze_(new LaczeSerwera(plik.komunikat, this)) {
  // Identities unique on the bus among supervisors of this machine: the process id in
  // the upper half, a run counter in the lower.
  nastepny_ = (static_cast<uint32_t>(::getpid()) & 0x7FFF) << 16 | 1;
  connect(lacze_, &LaczeSerwera::raport, this, &Nadzorca::raport);
  // Our drivers hear us alone: what another program commands one of them goes on
  // through us, as it came.
  connect(lacze_, &LaczeSerwera::rozkazObcy, this, [this](uint32_t sterownik, char kod, uint32_t wartosc) {
    if (biegnace_.contains(sterownik)) lacze_->przekazanie(sterownik, kod, wartosc);
  });
  zegarStartu_.setSingleShot(true);
  connect(&zegarStartu_, &QTimer::timeout, this, &Nadzorca::kolejny);
  osierocone_ = ZapisanieOsieroconych(plikHistorii_, &bladHistorii_);
  if (!bladHistorii_.isEmpty()) ++nieudaneZapisy_;
  for (const WpisHistorii &w : OdczytanieHistorii(plikHistorii_)) {
    if (w.udany() && !wiersze_.contains(w.zadanie)) wiersze_.insert(w.zadanie, w.wiersze);
    if (!wHistorii_.contains(w.zadanie)) wHistorii_.insert(w.zadanie, w.poczatek);
  }
  zegarHarmonogramu_.setInterval(10000);
  connect(&zegarHarmonogramu_, &QTimer::timeout, this,
          [this] { sprawdzenieHarmonogramu(QDateTime::currentDateTime()); });
}

Nadzorca::~Nadzorca() {
  // Runs end with their objects (children of this one); nothing of theirs is reported.
  for (Przebieg *p : findChildren<Przebieg *>()) p->disconnect(this);
}

void Nadzorca::ustawienieZadan(const QList<Zadanie> &zadania) { plik_.zadania = zadania; }

bool Nadzorca::ustawieniePliku(const PlikZadan &plik) {
  const uint32_t numer = plik_.komunikat;
  plik_ = plik;
  if (plik.komunikat == numer) return true;
  // Drivers at work report on the number they were given.
  if (aktywne() > 0) {
    plik_.komunikat = numer;
    return false;
  }
  lacze_->ustawienieNumeru(plik.komunikat);
  return true;
}

Uruchomienie Nadzorca::uruchomienie(const QString &nazwa) {
  const Zadanie *z = nullptr;
  for (const Zadanie &k : plik_.zadania)
    if (k.nazwa == nazwa) z = &k;
  if (!z) return Uruchomienie::Nieznane;
  if (Przebieg *p = przebieg(nazwa); p && !Koncowy(p->stan())) return Uruchomienie::WToku;
  auto blokada = std::make_unique<BlokadaZadania>(KatalogBlokad(plikHistorii_), nazwa);
  // A lock file that cannot be made (a state directory not writable) guards nothing,
  // and the run's directory beside it fails the run with the reason.
  if (!blokada->zajecie() && blokada->blad().isEmpty()) {
    obce_.insert(nazwa, blokada->wlasciciel() > 0 ? blokada->wlasciciel() : -1);
    emit wInnymProcesie(nazwa, obce_.value(nazwa));
    emit zmianaZadania(nazwa);
    return Uruchomienie::WInnymProcesie;
  }
  obce_.remove(nazwa);
  ParametryPrzebiegu par;
  par.komunikat = plik_.komunikat;
  par.sterownik = nastepny_++;
  if ((nastepny_ & 0xFFFF) == 0) ++nastepny_;
  par.interwalLicznika = plik_.interwalLicznika;
  par.interwalLinii = plik_.interwalLinii;
  par.interwalWyjscia = plik_.interwalWyjscia;
  par.katalogPrzebiegu = katalogPrzebiegu(par.sterownik);
  auto *p = new Przebieg(*z, par, lacze_, this);
  p->ustawienieBlokady(std::move(blokada));
  if (Przebieg *stary = ostatnie_.value(nazwa)) stary->deleteLater();
  ostatnie_.insert(nazwa, p);
  connect(p, &Przebieg::zmiana, this, [this, nazwa] { emit zmianaZadania(nazwa); });
  connect(p, &Przebieg::postep, this, [this, nazwa] { emit postepZadania(nazwa); });
  connect(p, &Przebieg::koniec, this, [this, p] { zakonczenie(p); });
  kolejka_.append(p);
  emit zmianaZadania(nazwa);
  kolejny();
  return Uruchomienie::Przyjete;
}

bool Nadzorca::sprawdzenieObcych() {
  bool zmiana = false;
  for (const Zadanie &z : plik_.zadania) {
    const QString &n = z.nazwa;
    qint64 kto = 0;
    // A job of our own at work holds its lock here; only the others are looked at.
    const Przebieg *p = przebieg(n);
    const bool nasz = p && !Koncowy(p->stan());
    if (nasz || BlokadaZadania::wolne(KatalogBlokad(plikHistorii_), n, &kto)) {
      if (obce_.remove(n) > 0) {
        emit zmianaZadania(n);
        zmiana = true;
      }
      continue;
    }
    if (kto <= 0) kto = -1;
    if (obce_.value(n, 0) != kto) {
      obce_.insert(n, kto);
      emit zmianaZadania(n);
      zmiana = true;
    }
  }
  return zmiana;
}

Przebieg *Nadzorca::przebieg(const QString &nazwa) const { return ostatnie_.value(nazwa); }

int Nadzorca::aktywne() const { return static_cast<int>(kolejka_.size() + biegnace_.size()); }

quint32 Nadzorca::oczekiwaneWiersze(const QString &nazwa) const { return wiersze_.value(nazwa, 0); }

void Nadzorca::kolejny() {
  while (!kolejka_.isEmpty() && biegnace_.size() < plik_.rownoczesnie) {
    // One driver at a time in its identification per buffer file: two would refuse each
    // other the file (result 59) or both note the register. Runs with files of their
    // own start at once: drivers started together keep to their wire times.
    Przebieg *p = nullptr;
    for (Przebieg *k : std::as_const(kolejka_)) {
      bool wolny = true;
      for (Przebieg *b : std::as_const(biegnace_))
        if (!b->poIdentyfikacji() && b->plikBufora() == k->plikBufora()) wolny = false;
      if (wolny) {
        p = k;
        break;
      }
    }
    if (!p) {
      if (!zegarStartu_.isActive()) zegarStartu_.start(PonownieZaMs);
      return;
    }
    kolejka_.removeOne(p);
    biegnace_.insert(p->sterownik(), p);
    emit poczatekPrzebiegu(p);
    p->start();  // may end at once (and come back here through zakonczenie)
  }
}

void Nadzorca::raport(uint32_t sterownik, char kod, uint32_t wartosc) {
  Przebieg *p = biegnace_.value(sterownik);
  if (!p) return;
  p->raport(kod, wartosc);
  // The first data line read or written: a run held back behind this one may start.
  if ((kod == 'L' || kod == 'O') && !kolejka_.isEmpty()) kolejny();
}

void Nadzorca::zakonczenie(Przebieg *p) {
  biegnace_.remove(p->sterownik());
  kolejka_.removeAll(p);
  WpisHistorii w = p->wpis();
  if (uzupelnienieWpisu) uzupelnienieWpisu(p, w);
  QString blad;
  if (DopisanieHistorii(plikHistorii_, w, &blad)) {
    p->oznaczenieZapisu();
    bladHistorii_.clear();
  } else {
    bladHistorii_ = blad;
    ++nieudaneZapisy_;
    // Kept whole beside the run, for the start that finds the history able to take it.
    QFile f(PlikWpisuPrzebiegu(p->katalog()));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(LiniaHistorii(w));
  }
  // Recorded (or its fault noted): the job is free for any supervisor now.
  p->zwolnienieBlokady();
  if (w.udany()) wiersze_.insert(w.zadanie, w.wiersze);
  if (w.poczatek.isValid()) wHistorii_.insert(w.zadanie, w.poczatek);
  emit koniecPrzebiegu(p);
  kolejny();
  if (aktywne() == 0) emit wszystkoZakonczone();
}

QString Nadzorca::katalogPrzebiegu(uint32_t sterownik) const {
  const QString baza = QFileInfo(plikHistorii_).absolutePath() + "/przebiegi";
  return baza + '/' + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-") +
         QString::number(sterownik, 16);
}

void Nadzorca::porzadkiPrzebiegow() {
  QDir baza(QFileInfo(plikHistorii_).absolutePath() + "/przebiegi");
  QStringList katalogi = baza.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  QStringList biezace;
  for (Przebieg *p : findChildren<Przebieg *>())
    biezace << QFileInfo(p->plikRaportu()).dir().dirName();
  while (katalogi.size() > ZachowanePrzebiegi) {
    const QString k = katalogi.takeFirst();
    if (!biezace.contains(k)) QDir(baza.filePath(k)).removeRecursively();
  }
}

void Nadzorca::wlaczenieHarmonogramu() {
  porzadkiPrzebiegow();
  ostatnieSprawdzenie_ = QDateTime::currentDateTime();
  // Every N minutes counts from the job's last run in the history, so a supervisor
  // started again (the service restarted, the window opened anew) keeps the cadence;
  // a job never run counts from now.
  for (const Zadanie &z : plik_.zadania) {
    const QDateTime ostatni = wHistorii_.value(z.nazwa);
    ostatniStart_.insert(z.nazwa, ostatni.isValid() && ostatni < ostatnieSprawdzenie_
                                      ? ostatni
                                      : ostatnieSprawdzenie_);
  }
  zegarHarmonogramu_.start();
  QTimer::singleShot(0, this, [this] { sprawdzenieHarmonogramu(QDateTime::currentDateTime()); });
}

void Nadzorca::sprawdzenieHarmonogramu(const QDateTime &teraz) {
  const QDateTime od = ostatnieSprawdzenie_.isValid() ? ostatnieSprawdzenie_ : teraz;
  ostatnieSprawdzenie_ = teraz;
  for (const Zadanie &z : plik_.zadania) {
    if (z.harmonogram.pusty()) continue;
    // A job new to the schedule (the file read again) counts from its last run too.
    if (!ostatniStart_.contains(z.nazwa)) {
      const QDateTime ostatni = wHistorii_.value(z.nazwa);
      ostatniStart_.insert(z.nazwa, ostatni.isValid() && ostatni < od ? ostatni : od);
    }
    if (!TerminNadszedl(z.harmonogram, od, teraz, ostatniStart_.value(z.nazwa))) continue;
    // A job still running when its time comes is not started twice; its next time counts.
    ostatniStart_.insert(z.nazwa, teraz);
    uruchomienie(z.nazwa);
  }
}

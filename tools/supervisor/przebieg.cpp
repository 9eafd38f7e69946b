#include "tools/supervisor/przebieg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "driver/serwer.h"
#include "platform/text/cp1250.h"
#include "support/ustawienia.h"
#include "tools/supervisor/laczeserwera.h"

QString NazwaStanu(Stan s) {
  switch (s) {
    case Stan::Oczekuje: return QStringLiteral("oczekuje");
    case Stan::Uruchamiany: return QStringLiteral("uruchamiany");
    case Stan::Dostepny: return QStringLiteral("dostępny");
    case Stan::Pracuje: return QStringLiteral("pracuje");
    case Stan::Wstrzymany: return QStringLiteral("wstrzymany");
    case Stan::Zakonczony: return QStringLiteral("zakończony");
    case Stan::Nieudany: return QStringLiteral("nieudany");
    case Stan::Zatrzymany: return QStringLiteral("zatrzymany");
  }
  return {};
}

bool Koncowy(Stan s) {
  return s == Stan::Zakonczony || s == Stan::Nieudany || s == Stan::Zatrzymany;
}

namespace {

// The lines of a file of the driver's kind (CR LF, Windows-1250), at most `ile`. The
// input, the report and KOMENT.TXT are glanced at while a driver may have them open,
// so not through the line files: their share-mode marks would refuse this look, or,
// taken at the wrong moment, the driver's own open.
QList<QByteArray> LiniePliku(const QString &sciezka, int ile, bool &ok) {
  QList<QByteArray> linie;
  QFile f(sciezka);
  ok = f.open(QIODevice::ReadOnly);
  if (!ok) return linie;
  const QByteArray tresc = f.read(1 << 20);
  for (const QByteArray &l : tresc.split('\n')) {
    if (linie.size() >= ile) break;
    linie.append(l.endsWith('\r') ? l.chopped(1) : l);
  }
  return linie;
}

QString ZCp1250(const QByteArray &b) {
  return QString::fromStdString(
      cp1250::ToUtf8(std::string_view(b.constData(), static_cast<size_t>(b.size()))));
}

// File names as the line files take them, and back.
QByteArray Zakodowana(const QString &nazwa) { return QFile::encodeName(nazwa); }
QString Odkodowana(const std::string &nazwa) { return QFile::decodeName(QByteArray::fromStdString(nazwa)); }

QString DlugaSciezka() {
  return QStringLiteral("ścieżka dłuższa niż 255 znaków w ustawieniach przebiegu");
}

// The job's own settings file, kept by a person: its lines may end with LF alone, as
// the run's own file, which the driver reads, never does.
OdczytUstawien UstawieniaZadania(const Zadanie &z, PlikUstawien &u) {
  const QString plik = QDir(QDir(z.katalogRoboczy()).absolutePath()).absoluteFilePath(z.ustawienia);
  return OdczytaniePlikuUstawien(Zakodowana(plik).constData(), u, KonceLiniiUstawien::Dowolne);
}

// A file name as the driver's argument: one that begins with "-" would be read as an
// option, so it goes as "./NAME", the same file in the driver's working directory.
QString NazwaPlikuJakoArgument(const QString &nazwa) {
  return nazwa.startsWith('-') ? QStringLiteral("./") + nazwa : nazwa;
}

}  // namespace

QString PlikStanuPrzebiegu(const QString &katalog) { return katalog + "/stan.json"; }
QString PlikZapisuPrzebiegu(const QString &katalog) { return katalog + "/zapisany"; }
QString PlikWpisuPrzebiegu(const QString &katalog) { return katalog + "/wpis.json"; }

QString OstatniaLiniaBledow(const QString &plik) {
  QFile f(plik);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // The last words are at the end; a driver that wrote megabytes said them last.
  if (f.size() > (1 << 16)) f.seek(f.size() - (1 << 16));
  const QList<QByteArray> linie = f.readAll().split('\n');
  for (qsizetype i = linie.size() - 1; i >= 0; --i)
    if (!linie[i].trimmed().isEmpty()) return QString::fromLocal8Bit(linie[i].trimmed());
  return {};
}

QString NumerKasyZWejscia(const QString &wejscie) {
  bool ok = false;
  const QList<QByteArray> linie = LiniePliku(wejscie, 1, ok);
  if (!ok || linie.isEmpty() || !linie[0].startsWith('#')) return {};
  QByteArray pole = linie[0].mid(1);
  const qsizetype koniec = pole.indexOf('\t');
  if (koniec >= 0) pole.truncate(koniec);
  const qsizetype komentarz = pole.indexOf(';');
  if (komentarz >= 0) pole.truncate(komentarz);
  return ZCp1250(pole.trimmed());
}

Przebieg::Przebieg(const Zadanie &z, const ParametryPrzebiegu &p, LaczeSerwera *lacze, QObject *parent)
    : QObject(parent), zadanie_(z), p_(p), lacze_(lacze) {
  czasOdpowiedzi_.setSingleShot(true);
  czasOdpowiedzi_.setInterval(CzasOdpowiedziMs);
  connect(&czasOdpowiedzi_, &QTimer::timeout, this, [this] {
    if (Koncowy(stan_)) return;
    nieOdpowiada_ = true;
    emit zmiana();
  });
  czasZakonczenia_.setSingleShot(true);
  czasZakonczenia_.setInterval(CzasZakonczeniaMs);
  connect(&czasZakonczenia_, &QTimer::timeout, this, [this] {
    if (proces_.state() != QProcess::NotRunning) proces_.kill();
  });
  connect(&proces_, &QProcess::finished, this, &Przebieg::zakonczony);
  connect(&proces_, &QProcess::started, this, [this] {
    zapisanieStanu();
    if (blokada_) blokada_->ustawienieSterownika(proces_.processId());
  });
  connect(&proces_, &QProcess::errorOccurred, this, &Przebieg::bladProcesu);
}

Przebieg::~Przebieg() {
  // A run still going when the supervisor goes is ended, never left behind unwatched.
  if (proces_.state() != QProcess::NotRunning) {
    proces_.disconnect(this);
    proces_.terminate();
    if (!proces_.waitForFinished(3000)) {
      proces_.kill();
      proces_.waitForFinished(3000);
    }
  }
}

QString Przebieg::plikWyjscia() const {
  if (zadanie_.wyjscie.isEmpty()) return {};
  return QDir(zadanie_.katalogRoboczy()).absoluteFilePath(zadanie_.wyjscie);
}

QString Przebieg::plikBufora() const {
  const QString katalog = QDir(zadanie_.katalogRoboczy()).absolutePath();
  PlikUstawien wlasne;
  if (zadanie_.ustawienia.isEmpty() || UstawieniaZadania(zadanie_, wlasne) != OdczytUstawien::Przeczytany ||
      !wlasne.ma(UstawienieBufora))
    return katalog + "/ECRTBUF.TXT";
  return QDir(katalog).absoluteFilePath(Odkodowana(wlasne.pole(UstawienieBufora)).replace('\\', '/'));
}

bool Przebieg::poIdentyfikacji() const {
  // A register met for the first time is searched for its record count first: some
  // tens of exchanges, well within the bound.
  constexpr qint64 NajdluzejMs = 30000;
  return linie_ > 0 || wiersze_ > 0 || Koncowy(stan_) || (zegar_.isValid() && zegar_.elapsed() > NajdluzejMs);
}

qint64 Przebieg::milisekundy() const {
  if (stan_ == Stan::Oczekuje) return 0;
  if (Koncowy(stan_)) return ms_;
  return zegar_.isValid() ? zegar_.elapsed() : 0;
}

bool Przebieg::zapisanieUstawien(QString &blad) const {
  // The job's own settings file gives the line end, the paths of KONFIG.TXT, KOMENT.TXT,
  // MODKONF.TXT, ECRTBUF.TXT, the trace switch, the report's naming and the share mode;
  // without one they are the framework's defaults in the job's directory. The report,
  // the server link, starting at once and the report intervals are always the run's own.
  const QString katalog = QDir(zadanie_.katalogRoboczy()).absolutePath();
  PlikUstawien u;
  const bool wlasne = !zadanie_.ustawienia.isEmpty();
  if (wlasne) {
    const OdczytUstawien odczyt = UstawieniaZadania(zadanie_, u);
    if (odczyt == OdczytUstawien::ZaDlugaLinia) {
      blad = DlugaSciezka();
      return false;
    }
    if (odczyt != OdczytUstawien::Przeczytany || !u.pelny()) {
      blad = QStringLiteral("plik ustawień zadania %1 nie istnieje lub ma mniej niż 13 wierszy")
                 .arg(zadanie_.ustawienia);
      return false;
    }
  } else {
    u.ustawienie(UstawienieKoncaLinii, "13:10");
    u.ustawienie(UstawienieSladu, "0");
    u.ustawienie(UstawienieNazywaniaPliku, "1");
  }
  auto sciezka = [&](Ustawienie w, const char *nazwa) {
    return wlasne ? u.pole(w) : Zakodowana(katalog + '/' + QLatin1String(nazwa)).toStdString();
  };
  // A driver holds its configuration file open, for itself alone, from start to end,
  // and the comment file at its end: two runs on one KONFIG.TXT would refuse each other
  // (result 7). So each run reads copies of its own, taken at its start, which also
  // keep what the run was given. The buffer file of known devices is shared: the
  // drivers note registers in it for the next runs (and hold it only for a moment).
  auto kopia = [&](Ustawienie w, const char *nazwa) {
    const std::string zrodlo = sciezka(w, nazwa);
    const QString cel = p_.katalogPrzebiegu + '/' + QLatin1String(nazwa);
    QString z = Odkodowana(zrodlo).replace('\\', '/');
    if (QDir::isRelativePath(z)) z = QDir(katalog).absoluteFilePath(z);
    if (!QFileInfo(z).isFile() || !QFile::copy(z, cel)) return zrodlo;
    return Zakodowana(cel).toStdString();
  };
  u.ustawienie(UstawienieKonfiguracji, kopia(UstawienieKonfiguracji, "KONFIG.TXT"));
  u.ustawienie(UstawienieRaportu, Zakodowana(plikRaportu()).toStdString());
  u.ustawienie(UstawienieKomentarzy, kopia(UstawienieKomentarzy, "KOMENT.TXT"));
  u.ustawienie(UstawienieModkonf, kopia(UstawienieModkonf, "MODKONF.TXT"));
  u.ustawienie(UstawienieBufora, sciezka(UstawienieBufora, "ECRTBUF.TXT"));
  u.ustawienie(UstawienieKomunikatu, std::to_string(p_.komunikat) + ':' + std::to_string(p_.sterownik));
  u.ustawienie(UstawienieStartuWstrzymanego, "0");
  u.ustawienie(UstawienieInterwaluLicznika, std::to_string(p_.interwalLicznika));
  u.ustawienie(UstawienieInterwaluLinii, std::to_string(p_.interwalLinii));
  u.ustawienie(UstawienieInterwaluWyjscia, std::to_string(p_.interwalWyjscia));
  switch (ZapisaniePlikuUstawien(Zakodowana(plikUstawien()).constData(), u)) {
    case ZapisUstawien::Zapisany: return true;
    case ZapisUstawien::ZaDlugiePole: blad = DlugaSciezka(); return false;
    case ZapisUstawien::BladZapisu: break;
  }
  blad = QStringLiteral("nie można zapisać %1 (%2)")
             .arg(plikUstawien(), QString::fromLocal8Bit(std::strerror(errno)));
  return false;
}

void Przebieg::start() {
  poczatek_ = QDateTime::currentDateTime();
  zegar_.start();
  ustawienieStanu(Stan::Uruchamiany);
  QString blad;
  if (!QDir().mkpath(p_.katalogPrzebiegu)) {
    domkniecie(-1, QStringLiteral("nie można założyć katalogu %1").arg(p_.katalogPrzebiegu));
    return;
  }
  if (!zapisanieUstawien(blad)) {
    domkniecie(-1, blad);
    return;
  }
  zapisanieStanu();
  QStringList argumenty{NazwaPlikuJakoArgument(zadanie_.wejscie)};
  if (!zadanie_.wyjscie.isEmpty()) argumenty << NazwaPlikuJakoArgument(zadanie_.wyjscie);
  argumenty << NazwaPlikuJakoArgument(plikUstawien());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The driver takes commands from this supervisor alone (and is spared the reports of
  // all the others on the number); a name this process inherited is not ours to give.
  env.remove(QLatin1String(ZmiennaSerwera));
  if (const QString nazwa = lacze_ ? lacze_->nazwa() : QString(); !nazwa.isEmpty())
    env.insert(QLatin1String(ZmiennaSerwera), nazwa);
  for (const auto &p : zadanie_.srodowisko) env.insert(p.first, p.second);
  proces_.setProcessEnvironment(env);
  proces_.setWorkingDirectory(zadanie_.katalogRoboczy());
  // Standard output and error together, kept in the run's directory as they come.
  proces_.setProcessChannelMode(QProcess::MergedChannels);
  proces_.setStandardOutputFile(plikBledow(), QIODevice::Truncate);
  proces_.setStandardInputFile(QProcess::nullDevice());
  // A driver whose supervisor dies is told to end (SIGTERM, which it takes as a break),
  // never left to run on unwatched; a supervisor that died before the request was made
  // is not waited for. The job's lock goes with the driver, so no other supervisor
  // starts the job again until this driver has ended.
  const pid_t rodzic = ::getpid();
  const int blokada = blokada_ ? blokada_->deskryptor() : -1;
  proces_.setChildProcessModifier([rodzic, blokada] {
    std::signal(SIGTERM, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != rodzic) ::raise(SIGTERM);
    if (blokada >= 0) {
      const int flagi = ::fcntl(blokada, F_GETFD);
      if (flagi >= 0) ::fcntl(blokada, F_SETFD, flagi & ~FD_CLOEXEC);
    }
  });
  proces_.start(zadanie_.program, argumenty);
}

void Przebieg::zapisanieStanu() {
  odZapisuStanu_.start();
  QJsonObject o;
  o.insert("zadanie", zadanie_.nazwa);
  o.insert("poczatek", poczatek_.toString(Qt::ISODateWithMs));
  o.insert("nadzorca", static_cast<double>(::getpid()));
  o.insert("sterownik", static_cast<double>(proces_.processId()));
  o.insert("raport", plikRaportu());
  o.insert("wyjscie", plikWyjscia());
  o.insert("bledy", plikBledow());
  o.insert("wymiany", static_cast<double>(wymiany_));
  o.insert("wiersze", static_cast<double>(wiersze_));
  // Replaced whole: a supervisor killed while it writes leaves the one before.
  const QString nowy = plikStanu() + ".nowy";
  QFile f(nowy);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
      f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') > 0 && f.flush()) {
    f.close();
    ::rename(QFile::encodeName(nowy).constData(), QFile::encodeName(plikStanu()).constData());
  }
}

void Przebieg::oznaczenieZapisu() const {
  QFile f(PlikZapisuPrzebiegu(p_.katalogPrzebiegu));
  if (f.open(QIODevice::WriteOnly)) f.close();
}

void Przebieg::ustawienieStanu(Stan s) {
  if (stan_ == s) return;
  stan_ = s;
  emit zmiana();
}

bool Przebieg::rozkaz(char kod) {
  if (!lacze_ || !lacze_->wyslanie(p_.sterownik, kod)) return false;
  oczekiwana_ = static_cast<char>(kod - 'a' + 'A');
  if (!czasOdpowiedzi_.isActive()) czasOdpowiedzi_.start();
  return true;
}

// A driver reads the link only from the end of its start-up; a command before that
// would be lost.
bool Przebieg::wstrzymanie() {
  if (stan_ != Stan::Dostepny && stan_ != Stan::Pracuje) return false;
  return rozkaz('s');
}

bool Przebieg::wznowienie() {
  if (stan_ != Stan::Wstrzymany) return false;
  return rozkaz('r');
}

bool Przebieg::przerwanie() {
  if (stan_ != Stan::Dostepny && stan_ != Stan::Pracuje && stan_ != Stan::Wstrzymany) return false;
  zatrzymywany_ = true;
  return rozkaz('b');
}

bool Przebieg::zakonczenie() {
  if (stan_ == Stan::Oczekuje) {
    // Not started yet: it leaves the queue.
    zatrzymywany_ = true;
    poczatek_ = QDateTime::currentDateTime();
    domkniecie(-1, QStringLiteral("odwołany przed uruchomieniem"));
    return true;
  }
  if (proces_.state() == QProcess::NotRunning) return false;
  zatrzymywany_ = true;
  sygnal_ = true;
  proces_.terminate();
  if (!czasZakonczenia_.isActive()) czasZakonczenia_.start();
  emit zmiana();
  return true;
}

void Przebieg::raport(char kod, uint32_t wartosc) {
  if (Koncowy(stan_)) return;
  const Stan przed = stan_;
  const bool nieOdpowiadal = nieOdpowiada_;
  if (kod == oczekiwana_) {
    oczekiwana_ = 0;
    czasOdpowiedzi_.stop();
    nieOdpowiada_ = false;
  }
  switch (kod) {
    case 'A':
      if (stan_ == Stan::Uruchamiany) stan_ = Stan::Dostepny;
      break;
    case 'C':
      wymiany_ = wartosc;
      if (stan_ == Stan::Dostepny || stan_ == Stan::Uruchamiany) stan_ = Stan::Pracuje;
      break;
    case 'L': linie_ = wartosc; break;
    case 'O':
      wiersze_ = wartosc;
      if (stan_ == Stan::Dostepny || stan_ == Stan::Uruchamiany) stan_ = Stan::Pracuje;
      break;
    case 'S': stan_ = Stan::Wstrzymany; break;
    case 'R': stan_ = Stan::Pracuje; break;
    default: break;
  }
  // The counters so far, for the record of a run its supervisor does not see end; a
  // write every few seconds is plenty for that.
  if ((kod == 'C' || kod == 'O') && (!odZapisuStanu_.isValid() || odZapisuStanu_.elapsed() >= 2000))
    zapisanieStanu();
  if (stan_ != przed || nieOdpowiada_ != nieOdpowiadal) {
    emit zmiana();
  } else {
    emit postep();
  }
}

bool WynikRaportu(const QString &plik, int &wynik, QString &tekst) {
  bool ok = false;
  const QList<QByteArray> raport = LiniePliku(plik, 3, ok);
  if (!ok || raport.size() < 2 || !raport[1].startsWith('#')) return false;
  const QByteArray linia = raport[1].mid(1);
  const qsizetype sr = linia.indexOf(';');
  wynik = linia.left(linia.indexOf('\t')).trimmed().toInt(&ok);
  tekst = sr < 0 ? QString() : ZCp1250(linia.mid(sr + 1).trimmed());
  return ok;
}

QString Przebieg::tekstWyniku(int wynik) const {
  // The report's result line says it best ("56<TAB>; text (file)"); without a report,
  // line N of KOMENT.TXT.
  int zRaportu = -1;
  QString tekst;
  if (WynikRaportu(plikRaportu(), zRaportu, tekst) && zRaportu == wynik) return tekst;
  bool ok = false;
  if (wynik > 0 && wynik < 256) {
    const QList<QByteArray> koment =
        LiniePliku(QDir(zadanie_.katalogRoboczy()).absoluteFilePath("KOMENT.TXT"), wynik, ok);
    if (ok && koment.size() >= wynik) {
      const QList<QByteArray> pola = koment[wynik - 1].split('\t');
      if (pola.size() >= 2) return ZCp1250(pola[1].trimmed());
    }
  }
  return {};
}

void Przebieg::zakonczony(int kod, QProcess::ExitStatus status) {
  if (Koncowy(stan_)) return;
  // The driver's last reports may still be on their way: count them in first.
  if (lacze_) lacze_->odbiorDoKonca();
  if (status == QProcess::NormalExit) {
    domkniecie(kod, tekstWyniku(kod));
  } else {
    domkniecie(-1, sygnal_ ? QStringLiteral("zakończony sygnałem SIGTERM na polecenie")
                           : QStringLiteral("program przerwany sygnałem"));
  }
}

void Przebieg::bladProcesu(QProcess::ProcessError blad) {
  if (blad != QProcess::FailedToStart || Koncowy(stan_)) return;
  domkniecie(
      -1,
      QStringLiteral("nie można uruchomić %1 (%2)").arg(zadanie_.program, proces_.errorString()));
}

void Przebieg::domkniecie(int wynik, const QString &tekst) {
  ms_ = zegar_.isValid() ? zegar_.elapsed() : 0;
  koniec_ = QDateTime::currentDateTime();
  czasOdpowiedzi_.stop();
  czasZakonczenia_.stop();
  nieOdpowiada_ = false;
  wynik_ = wynik;
  tekst_ = tekst;
  // The driver's last words say what and where (the result's text says only what kind).
  powod_ = wynik != 0 ? OstatniaLiniaBledow(plikBledow()) : QString();
  if (tekst_.isEmpty()) tekst_ = powod_;
  if (wynik == 0) {
    stan_ = Stan::Zakonczony;
  } else {
    stan_ = zatrzymywany_ ? Stan::Zatrzymany : Stan::Nieudany;
  }
  emit zmiana();
  emit koniec();
}

WpisHistorii Przebieg::wpis() const {
  WpisHistorii w;
  w.poczatek = poczatek_;
  w.koniec = koniec_;
  w.zadanie = zadanie_.nazwa;
  w.stan = NazwaStanu(stan_);
  w.wynik = wynik_;
  w.tekst = tekst_;
  w.powod = powod_;
  w.katalog = p_.katalogPrzebiegu;
  w.wymiany = wymiany_;
  w.wiersze = wiersze_;
  w.sekundy = static_cast<double>(ms_) / 1000.0;
  w.raport = plikRaportu();
  w.wyjscie = plikWyjscia();
  w.bledy = plikBledow();
  return w;
}

#include "tools/supervisor/przebieg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "platform/text/cp1250.h"
#include "tools/supervisor/lacze.h"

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

// The lines of a file of the driver's kind (CR LF, Windows-1250), at most `ile`.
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

// A file name as the driver's argument: one that begins with "-" would be read as an
// option, so it goes as "./NAME", the same file in the driver's working directory.
QString NazwaPlikuJakoArgument(const QString &nazwa) {
  return nazwa.startsWith('-') ? QStringLiteral("./") + nazwa : nazwa;
}

}  // namespace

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

Przebieg::Przebieg(const Zadanie &z, const ParametryPrzebiegu &p, Lacze *lacze, QObject *parent)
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
  if (zadanie_.ustawienia.isEmpty()) return katalog + "/ECRTBUF.TXT";
  bool ok = false;
  int n = 0;
  for (const QByteArray &l : LiniePliku(QDir(katalog).absoluteFilePath(zadanie_.ustawienia), 1000, ok)) {
    if (!l.startsWith('$') || ++n < 6) continue;
    const qsizetype tab = l.indexOf('\t');
    return QDir(katalog).absoluteFilePath(QFile::decodeName(l.mid(1, tab < 0 ? -1 : tab - 1)).replace('\\', '/'));
  }
  return katalog + "/ECRTBUF.TXT";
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
  // the server link and the report intervals are always the run's own.
  const QString katalog = QDir(zadanie_.katalogRoboczy()).absolutePath();
  QList<QByteArray> wlasne;
  if (!zadanie_.ustawienia.isEmpty()) {
    bool ok = false;
    for (const QByteArray &l :
         LiniePliku(QDir(katalog).absoluteFilePath(zadanie_.ustawienia), 1000, ok)) {
      if (!l.startsWith('$')) continue;
      const qsizetype tab = l.indexOf('\t');
      wlasne.append(l.mid(1, tab < 0 ? -1 : tab - 1));
    }
    if (!ok || wlasne.size() < 13) {
      blad = QStringLiteral("plik ustawień zadania %1 nie istnieje lub ma mniej niż 13 wierszy")
                 .arg(zadanie_.ustawienia);
      return false;
    }
  }
  auto sciezka = [&](int wiersz, const char *nazwa) {
    if (!wlasne.isEmpty()) return wlasne[wiersz - 1];
    return QFile::encodeName(katalog + '/' + QLatin1String(nazwa));
  };
  // A driver holds its configuration file open, for itself alone, from start to end,
  // and the comment file at its end: two runs on one KONFIG.TXT would refuse each other
  // (result 7). So each run reads copies of its own, taken at its start, which also
  // keep what the run was given. The buffer file of known devices is shared: the
  // drivers note registers in it for the next runs (and hold it only for a moment).
  auto kopia = [&](int wiersz, const char *nazwa) {
    const QByteArray zrodlo = sciezka(wiersz, nazwa);
    const QString cel = p_.katalogPrzebiegu + '/' + QLatin1String(nazwa);
    QString z = QFile::decodeName(zrodlo).replace('\\', '/');
    if (QDir::isRelativePath(z)) z = QDir(katalog).absoluteFilePath(z);
    if (!QFileInfo(z).isFile() || !QFile::copy(z, cel)) return zrodlo;
    return QFile::encodeName(cel);
  };
  QList<QByteArray> linie;
  linie << (wlasne.isEmpty() ? QByteArray("13:10") : wlasne[0]);
  linie << kopia(2, "KONFIG.TXT");
  linie << QFile::encodeName(plikRaportu());
  linie << kopia(4, "KOMENT.TXT") << kopia(5, "MODKONF.TXT") << sciezka(6, "ECRTBUF.TXT");
  linie << QByteArray::number(p_.komunikat) + ':' + QByteArray::number(p_.sterownik);
  linie << (wlasne.isEmpty() ? QByteArray("0") : wlasne[7]);
  linie << "0";
  linie << (wlasne.isEmpty() ? QByteArray("1") : wlasne[9]);
  linie << QByteArray::number(p_.interwalLicznika) << QByteArray::number(p_.interwalLinii)
        << QByteArray::number(p_.interwalWyjscia);
  if (wlasne.size() >= 14) linie << wlasne[13];
  for (const QByteArray &l : linie) {
    if (l.size() > 255) {
      blad = QStringLiteral("ścieżka dłuższa niż 255 znaków w ustawieniach przebiegu");
      return false;
    }
  }
  QFile f(plikUstawien());
  QByteArray tresc;
  for (const QByteArray &l : linie) tresc += '$' + l + "\r\n";
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(tresc) != tresc.size() ||
      !f.flush()) {
    blad = QStringLiteral("nie można zapisać %1 (%2)").arg(plikUstawien(), f.errorString());
    return false;
  }
  return true;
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
  QStringList argumenty{NazwaPlikuJakoArgument(zadanie_.wejscie)};
  if (!zadanie_.wyjscie.isEmpty()) argumenty << NazwaPlikuJakoArgument(zadanie_.wyjscie);
  argumenty << NazwaPlikuJakoArgument(plikUstawien());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &p : zadanie_.srodowisko) env.insert(p.first, p.second);
  proces_.setProcessEnvironment(env);
  proces_.setWorkingDirectory(zadanie_.katalogRoboczy());
  // Standard output and error together, kept in the run's directory as they come.
  proces_.setProcessChannelMode(QProcess::MergedChannels);
  proces_.setStandardOutputFile(plikBledow(), QIODevice::Truncate);
  proces_.setStandardInputFile(QProcess::nullDevice());
  proces_.start(zadanie_.program, argumenty);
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
  emit zmiana();
}

QString Przebieg::tekstWyniku(int wynik) const {
  // The report's result line says it best ("56<TAB>; text (file)"); without a report,
  // line N of KOMENT.TXT.
  bool ok = false;
  const QList<QByteArray> raport = LiniePliku(plikRaportu(), 3, ok);
  if (ok && raport.size() >= 2 && raport[1].startsWith('#')) {
    const QByteArray linia = raport[1].mid(1);
    const qsizetype sr = linia.indexOf(';');
    if (linia.left(linia.indexOf('\t')).toInt() == wynik)
      return sr < 0 ? QString() : ZCp1250(linia.mid(sr + 1).trimmed());
  }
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
  if (tekst_.isEmpty() && wynik != 0) {
    // Without a text of the system's own, the last line the driver wrote says most.
    bool ok = false;
    const QList<QByteArray> bledy = LiniePliku(plikBledow(), 1000, ok);
    for (qsizetype i = bledy.size() - 1; i >= 0; --i)
      if (!bledy[i].trimmed().isEmpty()) {
        tekst_ = QString::fromLocal8Bit(bledy[i].trimmed());
        break;
      }
  }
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
  w.wymiany = wymiany_;
  w.wiersze = wiersze_;
  w.sekundy = static_cast<double>(ms_) / 1000.0;
  w.raport = plikRaportu();
  w.wyjscie = plikWyjscia();
  w.bledy = plikBledow();
  return w;
}

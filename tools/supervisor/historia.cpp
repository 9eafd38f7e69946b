#include "tools/supervisor/historia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

QString KatalogStanu() {
  QString baza = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative value is ignored like an empty one; it would make the place depend on the working
  // directory.
  if (baza.isEmpty() || !QDir::isAbsolutePath(baza)) baza = QDir::homePath() + "/.local/state";
  return baza + "/morvidt";
}

QString DomyslnyPlikHistorii() { return KatalogStanu() + "/nadzor-historia.jsonl"; }

namespace {

QString Systemu(int blad) { return QString::fromLocal8Bit(std::strerror(blad)); }

}  // namespace

namespace {

const char *const ZnanePola[] = {"poczatek", "koniec", "zadanie", "stan", "wynik", "tekst", "powod",
                                 "wymiany", "wiersze", "sekundy", "katalog", "raport", "wyjscie",
                                 "bledy", "bez_nadzorcy"};

}  // namespace

QJsonObject ObiektWpisu(const WpisHistorii &w) {
  QJsonObject o = w.dodatki;
  o.insert("poczatek", w.poczatek.toString(Qt::ISODateWithMs));
  o.insert("koniec", w.koniec.toString(Qt::ISODateWithMs));
  o.insert("zadanie", w.zadanie);
  o.insert("stan", w.stan);
  o.insert("wynik", w.wynik);
  o.insert("tekst", w.tekst);
  if (!w.powod.isEmpty()) o.insert("powod", w.powod);
  o.insert("wymiany", static_cast<double>(w.wymiany));
  o.insert("wiersze", static_cast<double>(w.wiersze));
  o.insert("sekundy", w.sekundy);
  o.insert("katalog", w.katalog);
  o.insert("raport", w.raport);
  o.insert("wyjscie", w.wyjscie);
  o.insert("bledy", w.bledy);
  if (w.bezNadzorcy) o.insert("bez_nadzorcy", true);
  return o;
}

WpisHistorii WpisZObiektu(const QJsonObject &o) {
  WpisHistorii w;
  w.poczatek = QDateTime::fromString(o.value("poczatek").toString(), Qt::ISODateWithMs);
  w.koniec = QDateTime::fromString(o.value("koniec").toString(), Qt::ISODateWithMs);
  w.zadanie = o.value("zadanie").toString();
  w.stan = o.value("stan").toString();
  w.wynik = o.value("wynik").toInt(-1);
  w.tekst = o.value("tekst").toString();
  w.powod = o.value("powod").toString();
  w.wymiany = static_cast<quint32>(o.value("wymiany").toDouble());
  w.wiersze = static_cast<quint32>(o.value("wiersze").toDouble());
  w.sekundy = o.value("sekundy").toDouble();
  w.raport = o.value("raport").toString();
  w.katalog = o.value("katalog").toString();
  if (w.katalog.isEmpty() && !w.raport.isEmpty()) w.katalog = QFileInfo(w.raport).path();
  w.wyjscie = o.value("wyjscie").toString();
  w.bledy = o.value("bledy").toString();
  w.bezNadzorcy = o.value("bez_nadzorcy").toBool();
  w.dodatki = o;
  for (const char *pole : ZnanePola) w.dodatki.remove(QLatin1String(pole));
  return w;
}

QByteArray LiniaHistorii(const WpisHistorii &w) {
  return QJsonDocument(ObiektWpisu(w)).toJson(QJsonDocument::Compact) + '\n';
}

namespace {

class Deskryptor {
 public:
  explicit Deskryptor(int fd) : fd_(fd) {}
  ~Deskryptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Deskryptor(const Deskryptor &) = delete;
  Deskryptor &operator=(const Deskryptor &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool PelnyZapis(int fd, const char *dane, size_t ile) {
  while (ile > 0) {
    const ssize_t n = ::write(fd, dane, ile);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    dane += n;
    ile -= static_cast<size_t>(n);
  }
  return true;
}

// Appends under the file's lock, so that supervisors writing at once, and one of them
// rotating, never cut into each other's lines. Returns 0 or the errno of the failure.
int Dopisanie(const QByteArray &sciezka, QByteArray linia) {
  for (int proba = 0; proba < 8; ++proba) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the
    // supervisor; it is refused below like any file that is not a regular one.
    Deskryptor f(::open(sciezka.constData(),
                        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (f.fd() < 0) return errno;
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    while (::flock(f.fd(), LOCK_EX) != 0)
      if (errno != EINTR) return errno;
    // Another supervisor may have rotated the file while this one waited for the lock.
    struct stat sciezki {};
    if (::stat(sciezka.constData(), &sciezki) != 0 || sciezki.st_ino != st.st_ino ||
        sciezki.st_dev != st.st_dev)
      continue;
    if (::fstat(f.fd(), &st) != 0) return errno;
    if (st.st_size >= RozmiarRotacjiHistorii) {
      if (::rename(sciezka.constData(), (sciezka + ".1").constData()) != 0) return errno;
      continue;
    }
    // A line cut short (a crash, a full disk) is closed, so this entry is not
    // swallowed into it.
    char ostatni = '\n';
    if (st.st_size > 0 && ::pread(f.fd(), &ostatni, 1, st.st_size - 1) != 1) return errno;
    if (ostatni != '\n') linia.prepend('\n');
    errno = 0;
    if (!PelnyZapis(f.fd(), linia.constData(), static_cast<size_t>(linia.size()))) {
      const int blad = errno;
      // What was written of it is taken back, so the next line starts clean.
      if (::ftruncate(f.fd(), st.st_size) != 0) {
      }
      return blad;
    }
    if (::fdatasync(f.fd()) != 0) return errno;
    return 0;
  }
  return EAGAIN;
}

}  // namespace

bool DopisanieHistorii(const QString &plik, const WpisHistorii &w, QString *blad) {
  QDir().mkpath(QFileInfo(plik).path());
  const int e = Dopisanie(QFile::encodeName(plik), LiniaHistorii(w));
  if (e != 0 && blad)
    *blad = e == EINVAL ? QStringLiteral("%1 nie jest zwykłym plikiem").arg(plik)
                        : QStringLiteral("%1: %2").arg(plik, Systemu(e));
  return e == 0;
}

bool WpisZLinii(const QByteArray &linia, WpisHistorii &w) {
  const QJsonDocument d = QJsonDocument::fromJson(linia);
  if (!d.isObject()) return false;
  const QJsonObject o = d.object();
  if (!o.value("zadanie").isString()) return false;
  w = WpisZObiektu(o);
  return true;
}

QList<WpisHistorii> OdczytanieHistorii(const QString &plik, int ile, StanOdczytuHistorii *stan) {
  StanOdczytuHistorii s;
  QList<WpisHistorii> wpisy;
  Deskryptor f(::open(QFile::encodeName(plik).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (f.fd() < 0) {
    if (errno != ENOENT) s.blad = QStringLiteral("%1: %2").arg(plik, Systemu(errno));
  } else if (::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    s.blad = QStringLiteral("%1 nie jest zwykłym plikiem").arg(plik);
  } else {
    // Blocks from the end; `reszta` holds the start of a line whose beginning lies in
    // the block before.
    constexpr off_t Blok = 1 << 16;
    off_t koniec = st.st_size;
    QByteArray reszta;
    bool dluga = false;  // `reszta` is the end of a line too long to be an entry
    auto linia = [&](const QByteArray &l) {
      if (dluga) {
        dluga = false;
        return;
      }
      if (l.trimmed().isEmpty()) return;
      WpisHistorii w;
      if (WpisZLinii(l, w))
        wpisy.append(w);
      else
        ++s.nieczytelne;
    };
    while (koniec > 0 && wpisy.size() < ile) {
      const off_t od = koniec > Blok ? koniec - Blok : 0;
      QByteArray blok(static_cast<qsizetype>(koniec - od), '\0');
      const ssize_t n = ::pread(f.fd(), blok.data(), static_cast<size_t>(blok.size()), od);
      if (n != blok.size()) {
        s.blad = QStringLiteral("%1: %2").arg(plik, Systemu(n < 0 ? errno : EIO));
        break;
      }
      reszta.prepend(blok);
      koniec = od;
      qsizetype nl;
      while (wpisy.size() < ile && (nl = reszta.lastIndexOf('\n')) >= 0) {
        linia(reszta.mid(nl + 1));
        reszta.truncate(nl);
      }
      // No entry is a megabyte long: such a line (a file of zeros) is not kept whole.
      if (reszta.size() > (1 << 20)) {
        if (!dluga) ++s.nieczytelne;
        dluga = true;
        reszta.clear();
      }
    }
    if (koniec == 0 && wpisy.size() < ile) linia(reszta);
  }
  if (stan) *stan = s;
  return wpisy;
}

#include "tools/supervisor/blokada.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace {

QString PlikBlokady(const QString &katalog, const QString &nazwa) {
  // Any job name becomes one file name, still readable for a person who looks; a long
  // one keeps its start and a digest of the whole, within the system's 255 bytes.
  QByteArray plik = QUrl::toPercentEncoding(nazwa, " ");
  if (plik.size() > 200)
    plik = plik.left(150) + '-' +
           QCryptographicHash::hash(nazwa.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
  return katalog + '/' + QString::fromLatin1(plik) + ".lock";
}

// "SUPERVISOR DRIVER" as the holder wrote them: the supervisor while it lives, else the
// driver it left behind, which holds the lock until it ends.
qint64 Wlasciciel(int fd) {
  char b[64] = {};
  const ssize_t n = ::pread(fd, b, sizeof b - 1, 0);
  if (n <= 0) return 0;
  const QList<QByteArray> pola = QByteArray(b, n).simplified().split(' ');
  const qint64 nadzorca = pola.value(0).toLongLong(), sterownik = pola.value(1).toLongLong();
  const bool zyje = nadzorca > 0 && (::kill(static_cast<pid_t>(nadzorca), 0) == 0 || errno == EPERM);
  return zyje || sterownik <= 0 ? nadzorca : sterownik;
}

}  // namespace

QString KatalogBlokad(const QString &plikHistorii) {
  return QFileInfo(plikHistorii).absolutePath() + "/blokady";
}

BlokadaZadania::BlokadaZadania(const QString &katalog, const QString &nazwa)
    : plik_(PlikBlokady(katalog, nazwa)) {}

BlokadaZadania::~BlokadaZadania() { zwolnienie(); }

bool BlokadaZadania::zajecie() {
  if (fd_ >= 0) return true;
  blad_.clear();
  wlasciciel_ = 0;
  QDir().mkpath(QFileInfo(plik_).path());
  const int fd = ::open(QFile::encodeName(plik_).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) {
    blad_ = QStringLiteral("%1: %2").arg(plik_, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  // A window that looks whether the job is free holds the lock shared for a moment: a
  // few tries a little apart tell that look from a holder.
  int r;
  for (int proba = 0;; ++proba) {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
    if (r == 0 || (errno != EINTR && (errno != EWOULDBLOCK || proba >= 10))) break;
    if (errno == EWOULDBLOCK) ::usleep(2000);
  }
  if (r != 0) {
    if (errno == EWOULDBLOCK)
      wlasciciel_ = Wlasciciel(fd);
    else
      blad_ = QStringLiteral("%1: %2").arg(plik_, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  wlasciciel_ = ::getpid();
  zapisanie(0);
  return true;
}

void BlokadaZadania::zapisanie(qint64 sterownik) {
  const QByteArray t = QByteArray::number(static_cast<qint64>(::getpid())) + ' ' +
                       QByteArray::number(sterownik) + '\n';
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, t.constData(), static_cast<size_t>(t.size()), 0) < 0) {
    // The lock holds without the words; a refused supervisor then names no process.
  }
}

void BlokadaZadania::ustawienieSterownika(qint64 pid) {
  if (fd_ >= 0) zapisanie(pid);
}

void BlokadaZadania::zwolnienie() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool BlokadaZadania::wolne(const QString &katalog, const QString &nazwa, qint64 *wlasciciel) {
  const int fd = ::open(QFile::encodeName(PlikBlokady(katalog, nazwa)).constData(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return true;
  const bool wolna = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  if (!wolna && wlasciciel) *wlasciciel = Wlasciciel(fd);
  ::close(fd);
  return wolna;
}

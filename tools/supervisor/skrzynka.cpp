#include "tools/supervisor/skrzynka.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "tools/supervisor/historia.h"
#include "tools/supervisor/polaczenie.h"
#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"

namespace {

quint64 Inode(const QString &plik) {
  struct stat st {};
  return ::stat(QFile::encodeName(plik).constData(), &st) == 0 ? static_cast<quint64>(st.st_ino) : 0;
}

qint64 Rozmiar(const QString &plik) {
  struct stat st {};
  return ::stat(QFile::encodeName(plik).constData(), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

}  // namespace

Skrzynka::Skrzynka(const QString &plikHistorii, const QString &sklep, PolaczenieMqtt *polaczenie,
                   QObject *parent)
    : QObject(parent),
      plik_(plikHistorii),
      plikPotwierdzen_(plikHistorii + ".acked"),
      sklep_(sklep),
      polaczenie_(polaczenie) {
  connect(polaczenie_, &PolaczenieMqtt::potwierdzono, this, &Skrzynka::potwierdzono);
}

bool Skrzynka::otwarcie(QString &blad) {
  QFile f(plikPotwierdzen_);
  if (f.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> pola = f.readAll().simplified().split(' ');
    bool a = false, b = false;
    if (pola.size() == 2) {
      potwierdzone_.inode = pola[0].toULongLong(&a);
      potwierdzone_.offset = pola[1].toLongLong(&b);
    }
    if (!a || !b || potwierdzone_.offset < 0) {
      // A side file that says nothing sensible: everything the history holds goes
      // again, since a duplicate costs the head office nothing and a gap is lost for good.
      potwierdzone_ = {Inode(plik_), 0};
      emit ostrzezenie(QStringLiteral("%1 nieczytelny; historia zostanie wysłana od początku").arg(plikPotwierdzen_));
    }
  } else if (f.exists()) {
    blad = QStringLiteral("nie można czytać %1: %2").arg(plikPotwierdzen_, f.errorString());
    return false;
  } else {
    QFile h(plik_);
    potwierdzone_ = {Inode(plik_), Rozmiar(plik_)};
    if (potwierdzone_.inode == 0) {
      // No history yet: make it, so that the place has a file to name.
      QDir().mkpath(QFileInfo(plik_).path());
      if (!h.open(QIODevice::WriteOnly | QIODevice::Append)) {
        blad = QStringLiteral("nie można założyć historii %1: %2").arg(plik_, h.errorString());
        return false;
      }
      h.close();
      potwierdzone_ = {Inode(plik_), 0};
    }
    if (!zapisaniePotwierdzenia()) {
      blad = QStringLiteral("nie można zapisać %1: %2").arg(plikPotwierdzen_, QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  nastepne_ = potwierdzone_;
  return true;
}

bool Skrzynka::zapisaniePotwierdzenia() {
  // Written in place and synced: one short write, which a crash leaves whole or old.
  const QByteArray t = QByteArray::number(potwierdzone_.inode) + ' ' +
                       QByteArray::number(potwierdzone_.offset).rightJustified(20, ' ') + '\n';
  const int fd = ::open(QFile::encodeName(plikPotwierdzen_).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::pwrite(fd, t.constData(), static_cast<size_t>(t.size()), 0) == t.size() &&
            ::ftruncate(fd, t.size()) == 0 && ::fdatasync(fd) == 0;
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

bool Skrzynka::zrodlo(Miejsce &m, QString &plik) const {
  const quint64 biezacy = Inode(plik_);
  const QString stary = plik_ + ".1";
  if (m.inode != 0 && m.inode != biezacy && m.inode == Inode(stary)) {
    if (m.offset < Rozmiar(stary)) {
      plik = stary;
      return true;
    }
    m = {biezacy, 0};  // the rotated file is done; on into the new one
  } else if (m.inode != biezacy) {
    m = {biezacy, 0};  // a history made anew (by hand): all of it
  }
  plik = plik_;
  return biezacy != 0 && m.offset < Rozmiar(plik_);
}

QString Skrzynka::IdPrzebiegu(const WpisHistorii &w, const QString &sklep) {
  const QString id = w.dodatki.value("id").toString();
  if (!id.isEmpty()) return id;
  // The run's directory is named by its start and the driver's identity, which holds
  // the supervisor's process: unique on its machine, and the same in an entry recorded
  // again after its supervisor died.
  const QString katalog = QFileInfo(w.katalog).fileName();
  return QStringLiteral("%1/%2/%3")
      .arg(sklep, QSysInfo::machineHostName(),
           !katalog.isEmpty() ? katalog
                              : w.poczatek.toString("yyyyMMdd'T'HHmmss.zzz") + "/" + KodowanieNazwy(w.zadanie));
}

QByteArray Skrzynka::tresc(const QByteArray &linia, QString &blad) const {
  WpisHistorii w;
  if (!WpisZLinii(linia, w)) {
    blad = "wpis historii nieczytelny";
    return {};
  }
  KoniecPrzebiegu k;
  k.id = IdPrzebiegu(w, sklep_);
  k.sklep = sklep_;
  const QString kopia = w.dodatki.value("plik").toString();
  w.dodatki.remove("plik");
  k.brakPliku = w.dodatki.value("brak_pliku").toString();
  w.dodatki.remove("brak_pliku");
  w.dodatki.insert("id", k.id);
  w.dodatki.insert("sklep", sklep_);
  k.wpis = w;
  if (!kopia.isEmpty()) {
    QFile f(kopia);
    if (f.open(QIODevice::ReadOnly) && f.size() <= NajwiekszyPlikWyjscia) {
      k.plik = f.readAll();
      k.jestPlik = true;
      k.nazwaPliku = QFileInfo(w.wyjscie.isEmpty() ? kopia : w.wyjscie).fileName();
    } else {
      k.brakPliku = QStringLiteral("kopii wyjścia nie ma już w sklepie");
    }
  }
  return TrescKonca(k);
}

void Skrzynka::wysylanie() {
  publikacje();
  przesuniecie();
}

void Skrzynka::publikacje() {
  if (!polaczenie_->polaczony()) return;
  while (wLocie_.size() < NajwiecejWLocie) {
    Miejsce m = nastepne_;
    QString plik;
    if (!zrodlo(m, plik)) {
      nastepne_ = m;
      return;
    }
    QFile f(plik);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(m.offset)) {
      emit ostrzezenie(QStringLiteral("nie można czytać historii %1: %2").arg(plik, f.errorString()));
      return;
    }
    // Whole lines only: one being appended now is taken when it is done.
    const QByteArray linia = f.readLine(NajwiekszyKoniec);
    if (!linia.endsWith('\n')) return;
    m.offset += linia.size();
    nastepne_ = m;
    if (linia.trimmed().isEmpty()) continue;
    QString powod;
    const QByteArray t = tresc(linia, powod);
    if (t.isEmpty()) {
      emit ostrzezenie(QStringLiteral("%1, bajt %2: %3; pominięty").arg(plik).arg(m.offset - linia.size()).arg(powod));
      // Nothing to wait for: acknowledged at once, once all before it are.
      wLocie_.append({0, m, true});
      continue;
    }
    const int mid = polaczenie_->publikacja(TematKonca(sklep_), t, 1, false);
    if (mid == 0) {
      nastepne_.offset -= linia.size();
      return;  // not taken: again at the next connection
    }
    wLocie_.append({mid, m, false});
  }
}

void Skrzynka::potwierdzono(int mid) {
  for (WLocie &w : wLocie_)
    if (w.mid == mid) w.potwierdzony = true;
  if (przesuniecie()) wysylanie();
}

bool Skrzynka::przesuniecie() {
  bool dalej = false;
  while (!wLocie_.isEmpty() && wLocie_.front().potwierdzony) {
    potwierdzone_ = wLocie_.takeFirst().koniec;
    dalej = true;
  }
  if (!dalej) return false;
  if (!zapisaniePotwierdzenia())
    emit ostrzezenie(QStringLiteral("nie można zapisać %1: %2").arg(plikPotwierdzen_, QString::fromLocal8Bit(std::strerror(errno))));
  emit potwierdzenie();
  return true;
}

bool Skrzynka::oproznona() const {
  Miejsce m = potwierdzone_;
  QString plik;
  return wLocie_.isEmpty() && !zrodlo(m, plik);
}

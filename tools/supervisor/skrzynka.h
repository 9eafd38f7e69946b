// The shop's outbox of run ends: the history file itself. Every entry past the
// acknowledged place is published (QoS 1) in the history's order, and the place moves
// on over the entries whose PUBACK came, without a gap, into a small side file
// (HISTORY.acked: the history's inode and the byte offset, synced) so that a restart
// sends again exactly what the broker has not taken. An entry may so go twice (its
// PUBACK lost with the connection); the head office drops the second by its run id.
//
// A side file that is not there yet is made at the history's present end: the runs
// before the shop joined the chain stay at the shop. A history rotated (FILE.1) is
// sent to its end first.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <sys/types.h>

class PolaczenieMqtt;
struct WpisHistorii;

class Skrzynka : public QObject {
  Q_OBJECT
 public:
  // At most this many run ends wait for their PUBACK at once, so that a week's backlog
  // of output files is not held in memory in one go.
  static constexpr int NajwiecejWLocie = 16;

  Skrzynka(const QString &plikHistorii, const QString &sklep, PolaczenieMqtt *polaczenie,
           QObject *parent = nullptr);

  // Reads the side file (or makes it); false with a Polish reason.
  bool otwarcie(QString &blad);
  // Publishes what waits, as far as NajwiecejWLocie allows (at each connection, after
  // each new entry, and as PUBACKs free places).
  void wysylanie();
  // Nothing waits: every entry of the history up to its end is acknowledged.
  bool oproznona() const;
  // The run id of an entry: its own, or one made of what the entry holds (SHOP/HOST/
  // the run directory's name), the same at every reading and for the same run
  // recorded twice (once more from its directory after its supervisor died).
  static QString IdPrzebiegu(const WpisHistorii &w, const QString &sklep);

 signals:
  void potwierdzenie();  // the acknowledged place moved on
  void ostrzezenie(const QString &tekst);

 private:
  struct Miejsce {
    quint64 inode = 0;
    qint64 offset = 0;
  };
  struct WLocie {
    int mid = 0;
    Miejsce koniec;  // just past its line
    bool potwierdzony = false;
  };
  void potwierdzono(int mid);
  void publikacje();
  // Moves the acknowledged place over the entries acknowledged without a gap; true
  // when it moved.
  bool przesuniecie();
  bool zapisaniePotwierdzenia();
  // The file and the place to read next from `m`; false when there is nothing.
  bool zrodlo(Miejsce &m, QString &plik) const;
  QByteArray tresc(const QByteArray &linia, QString &blad) const;

  QString plik_, plikPotwierdzen_, sklep_;
  PolaczenieMqtt *polaczenie_;
  Miejsce potwierdzone_, nastepne_;
  QList<WLocie> wLocie_;
};

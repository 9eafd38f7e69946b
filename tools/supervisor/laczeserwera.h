// The supervisor's end of the server link: reports of every driver in, commands out.
// Its drivers take commands from it alone (driver/serwer.h, ZmiennaSerwera), so a
// command another program posts for one of them comes in here and is passed on.
// The link's queue belongs to the thread that opened it, here the window's; a timer
// empties it often enough for the live view, and a bounded number of messages per turn
// keeps a flood on the bus from freezing the window.
#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>
#include <cstdint>

class LaczeSerwera : public QObject {
  Q_OBJECT
 public:
  explicit LaczeSerwera(uint32_t numerKomunikatu, QObject *parent = nullptr);
  // Whether the session bus is there (a supervisor without it still runs its drivers,
  // blind).
  bool polaczone() const { return polaczone_; }
  // Sends command `kod` ('a' ... 'z') to driver `sterownik`; false when it could not.
  bool wyslanie(uint32_t sterownik, char kod);
  // Posts a command another program sent (rozkazObcy) as it came, for the driver.
  bool przekazanie(uint32_t sterownik, char kod, uint32_t wartosc);
  uint32_t numer() const { return numer_; }
  // This end's name on the bus (":1.42"; empty without a bus), which its drivers are
  // given so that they take commands from it alone.
  QString nazwa() const;
  // A new message number, for a supervisor with no driver at work.
  void ustawienieNumeru(uint32_t numer);
  // Takes what waits in the queue now (the timer does it too).
  void odbior();
  // Takes every report a driver whose process has ended sent: the bus may still hold
  // the last ones when its end is seen.
  void odbiorDoKonca();

 signals:
  void raport(uint32_t sterownik, char kod, uint32_t wartosc);
  // A command ('a' ... 'z') for driver `sterownik` that another program posted.
  void rozkazObcy(uint32_t sterownik, char kod, uint32_t wartosc);

 private:
  void odbiorNajwyzej(int ile);
  bool wyslanieRozkazu(uint32_t sterownik, char kod, uint32_t wartosc);

  // Commands of our own on their way back to this queue (driver and second parameter),
  // so that our own are told from other programs' when they come in.
  QHash<quint64, int> wlasne_;
  uint32_t numer_;
  bool polaczone_ = false;
  QTimer zegar_;
};

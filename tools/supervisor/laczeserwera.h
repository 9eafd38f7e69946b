// The supervisor's end of the server link: reports of every driver in, commands out.
// The link's queue belongs to the thread that opened it, here the window's; a timer
// empties it often enough for the live view, and a bounded number of messages per turn
// keeps a flood on the bus from freezing the window.
#pragma once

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

 private:
  void odbiorNajwyzej(int ile);

  uint32_t numer_;
  bool polaczone_ = false;
  QTimer zegar_;
};

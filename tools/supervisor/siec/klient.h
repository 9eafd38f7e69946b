// An MQTT client over libmosquitto with a thread of its own: it connects, keeps the
// connection, and connects again after a loss with a growing pause (1, 2, 4 ... up to
// the limit), renewing its subscriptions each time. Its events come on that thread;
// whoever needs them on another (the window's) hands them over there.
//
// Publications of QoS 1 that libmosquitto took stay with it until the broker's PUBACK,
// across reconnections; `potwierdzono` tells their message ids as the PUBACKs come.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/supervisor/siec/adres.h"

struct mosquitto;
struct mosquitto_message;

namespace siec {

struct UstawieniaKlienta {
  Adres adres;
  std::string idKlienta;     // unique at the broker: a second client of the id drops the first
  bool trwalaSesja = false;  // the broker keeps subscriptions and QoS 1 messages while away
  std::string uzytkownik;    // empty: no login
  std::string haslo;
  std::string plikCa;        // mqtts: the CA file; empty: the system's CAs (/etc/ssl/certs)
  std::string tematWoli;     // the last will (retained, QoS 1); empty topic: none
  std::string trescWoli;
  int keepalive = 30;                 // seconds
  int pierwszaPrzerwa = 1, ostatniaPrzerwa = 30;  // seconds between attempts to connect
};

struct Wiadomosc {
  std::string temat;
  std::string tresc;
  bool zachowana = false;  // a retained message, sent on subscribing
};

// Each may be empty. They are called on the client's thread, one at a time.
struct Zdarzenia {
  std::function<void()> polaczono;  // the broker accepted; subscriptions are renewed
  std::function<void()> rozlaczono;
  std::function<void(int mid)> potwierdzono;  // the PUBACK of a QoS 1 publication
  std::function<void(const Wiadomosc &)> wiadomosc;
  // Why a connection failed or was refused (TLS, login, network), a line for the log.
  std::function<void(const std::string &)> blad;
};

class KlientMqtt {
 public:
  KlientMqtt();
  ~KlientMqtt();
  KlientMqtt(const KlientMqtt &) = delete;
  KlientMqtt &operator=(const KlientMqtt &) = delete;

  // Sets up the connection and starts the thread, which connects; false with a Polish
  // reason when the settings cannot be used (a CA file that is not there).
  bool start(const UstawieniaKlienta &u, Zdarzenia z, std::string &blad);
  // Disconnects cleanly (no will) and ends the thread.
  void stop();

  // The message id (> 0) of a publication taken, 0 when it was not. QoS 1 messages are
  // taken also while the connection is down, and go when it is back.
  int publikacja(const std::string &temat, const std::string &tresc, int qos, bool zachowana);
  // Subscribed now when connected, and again at every connection.
  void subskrypcja(const std::string &wzorzec, int qos);
  bool polaczony() const { return polaczony_; }

 private:
  void petla();
  void uspienie(int sekundy);
  static void NaPolaczenie(mosquitto *, void *ja, int rc);
  static void NaRozlaczenie(mosquitto *, void *ja, int rc);
  static void NaPublikacje(mosquitto *, void *ja, int mid);
  static void NaWiadomosc(mosquitto *, void *ja, const mosquitto_message *m);
  static void NaLog(mosquitto *, void *ja, int poziom, const char *tekst);

  mosquitto *m_ = nullptr;
  UstawieniaKlienta u_;
  Zdarzenia z_;
  std::thread watek_;
  std::atomic<bool> koniec_{false};
  std::atomic<bool> polaczony_{false};
  std::atomic<bool> przyjety_{false};  // the last attempt got as far as an accepted CONNACK
  std::mutex mutex_;
  std::condition_variable budzik_;
  std::vector<std::pair<std::string, int>> subskrypcje_;
};

}  // namespace siec

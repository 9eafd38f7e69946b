// The MQTT client's events on the Qt thread: the client calls them on its own thread,
// and this object hands each over (queued) to the thread it lives in, where the
// supervisor's objects take them as signals.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "tools/supervisor/siec/klient.h"

// What the command line and the job file say of the chain.
struct UstawieniaLancucha {
  QString broker;     // mqtt://HOST:PORT, mqtts://HOST:PORT; empty: no chain
  QString sklep;      // the shop's name (and its broker user)
  QString logowanie;  // the login file (user, password), readable by its owner alone
  QString ca;         // mqtts: the CA file; empty: the system's
};

class PolaczenieMqtt : public QObject {
  Q_OBJECT
 public:
  explicit PolaczenieMqtt(QObject *parent = nullptr);
  ~PolaczenieMqtt() override;

  // The client's settings from the chain's: the address read, the login file read and
  // checked. False with a Polish reason.
  static bool Ustawienia(const UstawieniaLancucha &l, siec::UstawieniaKlienta &u, QString &blad);

  bool start(const siec::UstawieniaKlienta &u, QString &blad);
  void stop();
  int publikacja(const QString &temat, const QByteArray &tresc, int qos, bool zachowana);
  void subskrypcja(const QString &wzorzec, int qos);
  bool polaczony() const { return klient_.polaczony(); }
  QString adres() const { return adres_; }

 signals:
  void polaczono();
  void rozlaczono();
  void potwierdzono(int mid);
  void wiadomosc(const QString &temat, const QByteArray &tresc, bool zachowana);
  void ostrzezenie(const QString &tekst);

 private:
  siec::KlientMqtt klient_;
  QString adres_;
  QString ostatnie_;  // the last warning told since the last connection
};

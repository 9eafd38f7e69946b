// A shop's supervisor on the chain's broker: its presence (retained online, the will
// offline), each job's live state (retained, at most a few a second), its run ends
// through the outbox, and the head office's commands for its own jobs, answered and
// recorded in the run's history entry (who, when, what).
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

#include "tools/supervisor/polaczenie.h"
#include "tools/supervisor/skrzynka.h"

class Nadzorca;
class Przebieg;
struct WpisHistorii;

// What --broker, --shop, --broker-login and --broker-ca said (main fills it once).
UstawieniaLancucha &UstawieniaLancuchaProcesu();

class Sklep : public QObject {
  Q_OBJECT
 public:
  // A job's state goes at most this often (ms); changes between are sent as one.
  static constexpr int OdstepStanuMs = 250;

  using Dziennik = std::function<void(int priorytet, const QString &tekst)>;
  // `sklep` from --shop or the job file.
  Sklep(Nadzorca *nadzorca, const UstawieniaLancucha &l, Dziennik dziennik, QObject *parent = nullptr);
  ~Sklep() override;

  // Reads the login, opens the outbox and starts connecting; false with a reason.
  bool start(QString &blad);
  // Offline, cleanly: the presence says so before the client disconnects.
  void koniec();
  Skrzynka *skrzynka() { return &skrzynka_; }
  PolaczenieMqtt *polaczenie() { return &polaczenie_; }

 private:
  void polaczono();
  void zmiana(const QString &nazwa);
  void publikacjaStanu(const QString &nazwa);
  void rozkaz(const QString &temat, const QByteArray &tresc);
  void uzupelnienie(Przebieg *p, WpisHistorii &w);

  Nadzorca *nadzorca_;
  UstawieniaLancucha l_;
  Dziennik dziennik_;
  PolaczenieMqtt polaczenie_;
  Skrzynka skrzynka_;
  QDateTime odKiedy_;
  QHash<QString, QElapsedTimer> ostatniStan_;  // job -> when its state went last
  QSet<QString> czekajace_;                     // jobs whose state waits for the timer
  QTimer zegarStanu_;
  QHash<QString, QJsonArray> rozkazy_;  // job -> commands taken for its present run
};

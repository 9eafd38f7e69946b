/*
 * Puts a Qt face on the network client: its callbacks become signals in this object's thread, and
 * texts are converted between Qt and standard strings. Ustawienia() prepares the client's settings
 * from the command line's values, start() installs the callbacks and starts the client, and stop()
 * ends it.
 */
#include "tools/supervisor/polaczenie.h"

#include <QMetaObject>

#include "tools/supervisor/siec/logowanie.h"

PolaczenieMqtt::PolaczenieMqtt(QObject *parent) : QObject(parent) {}

// The callbacks hold this object's pointer, so the client is stopped while the members still
// exist.
PolaczenieMqtt::~PolaczenieMqtt() { stop(); }

// The address is read first, since the password check needs its host and TLS flag. On false,
// `blad` holds the reason and `u` may be partly filled, so it should not be used.
bool PolaczenieMqtt::Ustawienia(const UstawieniaLancucha &l, siec::UstawieniaKlienta &u, QString &blad) {
  std::string b;
  if (!siec::OdczytanieAdresu(l.broker.toStdString(), u.adres, b)) {
    blad = QString::fromStdString(b);
    return false;
  }
  if (!l.logowanie.isEmpty()) {
    siec::Logowanie log;
    if (!siec::OdczytanieLogowania(l.logowanie.toStdString(), log, b)) {
      blad = QString::fromStdString(b);
      return false;
    }
    u.uzytkownik = log.uzytkownik;
    u.haslo = log.haslo;
    // A password over a network without TLS would be readable on every hop.
    if (!u.adres.tls && !siec::AdresLokalny(u.adres)) {
      blad = QStringLiteral("hasło do brokera %1 poszłoby przez sieć jawnie: potrzebny mqtts://")
                 .arg(QString::fromStdString(u.adres.host));
      return false;
    }
  }
  u.plikCa = l.ca.toStdString();
  return true;
}

bool PolaczenieMqtt::start(const siec::UstawieniaKlienta &u, QString &blad) {
  // Set before the client starts, so adres() can name the broker even when starting fails.
  adres_ = QString("%1://%2:%3").arg(u.adres.tls ? "mqtts" : "mqtt", QString::fromStdString(u.adres.host)).arg(u.adres.port);
  siec::Zdarzenia z;
  // Queued to this object's thread; an event still on its way when the object goes is
  // dropped with it.
  z.polaczono = [this] {
    QMetaObject::invokeMethod(this, [this] {
      // After a connection the same fault counts as news again.
      ostatnie_.clear();
      emit polaczono();
    }, Qt::QueuedConnection);
  };
  z.rozlaczono = [this] { QMetaObject::invokeMethod(this, [this] { emit rozlaczono(); }, Qt::QueuedConnection); };
  z.potwierdzono = [this](int mid) {
    QMetaObject::invokeMethod(this, [this, mid] { emit potwierdzono(mid); }, Qt::QueuedConnection);
  };
  z.wiadomosc = [this](const siec::Wiadomosc &w) {
    // The message is copied out before queuing, because the reference need not outlive the
    // callback.
    const QString temat = QString::fromStdString(w.temat);
    const QByteArray tresc = QByteArray::fromStdString(w.tresc);
    const bool zachowana = w.zachowana;
    QMetaObject::invokeMethod(this, [this, temat, tresc, zachowana] { emit wiadomosc(temat, tresc, zachowana); },
                              Qt::QueuedConnection);
  };
  z.blad = [this](const std::string &t) {
    const QString tekst = QString::fromStdString(t);
    QMetaObject::invokeMethod(this, [this, tekst] {
      // A broker down for hours is told once, not at every attempt.
      if (tekst == ostatnie_) return;
      // Just the last text is remembered: faults A, A, B, A are told as A, B, A. It is touched in
      // queued calls alone, so it needs no lock.
      ostatnie_ = tekst;
      emit ostrzezenie(tekst);
    }, Qt::QueuedConnection);
  };
  std::string b;
  if (!klient_.start(u, std::move(z), b)) {
    blad = QString::fromStdString(b);
    return false;
  }
  return true;
}

void PolaczenieMqtt::stop() { klient_.stop(); }

int PolaczenieMqtt::publikacja(const QString &temat, const QByteArray &tresc, int qos, bool zachowana) {
  // The payload is copied by its length, so zero bytes in it survive.
  return klient_.publikacja(temat.toStdString(), tresc.toStdString(), qos, zachowana);
}

void PolaczenieMqtt::subskrypcja(const QString &wzorzec, int qos) { klient_.subskrypcja(wzorzec.toStdString(), qos); }

// What the head office knows of its shops, from the broker: each shop's presence and
// since when, each job's last state, the run ends seen. The fleet window shows it; it
// holds no widget, so that the benchmark follows a chain with it alone.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>

#include "tools/supervisor/polaczenie.h"
#include "tools/supervisor/tresci.h"

struct SklepFloty {
  bool online = false;
  bool znany = false;  // its presence has come
  QDateTime od;        // online or offline since: its word, or for its will when that came here
};

struct ZadanieFloty {
  QString sklep;
  StanZadania stan;
  QDateTime odebrany;  // when the state came here
};

class Flota : public QObject {
  Q_OBJECT
 public:
  explicit Flota(QObject *parent = nullptr);

  // Subscribes to every shop and starts connecting; false with a reason.
  bool start(const UstawieniaLancucha &l, QString &blad);
  // One message as the broker delivered it (the benchmark and the tests feed it too).
  void wiadomosc(const QString &temat, const QByteArray &tresc);
  // A run end of the collector's history, for the history shown from the start.
  void dodanieKonca(const KoniecPrzebiegu &k);

  const QHash<QString, SklepFloty> &sklepy() const { return sklepy_; }
  // Jobs in the order they first came; a job's index never changes.
  const QList<ZadanieFloty> &zadania() const { return zadania_; }
  const QList<KoniecPrzebiegu> &konce() const { return konce_; }
  int indeks(const QString &sklep, const QString &zadanie) const {
    return indeksy_.value({sklep, zadanie}, -1);
  }
  // Payloads refused so far.
  int odrzucone() const { return odrzucone_; }
  PolaczenieMqtt *polaczenie() { return &polaczenie_; }

 signals:
  void zmianaSklepu(const QString &sklep);
  void zmianaZadania(int indeks);
  void nowyKoniec(int indeks);
  void odrzucono(const QString &temat, const QString &powod);

 private:
  PolaczenieMqtt polaczenie_;
  QHash<QString, SklepFloty> sklepy_;
  QList<ZadanieFloty> zadania_;
  QHash<QPair<QString, QString>, int> indeksy_;
  QList<KoniecPrzebiegu> konce_;
  int odrzucone_ = 0;
};

// The head office's collector: every shop's run ends, each appended once to the head
// office's history (the run id decides), and each run's output file kept under
// sklepy/SHOP/JOB/ beside that history. Its session at the broker is persistent, so
// run ends published while it is away wait there for it.
#pragma once

#include <QObject>
#include <QSet>
#include <functional>

#include "tools/supervisor/polaczenie.h"

class Zbieracz : public QObject {
  Q_OBJECT
 public:
  using Dziennik = std::function<void(int priorytet, const QString &tekst)>;
  Zbieracz(const QString &plikHistorii, const UstawieniaLancucha &l, Dziennik dziennik,
           QObject *parent = nullptr);

  // Reads the run ids of the history and starts connecting; false with a reason.
  bool start(QString &blad);
  void stop() { polaczenie_.stop(); }
  PolaczenieMqtt *polaczenie() { return &polaczenie_; }
  // Where a run's output is kept.
  QString katalogWyjsc() const;

 signals:
  void przyjeto(const QString &id);

 private:
  void wiadomosc(const QString &temat, const QByteArray &tresc);

  QString plik_;
  UstawieniaLancucha l_;
  Dziennik dziennik_;
  PolaczenieMqtt polaczenie_;
  QSet<QString> znane_;  // run ids in the history
};

// --fleet --headless: the collector until SIGTERM or SIGINT; the exit status.
int PracaZbieracza(const QString &plikHistorii);

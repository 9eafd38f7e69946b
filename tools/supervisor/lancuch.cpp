/*
 * Builds a shop's broker link from the process settings, with gaps filled from the job file, and
 * later drains its outbox before closing it.
 */
#include "tools/supervisor/lancuch.h"

#include <QEventLoop>
#include <QTimer>

#include "tools/supervisor/nadzorca.h"
#include "tools/supervisor/zadania.h"

std::unique_ptr<Sklep> DolaczenieSklepu(Nadzorca &n, const PlikZadan &plik, const Sklep::Dziennik &dziennik,
                                        bool &ok) {
  ok = true;
  UstawieniaLancucha l = UstawieniaLancuchaProcesu();
  // A setting already given wins over the job file's; l is a copy, so the process settings stay as
  // they were.
  if (l.broker.isEmpty()) l.broker = plik.broker;
  if (l.broker.isEmpty()) return nullptr;
  if (l.sklep.isEmpty()) l.sklep = plik.sklep;
  if (l.logowanie.isEmpty()) l.logowanie = plik.brokerLogowanie;
  if (l.ca.isEmpty()) l.ca = plik.brokerCa;
  auto s = std::make_unique<Sklep>(&n, l, dziennik);
  QString blad;
  if (!s->start(blad)) {
    dziennik(3, blad);
    ok = false;
    return nullptr;
  }
  return s;
}

void OdlaczenieSklepu(Sklep *s, int limitMs) {
  if (s == nullptr) return;
  s->skrzynka()->wysylanie();
  if (!s->skrzynka()->oproznona()) {
    // A nested event loop lets confirmations arrive during the wait, and the timer bounds it.
    QEventLoop petla;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &petla, &QEventLoop::quit);
    QObject::connect(s->skrzynka(), &Skrzynka::potwierdzenie, &petla, [&] {
      if (s->skrzynka()->oproznona()) petla.quit();
    });
    limit.start(limitMs);
    petla.exec();
  }
  s->koniec();
}

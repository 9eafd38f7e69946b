/*
 * Ties a job supervisor to an MQTT broker: signals from the supervisor become state messages,
 * finished runs set off the outbox, and commands from the broker become calls on the supervisor.
 * The constructor only wires these together; start() checks the settings, opens the outbox and
 * then connects, and polaczono() publishes afresh at each connection. State messages are limited
 * per job through ostatniStan_, czekajace_ and one shared timer. Accepted commands gather in
 * rozkazy_ until uzupelnienie() moves them into the run's history entry.
 */
#include "tools/supervisor/sklep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSysInfo>

#include "tools/supervisor/historia.h"
#include "tools/supervisor/nadzorca.h"
#include "tools/supervisor/przebieg.h"
#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"

// One instance for the process, handed out by reference: what one caller changes, the next one
// sees.
UstawieniaLancucha &UstawieniaLancuchaProcesu() {
  static UstawieniaLancucha u;
  return u;
}

// skrzynka_ connects to polaczenie_'s signals while it is being built, so polaczenie_ has to stay
// declared before it in the class.
Sklep::Sklep(Nadzorca *nadzorca, const UstawieniaLancucha &l, Dziennik dziennik, QObject *parent)
    : QObject(parent),
      nadzorca_(nadzorca),
      l_(l),
      dziennik_(std::move(dziennik)),
      skrzynka_(nadzorca->plikHistorii(), l.sklep, &polaczenie_) {
  // Ticks at half the limit, so a held state goes at most about 125 ms after it falls due. Sent at
  // 0 and changed at 10 ms, a job is looked at near 135 ms and goes near 260 ms.
  zegarStanu_.setInterval(OdstepStanuMs / 2);
  connect(&zegarStanu_, &QTimer::timeout, this, [this] {
    // Iterates over a copy, because publikacjaStanu() removes the job from czekajace_.
    for (const QString &n : QSet<QString>(czekajace_))
      if (ostatniStan_.value(n).hasExpired(OdstepStanuMs)) publikacjaStanu(n);
    if (czekajace_.isEmpty()) zegarStanu_.stop();
  });
  connect(&polaczenie_, &PolaczenieMqtt::polaczono, this, &Sklep::polaczono);
  connect(&polaczenie_, &PolaczenieMqtt::rozlaczono, this, [this] {
    dziennik_(4, QStringLiteral("broker %1: połączenie utracone; przebiegi czekają w historii").arg(polaczenie_.adres()));
  });
  connect(&polaczenie_, &PolaczenieMqtt::ostrzezenie, this, [this](const QString &t) { dziennik_(4, "broker: " + t); });
  connect(&polaczenie_, &PolaczenieMqtt::wiadomosc, this,
          [this](const QString &temat, const QByteArray &tresc, bool) { rozkaz(temat, tresc); });
  connect(&skrzynka_, &Skrzynka::ostrzezenie, this, [this](const QString &t) { dziennik_(4, t); });
  connect(nadzorca_, &Nadzorca::zmianaZadania, this, &Sklep::zmiana);
  connect(nadzorca_, &Nadzorca::postepZadania, this, &Sklep::zmiana);
  connect(nadzorca_, &Nadzorca::koniecPrzebiegu, this, [this](Przebieg *) { skrzynka_.wysylanie(); });
  nadzorca_->uzupelnienieWpisu = [this](Przebieg *p, WpisHistorii &w) { uzupelnienie(p, w); };
}

Sklep::~Sklep() {
  // The hook captures `this`, and the supervisor may outlive this object.
  nadzorca_->uzupelnienieWpisu = nullptr;
  polaczenie_.stop();
}

bool Sklep::start(QString &blad) {
  if (!PoprawnaNazwaSklepu(l_.sklep)) {
    blad = l_.sklep.isEmpty() ? QStringLiteral("--broker wymaga nazwy sklepu (--shop NAZWA albo \"sklep\" w pliku zadań)")
                              : QStringLiteral("zła nazwa sklepu \"%1\": litery, cyfry, '-', '_' i '.', najwyżej 64").arg(l_.sklep);
    return false;
  }
  siec::UstawieniaKlienta u;
  if (!PolaczenieMqtt::Ustawienia(l_, u, blad)) return false;
  // The chain's ACL lets a user publish under its own name alone, and the broker
  // acknowledges what its ACL drops as if it took it: under another name the run ends
  // would leave the outbox and go nowhere.
  if (!u.uzytkownik.empty() && QString::fromStdString(u.uzytkownik) != l_.sklep) {
    blad = QStringLiteral("użytkownik brokera \"%1\" z pliku logowania nie jest sklepem \"%2\"; "
                          "w sieci sklep loguje się własną nazwą")
               .arg(QString::fromStdString(u.uzytkownik), l_.sklep);
    return false;
  }
  // Opened before connecting: polaczono() starts the outbox sending, which needs the place in the
  // history that otwarcie() reads.
  if (!skrzynka_.otwarcie(blad)) return false;
  u.idKlienta = ("morvidt-sklep-" + l_.sklep).toStdString();
  // Set once here and sent at every connection, so the online presence tells since when the shop
  // has run, not when it last reconnected.
  odKiedy_ = QDateTime::currentDateTime();
  // The will is handed over before connecting and cannot know when the connection will be lost, so
  // it carries no time; the offline presence in koniec() does.
  Obecnosc wola;
  wola.host = QSysInfo::machineHostName();
  u.tematWoli = TematObecnosci(l_.sklep).toStdString();
  u.trescWoli = TrescObecnosci(wola).toStdString();
  // The `+` stands for exactly one topic level, the sender's name, which rozkaz() uses for the
  // log, the history and the address of its answer.
  polaczenie_.subskrypcja(QStringLiteral("%1/%2/rozkaz/+").arg(KorzenTematow, l_.sklep), 1);
  if (!polaczenie_.start(u, blad)) return false;
  dziennik_(6, QStringLiteral("sklep %1 na brokerze %2").arg(l_.sklep, polaczenie_.adres()));
  return true;
}

void Sklep::koniec() {
  // The last states held back by the rate limit go before the shop goes offline.
  for (const QString &n : QSet<QString>(czekajace_)) publikacjaStanu(n);
  // After a clean disconnect the broker discards the will, so the offline presence has to be
  // published here, or the retained online one would stay.
  if (polaczenie_.polaczony()) {
    Obecnosc o;
    o.host = QSysInfo::machineHostName();
    o.czas = QDateTime::currentDateTime();
    polaczenie_.publikacja(TematObecnosci(l_.sklep), TrescObecnosci(o), 1, true);
  }
  polaczenie_.stop();
}

void Sklep::polaczono() {
  dziennik_(6, QStringLiteral("broker %1: połączono").arg(polaczenie_.adres()));
  Obecnosc o;
  o.online = true;
  o.host = QSysInfo::machineHostName();
  o.czas = odKiedy_;
  // Retained, so it replaces the offline presence that the will may have left after a lost
  // connection.
  polaczenie_.publikacja(TematObecnosci(l_.sklep), TrescObecnosci(o), 1, true);
  // Jobs that have run here since the start; the others keep at the broker the state
  // their last run left (a supervisor started anew knows nothing better of them).
  for (const Zadanie &z : nadzorca_->zadania())
    if (nadzorca_->przebieg(z.nazwa) != nullptr) publikacjaStanu(z.nazwa);
  skrzynka_.wysylanie();
}

void Sklep::zmiana(const QString &nazwa) {
  // The first change of a job goes at once, and so does one after 250 ms of quiet; those between
  // only mark the job. contains() comes first because value() would give a timer never started for
  // an unknown job.
  if (!ostatniStan_.contains(nazwa) || ostatniStan_.value(nazwa).hasExpired(OdstepStanuMs)) {
    publikacjaStanu(nazwa);
    return;
  }
  czekajace_.insert(nazwa);
  if (!zegarStanu_.isActive()) zegarStanu_.start();
}

void Sklep::publikacjaStanu(const QString &nazwa) {
  // Both marks are made even when offline, so that the timer can empty czekajace_ and stop.
  // Nothing is lost by it: the message is built from the run as it stands when sent, not from the
  // change that asked for it.
  czekajace_.remove(nazwa);
  ostatniStan_[nazwa].start();
  if (!polaczenie_.polaczony()) return;  // the state of now goes at the next connection
  StanZadania s;
  s.zadanie = nazwa;
  s.stan = NazwaStanu(Stan::Oczekuje);
  s.czas = QDateTime::currentDateTime();
  s.oczekiwane = nadzorca_->oczekiwaneWiersze(nazwa);
  for (const Zadanie &z : nadzorca_->zadania())
    if (z.nazwa == nazwa) s.kasa = NumerKasyZWejscia(QDir(z.katalogRoboczy()).absoluteFilePath(z.wejscie));
  if (const Przebieg *p = nadzorca_->przebieg(nazwa)) {
    s.stan = NazwaStanu(p->stan());
    s.wymiany = p->wymiany();
    s.linie = p->linie();
    s.wiersze = p->wiersze();
    // A run still going has no result yet, which is sent as -1.
    s.wynik = Koncowy(p->stan()) ? p->wynik() : -1;
    s.tekst = p->tekst();
  }
  polaczenie_.publikacja(TematStanu(l_.sklep, nazwa), TrescStanu(s), 0, true);
}

void Sklep::rozkaz(const QString &temat, const QByteArray &tresc) {
  const Temat t = OdczytanieTematu(temat);
  if (t.rodzaj != RodzajTematu::Rozkaz || t.sklep != l_.sklep) return;
  Rozkaz r;
  QString blad;
  // Without a readable command there is no id to answer to, so this refusal is only logged; those
  // further down are answered too.
  if (!OdczytanieRozkazu(tresc, r, blad)) {
    dziennik_(4, QStringLiteral("rozkaz od %1 odrzucony: %2").arg(t.uzytkownik, blad));
    return;
  }
  Odpowiedz o;
  o.id = r.id;
  o.zadanie = r.zadanie;
  bool jest = false;
  for (const Zadanie &z : nadzorca_->zadania()) jest = jest || z.nazwa == r.zadanie;
  Przebieg *p = nadzorca_->przebieg(r.zadanie);
  if (!jest) {
    o.powod = QStringLiteral("w sklepie %1 nie ma zadania \"%2\"").arg(l_.sklep, r.zadanie);
  } else if (r.rodzaj == RodzajRozkazu::Start) {
    const Uruchomienie u = nadzorca_->uruchomienie(r.zadanie);
    o.wykonano = u == Uruchomienie::Przyjete;
    if (u == Uruchomienie::WToku) o.powod = QStringLiteral("zadanie już trwa");
    if (u == Uruchomienie::WInnymProcesie) o.powod = QStringLiteral("zadanie prowadzi inny nadzorca");
    p = nadzorca_->przebieg(r.zadanie);
  } else if (p == nullptr || Koncowy(p->stan())) {
    o.powod = QStringLiteral("zadanie nie trwa");
  } else {
    // The last branch takes every remaining kind: one added to RodzajRozkazu would abort the run
    // unless it gets a branch of its own.
    o.wykonano = r.rodzaj == RodzajRozkazu::Wstrzymanie  ? p->wstrzymanie()
                 : r.rodzaj == RodzajRozkazu::Wznowienie ? p->wznowienie()
                                                         : p->przerwanie();
    if (!o.wykonano) o.powod = QStringLiteral("sterownik nie może teraz przyjąć tego rozkazu");
  }
  dziennik_(o.wykonano ? 5 : 4, QStringLiteral("rozkaz %1 zadania \"%2\" od %3: %4")
                                     .arg(NazwaRozkazu(r.rodzaj), r.zadanie, t.uzytkownik,
                                          o.wykonano ? QStringLiteral("wykonany") : o.powod));
  // Recorded with the run it touched; a start belongs to the run it made.
  if (jest && o.wykonano) {
    // Drops commands that no history entry has taken, so that a start followed by a pause leaves
    // just those two for the new run.
    if (r.rodzaj == RodzajRozkazu::Start) rozkazy_.remove(r.zadanie);
    rozkazy_[r.zadanie].append(QJsonObject{{"kto", t.uzytkownik},
                                           {"czas", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                                           {"rozkaz", NazwaRozkazu(r.rodzaj)},
                                           {"id", r.id}});
  }
  // Not retained, so a later subscriber does not get an old answer; the id tells the sender which
  // command it belongs to.
  polaczenie_.publikacja(TematOdpowiedzi(l_.sklep, t.uzytkownik), TrescOdpowiedzi(o), 1, false);
}

void Sklep::uzupelnienie(Przebieg *p, WpisHistorii &w) {
  // IdPrzebiegu() returns an id it finds in the entry, so the old one is removed first to have it
  // derived anew from shop, machine and run directory.
  w.dodatki.remove("id");
  w.dodatki.insert("sklep", l_.sklep);
  w.dodatki.insert("id", Skrzynka::IdPrzebiegu(w, l_.sklep));
  // take() also empties the list, so the job's next run does not inherit these commands.
  const QJsonArray rozkazy = rozkazy_.take(w.zadanie);
  if (!rozkazy.isEmpty()) w.dodatki.insert("rozkazy", rozkazy);
  // The output is kept with the run, since the job's next run writes over it before
  // this one's end may have reached the head office.
  if (w.wyjscie.isEmpty() || !QFileInfo::exists(w.wyjscie)) return;
  const qint64 rozmiar = QFileInfo(w.wyjscie).size();
  if (rozmiar > NajwiekszyPlikWyjscia) {
    // The outbox sends this text in place of the file. A file of exactly the limit is still
    // copied.
    w.dodatki.insert("brak_pliku", QStringLiteral("plik wyjścia ma %1 bajtów, więcej niż %2; został w sklepie")
                                       .arg(rozmiar)
                                       .arg(NajwiekszyPlikWyjscia));
    return;
  }
  const QString kopia = p->katalog() + "/wyjscie-" + QFileInfo(w.wyjscie).fileName();
  // QFile::copy() does not overwrite, so a copy left under this name would make it fail.
  QFile::remove(kopia);
  if (QFile::copy(w.wyjscie, kopia))
    w.dodatki.insert("plik", kopia);
  else
    w.dodatki.insert("brak_pliku", QStringLiteral("nie można skopiować pliku wyjścia"));
}

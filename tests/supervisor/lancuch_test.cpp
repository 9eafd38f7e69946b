// The chain against real mosquitto brokers: shops' supervisors (morvidt-nadzor with
// real morvidt-plu drivers on the simulated register) publishing, the head office's
// collector taking their run ends, mosquitto_pub and mosquitto_sub as the independent
// peers. Brokers are stopped and started again as a line that goes down; every wait is
// for what the programs leave behind (files, the broker's log, retained messages).
#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <regex>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/files.h"
#include "tests/common/mosquitto.h"
#include "tests/common/paths.h"
#include "tests/common/required_tool.h"
#include "tests/common/tempdir.h"
#include "tests/common/wait.h"
#include "tools/supervisor/flota.h"
#include "tools/supervisor/okno_floty.h"
#include "tools/supervisor/przebieg.h"

namespace {

// The placeholders of the shipped broker files (examples/mosquitto): the head office's
// address in the bridge, and a listener line with its port.
const std::regex HeadOffice("HEAD-OFFICE:[0-9]+");
const std::regex Listener("(^|\n)listener [0-9]+[^\n]*");

using namespace std::chrono_literals;
using testcommon::Broker;
using testcommon::Child;
using testcommon::ChildOptions;
using testcommon::ReadFile;
using testcommon::WaitUntil;
using testcommon::WriteFile;

constexpr auto Dlugo = 120s;  // only says "it did not hang"

std::string Built(const char *t) { return testcommon::BuiltFile(t); }

// The history's entries, oldest first.
std::vector<QJsonObject> Wpisy(const std::string &plik) {
  std::vector<QJsonObject> w;
  for (const QByteArray &l : QByteArray::fromStdString(ReadFile(plik)).split('\n')) {
    const QJsonDocument d = QJsonDocument::fromJson(l);
    if (d.isObject()) w.push_back(d.object());
  }
  return w;
}

int Razy(const std::vector<QJsonObject> &w, const QString &id) {
  int n = 0;
  for (const QJsonObject &o : w) n += o.value("id").toString() == id ? 1 : 0;
  return n;
}

size_t Wystapienia(const std::string &tekst, const std::string &co) {
  size_t n = 0;
  for (size_t at = tekst.find(co); at != std::string::npos; at = tekst.find(co, at + 1)) ++n;
  return n;
}

class Lancuch : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVIDT_REQUIRE_TOOL(testcommon::MosquittoInstalled(), "mosquitto");
    ASSERT_FALSE(dir_.Path().empty());
    kasa_ = dir_ / "kasa";
    std::filesystem::create_directories(kasa_);
    const std::string przyklady = testcommon::SourcePath("examples/drivers/");
    for (const char *n : {"KONFIG.TXT", "KOMENT.TXT", "WE.TXT"})
      std::filesystem::copy_file(przyklady + n, kasa_ + "/" + n);
    // About a hundred articles: long enough to stop a broker while it runs.
    WriteFile(kasa_ + "/DLUGIE.TXT", "#7\r\n#\r\n#\r\n$1\t100\r\n");
    WriteFile(kasa_ + "/BARDZO.TXT", "#7\r\n#\r\n#\r\n$1\t1000\r\n$1\t1000\r\n");
    Zadania("s1", {{"Kasa 7", "WE.TXT", "WY.TXT"}, {"dlugie", "DLUGIE.TXT", "WY2.TXT"},
                   {"bardzo", "BARDZO.TXT", "WY3.TXT"}});
  }

  struct Job {
    const char *nazwa, *wejscie, *wyjscie;
  };
  void Zadania(const char *sklep, const std::vector<Job> &jobs, QJsonObject gora = {}) {
    QJsonArray a;
    for (const Job &j : jobs)
      a.append(QJsonObject{{"nazwa", j.nazwa},
                           {"program", QString::fromStdString(Built("morvidt-plu"))},
                           {"wejscie", j.wejscie},
                           {"wyjscie", j.wyjscie},
                           {"katalog", QString::fromStdString(kasa_)},
                           {"srodowisko", QJsonObject{{"MORVIDT_COM1", QString::fromStdString(
                                                                            "sim:register:" +
                                                                            testcommon::SourcePath("examples/kasa.txt"))}}}});
    gora.insert("sklep", sklep);
    gora.insert("zadania", a);
    WriteFile(dir_ / "zadania.json", QJsonDocument(gora).toJson().toStdString());
  }

  std::string SklepHistoria() const { return dir_ / "sklep/historia.jsonl"; }
  std::string CentralaHistoria() const { return dir_ / "centrala/historia.jsonl"; }

  // The shop's supervisor; `tryb` --headless or --daemon.
  void Sklep(Child &c, const std::string &tryb, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{Built("morvidt-nadzor"), tryb,           "--jobs",   dir_ / "zadania.json",
                                  "--history",             SklepHistoria(), "--broker", broker_.Url()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildOptions o;
    o.input = ChildOptions::Input::Empty;
    o.errors = ChildOptions::Errors::Apart;
    ASSERT_TRUE(c.Start(argv, o));
  }
  // The collector, once the broker has its subscription.
  void Centrala(Child &c, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{Built("morvidt-nadzor"), "--fleet", "--headless", "--history",
                                  CentralaHistoria(), "--broker", broker_.Url()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildOptions o;
    o.input = ChildOptions::Input::Empty;
    o.errors = ChildOptions::Errors::Apart;
    ASSERT_TRUE(c.Start(argv, o));
    ASSERT_TRUE(WaitUntil([&] { return broker_.Log().find("Sending SUBACK to morvidt-zbieracz") != std::string::npos; }, Dlugo))
        << broker_.Log();
  }
  // Lines in the shop's history (runs ended).
  size_t SklepPrzebiegi() { return Wpisy(SklepHistoria()).size(); }

  testcommon::TempDir dir_{"morvidt-lancuch"};
  std::string kasa_;
  Broker broker_;
};

// One headless run of a shop: one line in the head office's history, with the shop's
// name and run id, and the run's output kept under sklepy/SHOP/JOB/.
TEST_F(Lancuch, ARunReachesTheCollectorOnceWithItsOutput) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child centrala, sklep;
  Centrala(centrala);
  Sklep(sklep, "--headless", {"Kasa 7"});
  ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
  ASSERT_TRUE(WaitUntil([&] { return !Wpisy(CentralaHistoria()).empty(); }, Dlugo)) << centrala.Unread(Child::kErrors);
  const auto w = Wpisy(CentralaHistoria());
  ASSERT_EQ(w.size(), 1u);
  const QJsonObject &o = w[0];
  EXPECT_EQ(o.value("sklep").toString(), "s1");
  EXPECT_EQ(o.value("zadanie").toString(), "Kasa 7");
  EXPECT_EQ(o.value("wynik").toInt(-2), 0);
  const auto s = Wpisy(SklepHistoria());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(o.value("id").toString(), s[0].value("id").toString());
  const QString wyjscie = o.value("wyjscie").toString();
  EXPECT_TRUE(wyjscie.startsWith(QString::fromStdString(dir_ / "centrala/sklepy/s1/Kasa%207/"))) << wyjscie.toStdString();
  EXPECT_EQ(ReadFile(wyjscie.toStdString()), ReadFile(kasa_ + "/WY.TXT"));
  EXPECT_FALSE(ReadFile(kasa_ + "/WY.TXT").empty());
  // The driver reports every exchange; the broker gets a few states a second.
  const size_t stany = Wystapienia(broker_.Log(), "Received PUBLISH from morvidt-sklep-s1 (d0, q0, r1, m0, 'morvidt/v1/s1/zadanie/Kasa%207/stan'");
  EXPECT_GE(stany, 2u);
  EXPECT_LE(static_cast<double>(stany), 8 + 4 * o.value("sekundy").toDouble()) << "exchanges: " << o.value("wymiany").toInt();

  // The shop went offline cleanly, and said so where its presence stays.
  Child sub;
  ASSERT_TRUE(sub.Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker_.Port()), "-t",
                         "morvidt/v1/s1/#", "-v", "-W", "20", "-C", "4"}));
  const std::string retained = sub.ReadAll(60s);
  EXPECT_NE(retained.find("morvidt/v1/s1/obecnosc {"), std::string::npos) << retained;
  EXPECT_NE(retained.find("\"stan\":\"offline\""), std::string::npos) << retained;
  EXPECT_NE(retained.find("\"stan\":\"zakończony\""), std::string::npos) << retained;
}

// The broker goes away while the run goes on and comes back after its end: the run end
// waits in the shop's history and reaches the head office once.
TEST_F(Lancuch, BrokerDownDuringTheRunTheRunEndArrivesOnce) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child centrala, sklep;
  Centrala(centrala);
  Sklep(sklep, "--headless", {"dlugie"});
  ASSERT_TRUE(WaitUntil([&] { return broker_.Log().find("PUBLISH from morvidt-sklep-s1") != std::string::npos; }, Dlugo));
  broker_.Stop();
  ASSERT_TRUE(WaitUntil([&] { return SklepPrzebiegi() == 1; }, Dlugo));
  ASSERT_TRUE(broker_.Restart()) << broker_.Log();
  ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
  const QString id = Wpisy(SklepHistoria())[0].value("id").toString();
  ASSERT_TRUE(WaitUntil([&] { return Razy(Wpisy(CentralaHistoria()), id) > 0; }, Dlugo))
      << centrala.Unread(Child::kErrors);
  // The shop has nothing left to send: a second collector's start finds no more.
  EXPECT_EQ(Razy(Wpisy(CentralaHistoria()), id), 1);
  EXPECT_EQ(Wpisy(CentralaHistoria()).size(), 1u);
}

// The shop's supervisor dies after its run ended while the broker was away, and is
// started again before the broker returns: the run end goes at the next connection,
// before the new run's, and each reaches the head office once. Also when the kill came
// between the entry and its mark: the restart records the first run again from its
// directory, without the run id its supervisor had given it.
class LancuchKilled : public Lancuch, public ::testing::WithParamInterface<bool> {};

TEST_P(LancuchKilled, AndRestartedBeforeTheBrokerReturnsArrivesOnce) {
  const bool markLost = GetParam();
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child centrala;
  Centrala(centrala);
  broker_.Stop();
  {
    Child sklep;
    Sklep(sklep, "--headless", {"Kasa 7"});
    ASSERT_TRUE(WaitUntil([&] { return SklepPrzebiegi() == 1; }, Dlugo));
    ::kill(sklep.Pid(), SIGKILL);
    sklep.Wait(Dlugo);
    if (markLost) {
      // Not there already when the kill itself came before the mark.
      const QString znak = PlikZapisuPrzebiegu(Wpisy(SklepHistoria())[0].value("katalog").toString());
      QFile::remove(znak);
      ASSERT_FALSE(QFile::exists(znak)) << znak.toStdString();
    }
  }
  Child sklep;
  Sklep(sklep, "--headless", {"Kasa 7"});
  // The shop's runs in its order, one per run directory, each by the id its supervisor
  // gave it (an entry recorded again has none of its own).
  auto Id = [&] {
    std::vector<QString> katalogi, ids;
    for (const QJsonObject &o : Wpisy(SklepHistoria())) {
      const QString k = o.value("katalog").toString();
      if (std::find(katalogi.begin(), katalogi.end(), k) != katalogi.end()) continue;
      katalogi.push_back(k);
      ids.push_back(o.value("id").toString());
    }
    return ids;
  };
  ASSERT_TRUE(WaitUntil([&] { return Id().size() == 2; }, Dlugo));
  ASSERT_TRUE(broker_.Restart()) << broker_.Log();
  ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
  const auto s = Id();
  ASSERT_EQ(s.size(), 2u);
  if (markLost) {
    EXPECT_EQ(SklepPrzebiegi(), 3u) << "the first run recorded again";
  }
  ASSERT_TRUE(WaitUntil([&] { return Wpisy(CentralaHistoria()).size() >= 2; }, Dlugo))
      << centrala.Unread(Child::kErrors);
  const auto c = Wpisy(CentralaHistoria());
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].value("id").toString(), s[0]) << "in the shop's order";
  EXPECT_EQ(c[1].value("id").toString(), s[1]);
}

INSTANTIATE_TEST_SUITE_P(Lancuch, LancuchKilled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "MarkLost" : "MarkWritten"; });

// Chain settings that cannot work are refused before any job runs: a login file
// others may read (its password never shown), a shop logging in under another shop's
// name (the ACL would drop its run ends while the broker acknowledged them), a
// password that would cross the network without TLS.
TEST_F(Lancuch, SettingsThatCannotWorkAreRefused) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  struct Case {
    const char *user;
    mode_t mode;
    const char *broker;  // nullptr: the test's
    const char *reason;
  } cases[] = {
      {"s1", 0644, nullptr, "0644"},
      {"s2", 0600, nullptr, "nie jest sklepem"},
      // A documentation address (TEST-NET-1): refused before anything connects.
      {"s1", 0600, "mqtt://192.0.2.1", "jawnie"},
  };
  for (const Case &c : cases) {
    testcommon::MakeLoginFile(dir_ / "login", c.user, "tajne-haslo", c.mode);
    Child sklep;
    std::vector<std::string> extra{"--broker-login", dir_ / "login", "Kasa 7"};
    if (c.broker != nullptr) extra.insert(extra.begin(), {"--broker", c.broker});
    Sklep(sklep, "--headless", extra);
    EXPECT_EQ(sklep.Wait(Dlugo), 78) << c.reason;
    const std::string bledy = sklep.Unread(Child::kErrors);
    EXPECT_NE(bledy.find(c.reason), std::string::npos) << bledy;
    EXPECT_EQ(bledy.find("tajne-haslo"), std::string::npos) << bledy;
    EXPECT_EQ(SklepPrzebiegi(), 0u) << "nothing ran";
  }
}

// Payloads others publish on a shop's run-end topic: a duplicate (as after a lost
// PUBACK) is appended once, one that is not a run end is dropped with a log line, one
// that names another shop than its topic is dropped, and the collector carries on.
TEST_F(Lancuch, TheCollectorDropsDuplicatesAndWhatIsNotARunEnd) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child centrala;
  Centrala(centrala);
  auto Koniec = [](const char *id, const char *sklep) {
    return std::string(R"({"v":1,"id":")") + id + R"(","sklep":")" + sklep +
           R"(","wpis":{"poczatek":"2027-01-04T10:00:00.000","zadanie":"z","wynik":0},"plik":{"nazwa":"W.TXT","dane":"YWJj"}})";
  };
  const std::string port = std::to_string(broker_.Port());
  for (const std::string &tresc : {Koniec("r1", "s1"), Koniec("r1", "s1"), std::string("{\"v\":1,\"id\":5}"),
                                   std::string("nie json"), Koniec("r2", "s2"), Koniec("r3", "s1")})
    ASSERT_TRUE(testcommon::RunQuietly({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t",
                                        "morvidt/v1/s1/koniec", "-m", tresc}));
  ASSERT_TRUE(WaitUntil([&] { return Razy(Wpisy(CentralaHistoria()), "r3") == 1; }, Dlugo))
      << centrala.Unread(Child::kErrors);
  const auto c = Wpisy(CentralaHistoria());
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].value("id").toString(), "r1");
  EXPECT_EQ(ReadFile(c[0].value("wyjscie").toString().toStdString()), "abc");
  std::string log;
  ASSERT_TRUE(WaitUntil([&] { return (log += centrala.Unread(Child::kErrors)).find("sklepu s2") != std::string::npos; }));
  EXPECT_NE(log.find("<4>morvidt/v1/s1/koniec: odrzucone: pole \"id\""), std::string::npos) << log;
  EXPECT_NE(log.find("nie jest obiektem JSON"), std::string::npos) << log;
  EXPECT_FALSE(centrala.Ended());
}

// Commands on the broker the chain's shipped ACL guards: what a user the ACL refuses
// publishes never reaches the shop; the head office's command for a job the shop does
// not have is answered as refused; its start, suspend, resume and break reach a real
// driver, are answered, and are recorded in the run's history entry.
TEST_F(Lancuch, CommandsFromTheHeadOfficeAloneAreCarriedOut) {
  ASSERT_TRUE(testcommon::MakePasswordFile(dir_ / "passwd", {{"s1", "p1"}, {"s2", "p2"}, {"centrala", "pc"}, {"intruz", "pi"}}));
  ASSERT_TRUE(broker_.Start(dir_.Path(), "password_file " + (dir_ / "passwd") + "\nacl_file " +
                                             testcommon::SourcePath("examples/mosquitto/acl")))
      << broker_.Log();
  testcommon::MakeLoginFile(dir_ / "login", "s1", "p1");
  Child sklep;
  Sklep(sklep, "--daemon", {"--broker-login", dir_ / "login"});
  ASSERT_TRUE(WaitUntil([&] { return broker_.Log().find("Sending SUBACK to morvidt-sklep-s1") != std::string::npos; }, Dlugo))
      << broker_.Log() << sklep.Unread(Child::kErrors);
  const std::string port = std::to_string(broker_.Port());
  auto Pub = [&](const std::string &user, const std::string &password, const std::string &topic, const std::string &what,
                 const std::string &job) {
    return testcommon::RunQuietly({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-u", user, "-P", password, "-q", "1",
                                   "-t", topic, "-m",
                                   R"({"v":1,"id":")" + what + "-" + job + R"(","rozkaz":")" + what +
                                       R"(","zadanie":")" + job + R"("})"});
  };
  Child odpowiedzi, stany;
  ASSERT_TRUE(odpowiedzi.Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-u", "centrala", "-P", "pc", "-q", "1",
                                "-t", "morvidt/v1/s1/odpowiedz/centrala"}));
  ASSERT_TRUE(stany.Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-u", "centrala", "-P", "pc", "-t",
                           "morvidt/v1/s1/zadanie/bardzo/stan"}));
  ASSERT_TRUE(WaitUntil([&] { return Wystapienia(broker_.Log(), "Sending SUBACK to auto-") == 2; }, Dlugo));
  // Refused by the broker: another user's name, a shop commanding a shop, a stranger.
  ASSERT_TRUE(Pub("intruz", "pi", "morvidt/v1/s1/rozkaz/intruz", "start", "Kasa 7"));
  ASSERT_TRUE(Pub("s2", "p2", "morvidt/v1/s1/rozkaz/s2", "start", "Kasa 7"));
  ASSERT_TRUE(Pub("centrala", "pc", "morvidt/v1/s1/rozkaz/intruz", "start", "Kasa 7"));
  // Taken, and answered: a job the shop does not have, then a start.
  ASSERT_TRUE(Pub("centrala", "pc", "morvidt/v1/s1/rozkaz/centrala", "start", "obca"));
  std::string l = odpowiedzi.ReadLine(Dlugo);
  EXPECT_NE(l.find(R"("id":"start-obca")"), std::string::npos) << l;
  EXPECT_NE(l.find(R"("wykonano":false)"), std::string::npos) << l;
  ASSERT_TRUE(Pub("centrala", "pc", "morvidt/v1/s1/rozkaz/centrala", "start", "bardzo"));
  l = odpowiedzi.ReadLine(Dlugo);
  EXPECT_NE(l.find(R"("id":"start-bardzo","powod":"","v":1,"wykonano":true)"), std::string::npos) << l;

  auto Stan = [&](const char *stan) {
    const std::string szukany = std::string("\"stan\":\"") + stan + "\"";
    for (std::string s; stany.ReadLine(Child::kOutput, s, Dlugo);)
      if (s.find(szukany) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(Stan("pracuje"));
  for (const char *r : {"wstrzymanie", "wznowienie", "przerwanie"}) {
    ASSERT_TRUE(Pub("centrala", "pc", "morvidt/v1/s1/rozkaz/centrala", r, "bardzo"));
    l = odpowiedzi.ReadLine(Dlugo);
    EXPECT_NE(l.find(R"("wykonano":true)"), std::string::npos) << r << ": " << l;
    if (std::string(r) == "wstrzymanie") {
      ASSERT_TRUE(Stan("wstrzymany"));
    } else if (std::string(r) == "wznowienie") {
      ASSERT_TRUE(Stan("pracuje"));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return SklepPrzebiegi() == 1; }, Dlugo));
  ::kill(sklep.Pid(), SIGTERM);
  EXPECT_EQ(sklep.Wait(Dlugo), 0);
  const auto w = Wpisy(SklepHistoria());
  ASSERT_EQ(w.size(), 1u) << "only the head office's start ran";
  EXPECT_EQ(w[0].value("zadanie").toString(), "bardzo");
  EXPECT_EQ(w[0].value("stan").toString(), "zatrzymany");
  const QJsonArray rozkazy = w[0].value("rozkazy").toArray();
  ASSERT_EQ(rozkazy.size(), 4);
  const char *kolejne[] = {"start", "wstrzymanie", "wznowienie", "przerwanie"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rozkazy[i].toObject().value("rozkaz").toString(), kolejne[i]);
    EXPECT_EQ(rozkazy[i].toObject().value("kto").toString(), "centrala");
    EXPECT_TRUE(QDateTime::fromString(rozkazy[i].toObject().value("czas").toString(), Qt::ISODateWithMs).isValid());
  }
  EXPECT_EQ(Wystapienia(broker_.Log(), "Denied PUBLISH from auto-"), 3u) << broker_.Log();
  const std::string log = sklep.Unread(Child::kErrors);
  EXPECT_EQ(log.find("intruz"), std::string::npos) << log;
  EXPECT_EQ(log.find("od s2"), std::string::npos) << log;
}

// A shop on a poor line: its supervisor publishes to a broker of its own, bridged with
// the shipped bridge configuration to the head office's. The head office's broker is
// down while the shop runs and ends a job; when it is back, the bridge brings the run
// end, once.
TEST_F(Lancuch, TheShopsOwnBrokerBridgesWhatTheHeadOfficeMissed) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child centrala;
  Centrala(centrala);
  // The shipped bridge, pointed at the test's head office (without TLS and login),
  // with the shop's own listener as the fixture makes it.
  std::string most;
  for (std::string l : [&] {
         std::vector<std::string> v;
         std::istringstream in(ReadFile(testcommon::SourcePath("examples/mosquitto/bridge.conf")));
         for (std::string x; std::getline(in, x);) v.push_back(x);
         return v;
       }()) {
    if (l.rfind("listener", 0) == 0 || l.rfind("persistence", 0) == 0 || l.rfind("bridge_cafile", 0) == 0 ||
        l.rfind("remote_", 0) == 0 || l.rfind("password_file", 0) == 0 || l.rfind("acl_file", 0) == 0 ||
        l.rfind("allow_anonymous", 0) == 0)
      continue;
    for (size_t at; (at = l.find("SHOP")) != std::string::npos;) l.replace(at, 4, "s1");
    l = std::regex_replace(l, HeadOffice, "127.0.0.1:" + std::to_string(broker_.Port()));
    most += l + "\n";
  }
  most += "remote_clientid morvidt-bridge-s1\n";
  std::filesystem::create_directories(dir_ / "sklep-broker");
  ASSERT_TRUE(testcommon::MakePasswordFile(dir_ / "sklep-broker/passwd", {{"s1", "p1"}}));
  Broker lokalny;
  ASSERT_TRUE(lokalny.Start(dir_ / "sklep-broker", most + "password_file " + (dir_ / "sklep-broker/passwd") +
                                                       "\nacl_file " + testcommon::SourcePath("examples/mosquitto/acl")))
      << lokalny.Log();
  // The line goes down once the bridge is fully up: its connection is logged before the
  // bridge has its CONNACK and subscribes, and a broker stopped in between has seen one
  // subscription fewer than the count below expects.
  ASSERT_TRUE(WaitUntil([&] { return Wystapienia(broker_.Log(), "Sending SUBACK to morvidt-bridge-s1") == 1; }, Dlugo))
      << lokalny.Log() << broker_.Log();
  broker_.Stop();
  // The chain's settings from the job file alone, as a shop's service has them.
  testcommon::MakeLoginFile(dir_ / "login", "s1", "p1");
  Zadania("s1", {{"Kasa 7", "WE.TXT", "WY.TXT"}},
          {{"broker", QString::fromStdString(lokalny.Url())},
           {"broker_logowanie", QString::fromStdString(dir_ / "login")}});
  Child sklep;
  ChildOptions o;
  o.input = ChildOptions::Input::Empty;
  o.errors = ChildOptions::Errors::Apart;
  ASSERT_TRUE(sklep.Start({Built("morvidt-nadzor"), "--headless", "--jobs", dir_ / "zadania.json", "--history",
                           SklepHistoria(), "Kasa 7"}, o));
  // The shop's broker took the run end (the supervisor waits for that before it ends).
  ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
  ASSERT_TRUE(broker_.Restart()) << broker_.Log();
  const QString id = Wpisy(SklepHistoria())[0].value("id").toString();
  ASSERT_TRUE(WaitUntil([&] { return Razy(Wpisy(CentralaHistoria()), id) == 1; }, Dlugo))
      << centrala.Unread(Child::kErrors) << lokalny.Log();
  EXPECT_EQ(Wpisy(CentralaHistoria()).size(), 1u);

  // Commands come the other way: published at the head office, carried by the bridge to
  // the shop's broker, answered back through it.
  // The bridge is back and has subscribed again to the shop's commands (a command the
  // head office takes before that reaches no subscriber, and is gone).
  ASSERT_TRUE(WaitUntil([&] { return Wystapienia(broker_.Log(), "Sending SUBACK to morvidt-bridge-s1") == 2; }, Dlugo))
      << broker_.Log();
  Child usluga, odpowiedzi;
  ASSERT_TRUE(usluga.Start({Built("morvidt-nadzor"), "--daemon", "--jobs", dir_ / "zadania.json", "--history",
                            SklepHistoria()}, o));
  // The headless run above subscribed under the same client id: wait for the service's own.
  ASSERT_TRUE(WaitUntil([&] { return Wystapienia(lokalny.Log(), "Sending SUBACK to morvidt-sklep-s1") >= 2; }, Dlugo))
      << usluga.Unread(Child::kErrors);
  const std::string port = std::to_string(broker_.Port());
  ASSERT_TRUE(odpowiedzi.Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t",
                                "morvidt/v1/s1/odpowiedz/centrala", "-C", "1"}));
  ASSERT_TRUE(WaitUntil([&] { return Wystapienia(broker_.Log(), "Sending SUBACK to auto-") == 1; }, Dlugo));
  ASSERT_TRUE(testcommon::RunQuietly({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t",
                                      "morvidt/v1/s1/rozkaz/centrala", "-m",
                                      R"({"v":1,"id":"przez-most","rozkaz":"start","zadanie":"Kasa 7"})"}));
  const std::string l = odpowiedzi.ReadLine(Dlugo);
  EXPECT_NE(l.find(R"("id":"przez-most")"), std::string::npos) << l << usluga.Unread(Child::kErrors);
  EXPECT_NE(l.find(R"("wykonano":true)"), std::string::npos) << l;
  ASSERT_TRUE(WaitUntil([&] { return SklepPrzebiegi() == 2; }, Dlugo));
  ::kill(usluga.Pid(), SIGTERM);
  EXPECT_EQ(usluga.Wait(Dlugo), 0);
}

// The head office's window on a broker where two shops left their presence and their
// jobs' states (mosquitto_pub, retained): a row per shop and job, the shop that went
// offline marked with since when, the filters by shop and by failure, a run end in the
// history; a payload that is not a state is counted as refused and shows no row.
TEST_F(Lancuch, TheFleetWindowShowsEveryShopsJobs) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  const std::string port = std::to_string(broker_.Port());
  auto Pub = [&](const std::string &topic, const std::string &payload, bool retained = true) {
    std::vector<std::string> argv{"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t", topic, "-m", payload};
    if (retained) argv.push_back("-r");
    return testcommon::RunQuietly(argv);
  };
  ASSERT_TRUE(Pub("morvidt/v1/s1/obecnosc", R"({"v":1,"stan":"online","host":"a","czas":"2027-01-04T06:00:00.000"})"));
  ASSERT_TRUE(Pub("morvidt/v1/s2/obecnosc", R"({"v":1,"stan":"offline","host":"b"})"));
  ASSERT_TRUE(Pub("morvidt/v1/s1/zadanie/Kasa%207/stan",
                  R"({"v":1,"zadanie":"Kasa 7","stan":"pracuje","kasa":"7","wymiany":40,"wiersze":25,"oczekiwane":100,"wynik":-1})"));
  ASSERT_TRUE(Pub("morvidt/v1/s2/zadanie/x/stan",
                  R"({"v":1,"zadanie":"x","stan":"nieudany","kasa":"3","wymiany":2,"wiersze":0,"wynik":62,"tekst":"port kasy nie otwarty"})"));
  ASSERT_TRUE(Pub("morvidt/v1/s2/zadanie/y/stan", R"({"v":1,"zadanie":"inne","stan":"pracuje"})"));
  ASSERT_TRUE(Pub("morvidt/v1/s1/zadanie/z/stan",
                  R"({"v":1,"zadanie":"z","stan":"zatrzymany","kasa":"7","wymiany":9,"wiersze":4,"wynik":56,"tekst":"przerwanie przez serwer"})"));

  Flota flota;
  UstawieniaLancucha l;
  l.broker = QString::fromStdString(broker_.Url());
  QString blad;
  ASSERT_TRUE(flota.start(l, blad)) << blad.toStdString();
  OknoFloty okno(&flota);
  okno.show();
  auto Czekanie = [](const std::function<bool()> &w) {
    return WaitUntil([&] {
      QCoreApplication::processEvents();
      return w();
    }, Dlugo);
  };
  QTableWidget *t = okno.tabelaKas();
  ASSERT_TRUE(Czekanie([&] { return t->rowCount() == 3 && flota.odrzucone() == 1; }));
  const int k7 = flota.indeks("s1", "Kasa 7"), x = flota.indeks("s2", "x"), z = flota.indeks("s1", "z");
  ASSERT_GE(k7, 0);
  ASSERT_GE(x, 0);
  auto Tekst = [&](int w, int k) { return t->item(w, k) ? t->item(w, k)->text().toStdString() : std::string(); };
  EXPECT_EQ(Tekst(k7, 1), "w sieci");
  EXPECT_EQ(Tekst(k7, 4), "pracuje");
  EXPECT_EQ(Tekst(k7, 7), "25%");
  EXPECT_EQ(Tekst(x, 1).rfind("poza siecią od ", 0), 0u) << Tekst(x, 1);
  EXPECT_EQ(Tekst(x, 8), "62: port kasy nie otwarty");
  // A break asked for is told apart from a failure, as the shop's window does.
  ASSERT_GE(z, 0);
  auto Tlo = [&](int w) { return t->item(w, 4)->background().color(); };
  EXPECT_EQ(Tlo(z).red(), 255);
  EXPECT_LT(Tlo(z).blue(), Tlo(z).green()) << "yellow";

  okno.filtrSklepu()->setText("s2");
  EXPECT_TRUE(t->isRowHidden(k7));
  EXPECT_FALSE(t->isRowHidden(x));
  okno.filtrSklepu()->clear();
  okno.tylkoNieudane()->setChecked(true);
  EXPECT_TRUE(t->isRowHidden(k7));
  EXPECT_FALSE(t->isRowHidden(x));
  okno.tylkoNieudane()->setChecked(false);

  // The shop comes back, and a run of it ends.
  ASSERT_TRUE(Pub("morvidt/v1/s2/obecnosc", R"({"v":1,"stan":"online","host":"b","czas":"2027-01-04T07:00:00.000"})"));
  ASSERT_TRUE(Pub("morvidt/v1/s2/koniec",
                  R"({"v":1,"id":"r1","sklep":"s2","wpis":{"poczatek":"2027-01-04T07:00:00.000","zadanie":"x","stan":"zakończony","wynik":0,"wiersze":12}})",
                  false));
  ASSERT_TRUE(Czekanie([&] { return Tekst(x, 1) == "w sieci" && okno.tabelaHistorii()->rowCount() == 1; }));
  EXPECT_EQ(okno.tabelaHistorii()->item(0, 1)->text(), "s2");
  EXPECT_EQ(okno.tabelaHistorii()->item(0, 6)->text(), "12");
}

// A shop's service enabled before its job file exists joins the chain when the file
// comes with the chain's settings.
TEST_F(Lancuch, AServiceJoinsTheChainWhenItsJobFileComes) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  const std::string plik = dir_ / "pozniej/zadania.json";
  Child sklep;
  ChildOptions o;
  o.input = ChildOptions::Input::Empty;
  o.errors = ChildOptions::Errors::Apart;
  ASSERT_TRUE(sklep.Start({Built("morvidt-nadzor"), "--daemon", "--jobs", plik, "--history", SklepHistoria()}, o));
  std::string log;
  ASSERT_TRUE(WaitUntil([&] { return (log += sklep.Unread(Child::kErrors)).find("brak pliku zadań") != std::string::npos; }, Dlugo));
  Zadania("s1", {{"Kasa 7", "WE.TXT", "WY.TXT"}}, {{"broker", QString::fromStdString(broker_.Url())}});
  // Where the window would put it (making its directory: the service's own may come
  // only after the line above).
  std::filesystem::create_directories(dir_ / "pozniej");
  std::filesystem::rename(dir_ / "zadania.json", plik);
  ASSERT_TRUE(WaitUntil([&] { return broker_.Log().find("as morvidt-sklep-s1") != std::string::npos; }, Dlugo))
      << log << sklep.Unread(Child::kErrors) << broker_.Log();
  ::kill(sklep.Pid(), SIGTERM);
  EXPECT_EQ(sklep.Wait(Dlugo), 0);
}

// mqtts with the chain's own CA (made by openssl): a broker certified for the host the
// shop names takes its run end, which reaches the collector (over TLS too); one
// certified for another name is refused, the reason is logged, and the run end stays in
// the shop's outbox.
TEST_F(Lancuch, TlsWithTheChainsOwnCa) {
  MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("openssl").empty(), "openssl");
  struct Case {
    const char *certifiedFor;
    bool taken;
  } cases[] = {{"localhost", true}, {"elsewhere.example", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.certifiedFor);
    testcommon::TempDir tls;
    ASSERT_TRUE(testcommon::MakeCertificates(tls.Path(), c.certifiedFor));
    Broker broker;
    ASSERT_TRUE(broker.Start(tls.Path(), "certfile " + (tls / "server.crt") + "\nkeyfile " + (tls / "server.key")))
        << broker.Log();
    const std::string url = broker.Url("mqtts", "localhost");
    const std::string historia = tls / "sklep/historia.jsonl", centrala = tls / "centrala/historia.jsonl";
    ChildOptions o;
    o.input = ChildOptions::Input::Empty;
    o.errors = ChildOptions::Errors::Apart;
    Child zbieracz, sklep;
    ASSERT_TRUE(zbieracz.Start({Built("morvidt-nadzor"), "--fleet", "--headless", "--history", centrala, "--broker", url,
                                "--broker-ca", tls / "ca.crt"}, o));
    if (c.taken) {
      ASSERT_TRUE(WaitUntil([&] { return broker.Log().find("Sending SUBACK to morvidt-zbieracz") != std::string::npos; }, Dlugo))
          << zbieracz.Unread(Child::kErrors);
    }
    ASSERT_TRUE(sklep.Start({Built("morvidt-nadzor"), "--headless", "--jobs", dir_ / "zadania.json", "--history", historia,
                             "--broker", url, "--broker-ca", tls / "ca.crt", "Kasa 7"}, o));
    if (c.taken) {
      ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
      ASSERT_TRUE(WaitUntil([&] { return Wpisy(centrala).size() == 1; }, Dlugo)) << zbieracz.Unread(Child::kErrors);
      continue;
    }
    std::string log;
    ASSERT_TRUE(WaitUntil([&] { return (log += sklep.Unread(Child::kErrors)).find("verif") != std::string::npos; }, Dlugo))
        << log;
    ASSERT_TRUE(WaitUntil([&] { return Wpisy(historia).size() == 1; }, Dlugo));
    // The run's end waits: the acknowledged place is still at the history's start.
    const std::string acked = ReadFile(historia + ".acked");
    EXPECT_NE(acked.find(" 0\n"), std::string::npos) << acked;
    EXPECT_EQ(broker.Log().find("as morvidt-sklep-s1"), std::string::npos);
  }
}

// The shipped broker configurations as an administrator installs them: into the
// conf.d of Debian's own mosquitto.conf, whose settings come first. Each must be taken
// beside them (mosquitto refuses a setting given twice), with its files in place.
TEST_F(Lancuch, TheShippedBrokerConfigurationsLoadBesideDebiansOwn) {
  const std::string debian = "/etc/mosquitto/mosquitto.conf";
  MORVIDT_REQUIRE_TOOL(::access(debian.c_str(), R_OK) == 0, "mosquitto's " + debian);
  MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("openssl").empty(), "openssl");
  for (const char *shipped : {"mosquitto.conf", "bridge.conf"}) {
    SCOPED_TRACE(shipped);
    testcommon::TempDir etc;
    const std::string root = etc.Path() + "/";
    std::filesystem::create_directories(etc / "conf.d");
    std::filesystem::create_directories(etc / "certs");
    std::filesystem::create_directories(etc / "lib");
    ASSERT_TRUE(testcommon::MakeCertificates(etc / "certs", "localhost"));
    std::filesystem::rename(etc / "certs/server.crt", etc / "certs/broker.crt");
    std::filesystem::rename(etc / "certs/server.key", etc / "certs/broker.key");
    ASSERT_TRUE(testcommon::MakePasswordFile(etc / "morvidt.passwd", {{"centrala", "pc"}}));
    ASSERT_TRUE(testcommon::MakePasswordFile(etc / "morvidt-local.passwd", {{"s1", "p1"}}));
    std::filesystem::copy_file(testcommon::SourcePath("examples/mosquitto/acl"), etc / "morvidt.acl");
    const int port = testcommon::FreePort();
    auto Replace = [](std::string s, const std::string &from, const std::string &to) {
      for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
      return s;
    };
    // Debian's file with its paths moved into the test's directory, the rest as it is.
    std::string main = ReadFile(debian);
    main = Replace(main, "/etc/mosquitto/", root);
    main = Replace(main, "/var/lib/mosquitto/", root + "lib/");
    main = Replace(main, "/var/log/mosquitto/", root);
    main = Replace(main, "/run/mosquitto/", root);
    if (const passwd *pw = getpwuid(geteuid())) main += std::string("user ") + pw->pw_name + "\n";
    WriteFile(etc / "mosquitto.conf", main);
    std::string conf = ReadFile(testcommon::SourcePath(std::string("examples/mosquitto/") + shipped));
    conf = Replace(conf, "/etc/mosquitto/", root);
    conf = Replace(conf, "/var/lib/mosquitto/", root + "lib/");
    // The shipped files' own port numbers give way to free ones, whatever they are.
    conf = std::regex_replace(conf, Listener, "$1listener " + std::to_string(port) + " 127.0.0.1");
    conf = std::regex_replace(conf, HeadOffice, "127.0.0.1:" + std::to_string(testcommon::FreePort()));
    conf = Replace(conf, "SHOP", "s1");
    WriteFile(etc / "conf.d/morvidt.conf", conf);
    Child broker;
    ChildOptions o;
    o.input = ChildOptions::Input::Empty;
    o.errors = ChildOptions::Errors::WithOutput;
    ASSERT_TRUE(broker.Start({"/usr/sbin/mosquitto", "-c", etc / "mosquitto.conf"}, o));
    ASSERT_TRUE(WaitUntil([&] { return testcommon::ListeningOnLoopback(port) || broker.Ended(); }, Dlugo));
    EXPECT_FALSE(broker.Ended()) << broker.Unread(Child::kOutput) << ReadFile(etc / "mosquitto.log");
    if (broker.Pid() > 0) ::kill(broker.Pid(), SIGTERM);
    broker.Wait(Dlugo);
  }
}

}  // namespace

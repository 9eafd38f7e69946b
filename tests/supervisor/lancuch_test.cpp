// The chain against real mosquitto brokers: shops' supervisors (morvidt-nadzor with
// real morvidt-plu drivers on the simulated register) publishing, the head office's
// collector taking their run ends, mosquitto_pub and mosquitto_sub as the independent
// peers. Brokers are stopped and started again as a line that goes down; every wait is
// for what the programs leave behind (files, the broker's log, retained messages).
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/files.h"
#include "tests/common/mosquitto.h"
#include "tests/common/paths.h"
#include "tests/common/required_tool.h"
#include "tests/common/tempdir.h"
#include "tests/common/wait.h"

namespace {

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
  void Zadania(const char *sklep, const std::vector<Job> &jobs) {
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
    WriteFile(dir_ / "zadania.json",
              QJsonDocument(QJsonObject{{"sklep", sklep}, {"zadania", a}}).toJson().toStdString());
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
// before the new run's, and each reaches the head office once.
TEST_F(Lancuch, KilledAndRestartedBeforeTheBrokerReturnsArrivesOnce) {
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
  }
  Child sklep;
  Sklep(sklep, "--headless", {"Kasa 7"});
  ASSERT_TRUE(WaitUntil([&] { return SklepPrzebiegi() == 2; }, Dlugo));
  ASSERT_TRUE(broker_.Restart()) << broker_.Log();
  ASSERT_EQ(sklep.Wait(Dlugo), 0) << sklep.Unread(Child::kErrors);
  const auto s = Wpisy(SklepHistoria());
  ASSERT_TRUE(WaitUntil([&] { return Wpisy(CentralaHistoria()).size() >= 2; }, Dlugo))
      << centrala.Unread(Child::kErrors);
  const auto c = Wpisy(CentralaHistoria());
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].value("id").toString(), s[0].value("id").toString()) << "in the shop's order";
  EXPECT_EQ(c[1].value("id").toString(), s[1].value("id").toString());
}

// A login file others may read is refused before anything is sent, and the password
// is never shown.
TEST_F(Lancuch, ALoginFileOthersMayReadIsRefused) {
  testcommon::MakeLoginFile(dir_ / "login", "s1", "tajne-haslo", 0644);
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Child sklep;
  Sklep(sklep, "--headless", {"--broker-login", dir_ / "login", "Kasa 7"});
  EXPECT_EQ(sklep.Wait(Dlugo), 78);
  const std::string bledy = sklep.Unread(Child::kErrors);
  EXPECT_NE(bledy.find("0644"), std::string::npos) << bledy;
  EXPECT_EQ(bledy.find("tajne-haslo"), std::string::npos) << bledy;
  EXPECT_EQ(SklepPrzebiegi(), 0u) << "nothing ran";
}

}  // namespace

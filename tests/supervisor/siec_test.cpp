// The supervisor's MQTT client against a real mosquitto: addresses, the login file's
// checks, QoS 1 with its PUBACKs, subscriptions renewed after the broker came back,
// TLS with a CA of the test's own and the broker's host name checked.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/mosquitto.h"
#include "tests/common/required_tool.h"
#include "tests/common/tempdir.h"
#include "tests/common/wait.h"
#include "tools/supervisor/siec/adres.h"
#include "tools/supervisor/siec/klient.h"
#include "tools/supervisor/siec/logowanie.h"

namespace {

using namespace std::chrono_literals;
using testcommon::Broker;
using testcommon::TempDir;
using testcommon::WaitUntil;

TEST(Adres, ReadsAndRefuses) {
  struct Case {
    const char *url;
    bool ok, tls;
    const char *host;
    int port;
    bool local = false;  // a password may go without TLS
  } cases[] = {
      {"mqtt://broker.example:1884", true, false, "broker.example", 1884},
      {"mqtts://10.0.0.1:8884/", true, true, "10.0.0.1", 8884},
      {"mqtt://broker", true, false, "broker", 1883},
      {"mqtts://broker", true, true, "broker", 8883},
      {"mqtt://[::1]:1885", true, false, "::1", 1885, true},
      {"mqtt://127.0.0.1:1883", true, false, "127.0.0.1", 1883, true},
      {"mqtt://localhost", true, false, "localhost", 1883, true},
      {"mqtt://127.example", true, false, "127.example", 1883, false},
      {"tcp://broker:1883", false, false, "", 0},
      {"mqtt://user:secret@broker:1883", false, false, "", 0},
      {"mqtt://broker:0", false, false, "", 0},
      {"mqtt://broker:65536", false, false, "", 0},
      {"mqtt://broker:18x", false, false, "", 0},
      {"mqtt://:1883", false, false, "", 0},
      {"mqtt://[::1", false, false, "", 0},
  };
  for (const Case &c : cases) {
    siec::Adres a;
    std::string blad;
    EXPECT_EQ(siec::OdczytanieAdresu(c.url, a, blad), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_FALSE(blad.empty()) << c.url;
      EXPECT_EQ(blad.find("secret"), std::string::npos) << blad;
      continue;
    }
    EXPECT_EQ(a.tls, c.tls) << c.url;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(siec::AdresLokalny(a), c.local) << c.url;
  }
}

TEST(Logowanie, OnlyAFileItsOwnerAloneMayRead) {
  TempDir dir;
  struct Case {
    mode_t mode;
    const char *content;
    bool ok;
  } cases[] = {
      {0600, "sklep7\nhas ło\n", true},
      {0400, "sklep7\r\nhas ło\r\n", true},
      {0644, "sklep7\nhas ło\n", false},
      {0640, "sklep7\nhas ło\n", false},
      {0602, "sklep7\nhas ło\n", false},
      {0600, "sklep7\n", false},
      {0600, "\nhas ło\n", false},
  };
  for (const Case &c : cases) {
    const std::string file = dir / "login";
    testcommon::WriteFile(file, c.content);
    ::chmod(file.c_str(), c.mode);
    siec::Logowanie l;
    std::string blad;
    EXPECT_EQ(siec::OdczytanieLogowania(file, l, blad), c.ok) << std::oct << c.mode << " " << blad;
    EXPECT_EQ(blad.find("has ło"), std::string::npos) << "the reason shows the password: " << blad;
    if (c.ok) {
      EXPECT_EQ(l.uzytkownik, "sklep7");
      EXPECT_EQ(l.haslo, "has ło");
    }
  }
  siec::Logowanie l;
  std::string blad;
  EXPECT_FALSE(siec::OdczytanieLogowania(dir / "none", l, blad));
  EXPECT_NE(blad.find("none"), std::string::npos) << blad;
}

// What a client's events told, for the test's thread.
struct Seen {
  std::mutex m;
  std::set<int> acked;
  std::vector<siec::Wiadomosc> messages;
  std::vector<std::string> errors;
  int connections = 0;

  siec::Zdarzenia Events() {
    siec::Zdarzenia z;
    z.polaczono = [this] { std::lock_guard l(m); ++connections; };
    z.potwierdzono = [this](int mid) { std::lock_guard l(m); acked.insert(mid); };
    z.wiadomosc = [this](const siec::Wiadomosc &w) { std::lock_guard l(m); messages.push_back(w); };
    z.blad = [this](const std::string &e) { std::lock_guard l(m); errors.push_back(e); };
    return z;
  }
  bool Acked(int mid) { std::lock_guard l(m); return acked.count(mid) > 0; }
  int Connections() { std::lock_guard l(m); return connections; }
  bool Got(const std::string &topic, const std::string &payload) {
    std::lock_guard l(m);
    for (const auto &w : messages)
      if (w.temat == topic && w.tresc == payload) return true;
    return false;
  }
  std::string Errors() {
    std::lock_guard l(m);
    std::string all;
    for (const auto &e : errors) all += e + "\n";
    return all;
  }
};

class Klient : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVIDT_REQUIRE_TOOL(testcommon::MosquittoInstalled(), "mosquitto");
  }
  siec::UstawieniaKlienta Settings(const std::string &url) {
    siec::UstawieniaKlienta u;
    std::string blad;
    EXPECT_TRUE(siec::OdczytanieAdresu(url, u.adres, blad)) << blad;
    u.idKlienta = "test-" + std::to_string(::getpid());
    return u;
  }
  TempDir dir_;
  Broker broker_;
};

// A retained QoS 1 message published while the broker was away is acknowledged once
// it is back, and the subscription renewed on reconnecting brings it in.
TEST_F(Klient, QueuedWhileTheBrokerIsAwayAndSubscriptionsRenewed) {
  ASSERT_TRUE(broker_.Start(dir_.Path())) << broker_.Log();
  Seen seen;
  siec::KlientMqtt k;
  siec::UstawieniaKlienta u = Settings(broker_.Url());
  std::string blad;
  ASSERT_TRUE(k.start(u, seen.Events(), blad)) << blad;
  k.subskrypcja("t/#", 1);
  ASSERT_TRUE(WaitUntil([&] { return k.polaczony(); })) << seen.Errors();

  const int first = k.publikacja("t/a", "jeden", 1, true);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitUntil([&] { return seen.Acked(first) && seen.Got("t/a", "jeden"); }));

  broker_.Stop();
  ASSERT_TRUE(WaitUntil([&] { return !k.polaczony(); }));
  const int second = k.publikacja("t/b", "dwa", 1, true);
  ASSERT_GT(second, 0) << "a QoS 1 message is taken while the broker is away";
  EXPECT_FALSE(seen.Acked(second));
  ASSERT_TRUE(broker_.Restart()) << broker_.Log();
  ASSERT_TRUE(WaitUntil([&] { return seen.Acked(second); }, 60s)) << seen.Errors();
  EXPECT_TRUE(WaitUntil([&] { return seen.Got("t/b", "dwa"); }));
  EXPECT_GE(seen.Connections(), 2);

  // An independent subscriber sees both as retained.
  testcommon::Child sub;
  ASSERT_TRUE(sub.Start({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker_.Port()),
                         "-t", "t/#", "-v", "-C", "2", "-W", "20"}));
  const std::string out = sub.ReadAll(30s);
  EXPECT_NE(out.find("t/a jeden"), std::string::npos) << out;
  EXPECT_NE(out.find("t/b dwa"), std::string::npos) << out;
}

TEST_F(Klient, LoginRefusedIsTold) {
  ASSERT_TRUE(testcommon::MakePasswordFile(dir_ / "passwd", {{"sklep7", "dobre"}}));
  ASSERT_TRUE(broker_.Start(dir_.Path(), "password_file " + (dir_ / "passwd"))) << broker_.Log();
  struct Case {
    const char *user, *password;
    bool in;
  } cases[] = {{"sklep7", "dobre", true}, {"sklep7", "złe", false}, {"", "", false}};
  for (const Case &c : cases) {
    Seen seen;
    siec::KlientMqtt k;
    siec::UstawieniaKlienta u = Settings(broker_.Url());
    u.uzytkownik = c.user;
    u.haslo = c.password;
    std::string blad;
    ASSERT_TRUE(k.start(u, seen.Events(), blad)) << blad;
    if (c.in) {
      EXPECT_TRUE(WaitUntil([&] { return k.polaczony(); })) << seen.Errors();
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !seen.Errors().empty(); })) << c.user;
      EXPECT_NE(seen.Errors().find("odmówił"), std::string::npos) << seen.Errors();
      EXPECT_FALSE(k.polaczony());
    }
    EXPECT_EQ(seen.Errors().find("dobre"), std::string::npos);
  }
}

// mqtts: the broker's certificate must come from the CA given and name the host the
// client connected to.
TEST_F(Klient, TlsChecksTheCaAndTheHostName) {
  MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("openssl").empty(), "openssl");
  struct Case {
    const char *certifiedFor;
    bool in;
  } cases[] = {{"localhost", true}, {"elsewhere.example", false}};
  for (const Case &c : cases) {
    TempDir dir;
    ASSERT_TRUE(testcommon::MakeCertificates(dir.Path(), c.certifiedFor));
    Broker broker;
    ASSERT_TRUE(broker.Start(dir.Path(), "certfile " + (dir / "server.crt") + "\nkeyfile " +
                                             (dir / "server.key")))
        << broker.Log();
    Seen seen;
    siec::KlientMqtt k;
    siec::UstawieniaKlienta u = Settings(broker.Url("mqtts", "localhost"));
    u.plikCa = dir / "ca.crt";
    std::string blad;
    ASSERT_TRUE(k.start(u, seen.Events(), blad)) << blad;
    if (c.in) {
      EXPECT_TRUE(WaitUntil([&] { return k.polaczony(); })) << seen.Errors();
      const int mid = k.publikacja("t/tls", "x", 1, false);
      EXPECT_TRUE(WaitUntil([&] { return seen.Acked(mid); }));
    } else {
      // OpenSSL's own words ("certificate verify failed"), or libmosquitto's before
      // them ("host name verification failed"), whichever comes first.
      ASSERT_TRUE(WaitUntil([&] { return seen.Errors().find("verif") != std::string::npos; })) << seen.Errors();
      EXPECT_FALSE(k.polaczony());
      EXPECT_EQ(seen.Connections(), 0);
    }
  }
  siec::KlientMqtt k;
  siec::UstawieniaKlienta u = Settings("mqtts://localhost:1");
  u.plikCa = dir_ / "no-such-ca.crt";
  std::string blad;
  EXPECT_FALSE(k.start(u, {}, blad));
  EXPECT_NE(blad.find("no-such-ca.crt"), std::string::npos) << blad;
}

}  // namespace

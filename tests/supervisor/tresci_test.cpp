// The chain's topics and payloads: names that cannot break the topic tree, and
// payloads refused for what is wrong with them.
#include <gtest/gtest.h>

#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"
#include "tools/supervisor/zadania.h"

namespace {

// Each name goes out through TematStanu and back through OdczytanieTematu, so the escaping has to
// be reversible as well as free of reserved characters.
TEST(Tematy, JobNamesNeverBreakTheTree) {
  // The names cover a space, the separator and both MQTT wildcards, letters outside ASCII with a
  // bare percent sign, and a plain name.
  for (const QString &nazwa : {QString("Kasa 7"), QString("a/b+c#d"), QString("Żółć%"), QString("x")}) {
    const QString temat = TematStanu("sklep-1", nazwa);
    // Six levels make five slashes. A slash from "a/b+c#d" left as it stands would make a sixth
    // and shift the levels after it.
    EXPECT_EQ(temat.count('/'), 5) << temat.toStdString();
    EXPECT_FALSE(temat.contains('+') || temat.contains('#') || temat.contains(' '));
    const Temat t = OdczytanieTematu(temat);
    EXPECT_EQ(t.rodzaj, RodzajTematu::Stan);
    EXPECT_EQ(t.sklep, "sklep-1");
    EXPECT_EQ(t.zadanie, nazwa);
  }
  // The first four rows are one topic of each remaining kind. The others each spoil one thing: the
  // version, a space in the shop, a cut-off escape (%2), a raw space in the job, an empty last
  // level, a level too many.
  struct Case {
    const char *temat;
    RodzajTematu rodzaj;
  } cases[] = {
      {"morvidt/v1/s1/obecnosc", RodzajTematu::Obecnosc},
      {"morvidt/v1/s1/koniec", RodzajTematu::Koniec},
      {"morvidt/v1/s1/rozkaz/centrala", RodzajTematu::Rozkaz},
      {"morvidt/v1/s1/odpowiedz/centrala", RodzajTematu::Odpowiedz},
      {"morvidt/v2/s1/koniec", RodzajTematu::Inny},
      {"morvidt/v1/s 1/koniec", RodzajTematu::Inny},
      {"morvidt/v1/s1/zadanie/%2/stan", RodzajTematu::Inny},
      {"morvidt/v1/s1/zadanie/a b/stan", RodzajTematu::Inny},
      {"morvidt/v1/s1/rozkaz/", RodzajTematu::Inny},
      {"morvidt/v1/s1/koniec/x", RodzajTematu::Inny},
  };
  for (const Case &c : cases) EXPECT_EQ(OdczytanieTematu(c.temat).rodzaj, c.rodzaj) << c.temat;
  // The shop is a level of its own in the topic, so a slash would split it and an empty name would
  // leave the level blank.
  EXPECT_FALSE(PoprawnaNazwaSklepu("sklep/7"));
  EXPECT_FALSE(PoprawnaNazwaSklepu(""));
  EXPECT_TRUE(PoprawnaNazwaSklepu("Sklep_7.pl-1"));
}

TEST(Tresci, RunEndRoundTripWithItsFile) {
  KoniecPrzebiegu k;
  k.id = "s1/host/2027-01-04T10:00:00.000/42";
  k.sklep = "s1";
  k.wpis.zadanie = "Kasa 7";
  k.wpis.poczatek = QDateTime::fromString("2027-01-04T10:00:00.000", Qt::ISODateWithMs);
  k.wpis.wynik = 0;
  k.wpis.wiersze = 3;
  k.wpis.dodatki.insert("id", k.id);
  k.jestPlik = true;
  k.nazwaPliku = "WYJ.TXT";
  // The length is given because the bytes hold a NUL: without it the array would end after 6
  // bytes, not 8. The last byte, 0xff, is not valid UTF-8, so the file survives only if it is not
  // carried as plain text.
  k.plik = QByteArray("$1\t2\r\n\0\xff", 8);
  KoniecPrzebiegu l;
  QString blad;
  ASSERT_TRUE(OdczytanieKonca(TrescKonca(k), l, blad)) << blad.toStdString();
  EXPECT_EQ(l.id, k.id);
  EXPECT_EQ(l.wpis.zadanie, "Kasa 7");
  EXPECT_EQ(l.wpis.wiersze, 3u);
  EXPECT_EQ(l.wpis.dodatki.value("id").toString(), k.id);
  EXPECT_EQ(l.plik, k.plik);
  EXPECT_EQ(l.nazwaPliku, "WYJ.TXT");
}

TEST(Tresci, WhatIsNotThePayloadIsRefused) {
  // Has no outer braces, so that it can be spliced between other keys; rows using it are then at
  // fault only elsewhere.
  const QByteArray wpis = R"("wpis":{"poczatek":"2027-01-04T10:00:00.000","zadanie":"z","wynik":0})";
  // `powod` is a fragment the refusal must contain, so a payload turned down for some other reason
  // fails the test too.
  struct Case {
    int rodzaj;  // 0 state, 1 run end, 2 command, 3 presence
    QByteArray tresc;
    const char *powod;
  } cases[] = {
      {0, "nie json", "JSON"},
      {0, "[1,2]", "JSON"},
      {0, R"({"zadanie":"z","stan":"pracuje"})", "wersja"},
      {0, R"({"v":2,"zadanie":"z","stan":"pracuje"})", "wersja"},
      {0, R"({"v":1,"zadanie":7,"stan":"pracuje"})", "zadanie"},
      {0, R"({"v":1,"zadanie":"z","stan":"pracuje","wymiany":-1})", "wymiany"},
      {0, R"({"v":1,"zadanie":"z","stan":"pracuje","wymiany":1.5})", "wymiany"},
      {0, R"({"v":1,"zadanie":"z","stan":"pracuje","czas":"wczoraj"})", "czas"},
      {0, R"({"v":1,"zadanie":"z","stan":"pracuje","tekst":")" + QByteArray(20000, 'x') + "\"}", "za duża"},
      {1, R"({"v":1,"id":"a","sklep":"s1"})", "wpis"},
      {1, R"({"v":1,"id":"a","sklep":"../s1",)" + wpis + "}", "sklepu"},
      {1, R"({"v":1,"id":"a","sklep":"s1","wpis":{"zadanie":"z","wynik":0}})", "poczatek"},
      {1, R"({"v":1,"id":"a","sklep":"s1",)" + wpis + R"(,"plik":{"nazwa":"../../etc/x","dane":""}})", "nazwa"},
      {1, R"({"v":1,"id":"a","sklep":"s1",)" + wpis + R"(,"plik":{"nazwa":"W","dane":"!!"}})", "base64"},
      {1, R"({"v":1,"sklep":"s1",)" + wpis + "}", "id"},
      {2, R"({"v":1,"rozkaz":"format c:","zadanie":"z"})", "rozkaz"},
      {2, R"({"v":1,"rozkaz":"start"})", "zadanie"},
      {3, R"({"v":1,"stan":"może"})", "stan"},
  };
  for (const Case &c : cases) {
    // Fresh for each row, so a reason left by an earlier payload cannot satisfy the check below.
    QString blad;
    bool ok = true;
    if (c.rodzaj == 0) {
      StanZadania s;
      ok = OdczytanieStanu(c.tresc, s, blad);
    } else if (c.rodzaj == 1) {
      KoniecPrzebiegu k;
      ok = OdczytanieKonca(c.tresc, k, blad);
    } else if (c.rodzaj == 2) {
      Rozkaz r;
      ok = OdczytanieRozkazu(c.tresc, r, blad);
    } else {
      Obecnosc o;
      ok = OdczytanieObecnosci(c.tresc, o, blad);
    }
    // Cut to 100 bytes, as one payload carries 20000 letters of filler.
    EXPECT_FALSE(ok) << c.tresc.left(100).toStdString();
    EXPECT_TRUE(blad.contains(QString::fromUtf8(c.powod))) << c.tresc.left(100).toStdString() << ": " << blad.toStdString();
  }
}

// The chain's keys of the job file: checked where they stand, kept when the window
// writes the file back.
TEST(PlikZadanLancucha, ChainKeysAreCheckedAndKept) {
  struct Case {
    const char *klucze;
    const char *blad;  // nullptr: taken
  } cases[] = {
      {R"("sklep": "s-1", "broker": "mqtts://b.example:8883", "broker_logowanie": "/etc/x", "broker_ca": "/etc/ca")", nullptr},
      {R"("sklep": "s/1")", "\"sklep\""},
      {R"("broker": "tcp://b:1")", "\"broker\": adres brokera"},
      {R"("broker": 1883)", "\"broker\""},
      {R"("broker_logowanie": "login")", "ścieżka bezwzględna"},
      {R"("broker_ca": 5)", "\"broker_ca\""},
  };
  for (const Case &c : cases) {
    // The keys under test land on the third line, after the brace and "komunikat"; the line number
    // expected below depends on this layout.
    const QByteArray tresc = QByteArray("{\n  \"komunikat\": 50000,\n  ") + c.klucze + ",\n  \"zadania\": []\n}\n";
    QList<BladPliku> bledy;
    const PlikZadan plik = OdczytanieZadan(tresc, bledy);
    if (c.blad == nullptr) {
      // The message indexes the list only when the assertion fails, and then the list is not
      // empty.
      ASSERT_TRUE(bledy.isEmpty()) << bledy[0].tekst.toStdString();
      EXPECT_EQ(plik.broker, "mqtts://b.example:8883");
      QList<BladPliku> znowu;
      // Writes the parsed file out and reads it again: a key the writer dropped would come back
      // different from what was set.
      const PlikZadan drugi = OdczytanieZadan(TrescPlikuZadan(plik), znowu);
      EXPECT_TRUE(znowu.isEmpty());
      EXPECT_EQ(drugi.sklep, "s-1");
      EXPECT_EQ(drugi.broker, plik.broker);
      EXPECT_EQ(drugi.brokerLogowanie, "/etc/x");
      EXPECT_EQ(drugi.brokerCa, "/etc/ca");
      continue;
    }
    // Exactly one error: a bad key must not set off others. It is an ASSERT because the lines
    // below index the list.
    ASSERT_EQ(bledy.size(), 1) << c.klucze;
    EXPECT_EQ(bledy[0].wiersz, 3) << c.klucze;
    EXPECT_TRUE(bledy[0].tekst.contains(QString::fromUtf8(c.blad))) << bledy[0].tekst.toStdString();
  }
}

}  // namespace

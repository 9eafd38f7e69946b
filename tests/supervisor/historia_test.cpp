// The history: an entry after a line cut short stays readable, what is not a regular
// file is refused, the tail is read without the rest, a full file is rotated.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tools/supervisor/historia.h"

namespace {

WpisHistorii Wpis(const QString &zadanie) {
  WpisHistorii w;
  w.zadanie = zadanie;
  w.poczatek = QDateTime::currentDateTime();
  w.koniec = w.poczatek;
  w.wynik = 0;
  return w;
}

void Dopisanie(const QString &plik, const QByteArray &b) {
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
  f.write(b);
}

// A crash (or a full disk) cut the last line: the next run's entry starts a line of its
// own, the entries on both sides of the cut read, and the cut line is counted.
TEST(Historia, EntryAfterACutLineIsReadable) {
  QTemporaryDir dir;
  const QString plik = dir.filePath("h.jsonl");
  ASSERT_TRUE(DopisanieHistorii(plik, Wpis("przed")));
  Dopisanie(plik, R"({"zadanie":"uciety","poczatek":"2027-01)");
  ASSERT_TRUE(DopisanieHistorii(plik, Wpis("po")));
  StanOdczytuHistorii stan;
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(plik, 10, &stan);
  ASSERT_EQ(wpisy.size(), 2);
  EXPECT_EQ(wpisy[0].zadanie, "po");
  EXPECT_EQ(wpisy[1].zadanie, "przed");
  EXPECT_EQ(stan.nieczytelne, 1);
  EXPECT_TRUE(stan.blad.isEmpty());
}

TEST(Historia, WhatIsNotARegularFileIsRefused) {
  QString blad;
  EXPECT_FALSE(DopisanieHistorii("/dev/zero", Wpis("x"), &blad));
  EXPECT_TRUE(blad.contains("nie jest zwykłym plikiem")) << blad.toStdString();
  StanOdczytuHistorii stan;
  EXPECT_TRUE(OdczytanieHistorii("/dev/zero", 10, &stan).isEmpty());
  EXPECT_TRUE(stan.blad.contains("nie jest zwykłym plikiem")) << stan.blad.toStdString();
  // A history not made yet is no fault.
  QTemporaryDir dir;
  EXPECT_TRUE(OdczytanieHistorii(dir.filePath("brak.jsonl"), 10, &stan).isEmpty());
  EXPECT_TRUE(stan.blad.isEmpty());
}

// The newest entries come from the file's end, however much lies before them (here a
// line of megabytes no reader may keep whole); past its size the file is rotated.
TEST(Historia, TailIsReadAndAFullFileRotated) {
  QTemporaryDir dir;
  const QString plik = dir.filePath("h.jsonl");
  ASSERT_TRUE(DopisanieHistorii(plik, Wpis("pierwszy")));
  Dopisanie(plik, QByteArray(3 << 20, 'x') + '\n');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(DopisanieHistorii(plik, Wpis(QString::number(i))));
  StanOdczytuHistorii stan;
  const QList<WpisHistorii> ostatnie = OdczytanieHistorii(plik, 3, &stan);
  ASSERT_EQ(ostatnie.size(), 3);
  EXPECT_EQ(ostatnie[0].zadanie, "4");
  EXPECT_EQ(stan.nieczytelne, 0);  // the long line lies before the three
  const QList<WpisHistorii> wszystkie = OdczytanieHistorii(plik, 100, &stan);
  ASSERT_EQ(wszystkie.size(), 6);
  EXPECT_EQ(wszystkie.last().zadanie, "pierwszy");
  EXPECT_EQ(stan.nieczytelne, 1);

  ASSERT_TRUE(QFile::resize(plik, RozmiarRotacjiHistorii));
  ASSERT_TRUE(DopisanieHistorii(plik, Wpis("nowy")));
  EXPECT_EQ(QFile(plik + ".1").size(), RozmiarRotacjiHistorii);
  const QList<WpisHistorii> po = OdczytanieHistorii(plik, 100, &stan);
  ASSERT_EQ(po.size(), 1);
  EXPECT_EQ(po[0].zadanie, "nowy");
}

}  // namespace

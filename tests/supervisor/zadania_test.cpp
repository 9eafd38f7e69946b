// The job file: faults reported with their line, good jobs kept beside bad ones, any
// bytes read without harm, a written file read back the same; the schedule's due times.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "tools/supervisor/harmonogram.h"
#include "tools/supervisor/okno.h"
#include "tools/supervisor/zadania.h"
#include "tests/common/paths.h"

namespace {

QString Plu() { return QString::fromStdString(testcommon::BuiltFile("morvidt-plu")); }

// A job file with `zadanie` (where %PLU% stands for morvidt-plu's path) as its first job.
QByteArray Plik(const char *zadanie) {
  // Line 4 is the job's first; the good job "dobre" comes after it.
  QByteArray plik = QByteArray("{\n  \"komunikat\": 50000,\n  \"zadania\": [\n") + zadanie +
                    ",\n    {\"nazwa\": \"dobre\", \"program\": \"%PLU%\", \"wejscie\": \"WE.TXT\"}\n  ]\n}\n";
  // The replacement runs over the assembled text, so the placeholder is filled both in the
  // caller's job and in "dobre".
  return plik.replace("%PLU%", Plu().toUtf8());
}

TEST(PlikZadan, FaultsNameTheirLine) {
  struct Przypadek {
    const char *zadanie;
    int wiersz;
    const char *tekst;
    // Jobs still expected in the result. A fault inside one job leaves the other usable, while
    // broken JSON syntax leaves none.
    int dobrych;
  } przypadki[] = {
      {"    {\"nazwa\": \"a\",\n     \"program\": \"/nie/ma/takiego\",\n     \"wejscie\": "
       "\"WE.TXT\"}",
       5, "brak programu /nie/ma/takiego", 1},
      {"    {\"nazwa\": \"a\", \"program\": \"%PLU%\"}", 4, "brak klucza \"wejscie\"", 1},
      {"    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\",\n     \"wejsce\": \"X\"}",
       5, "nieznany klucz \"wejsce\"", 1},
      {"    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\",\n\n     \"codziennie\": [\"25:00\"]}",
       6, "\"codziennie\"", 1},
      {"    {\"nazwa\": \"dobre\", \"program\": \"%PLU%\", \"wejscie\": \"W\"}", 5,
       "powtórzona", 1},
      {"    {\"nazwa\": \"a\", \"program\": \"/etc/passwd\", \"wejscie\": \"W\"}", 4,
       "nie jest programem", 1},
      {"    {\"nazwa\": \"a\",, }", 4, "zły zapis JSON", 0},
      {"    7", 4, "nie jest obiektem", 1},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.zadanie);
    QList<BladPliku> bledy;
    const PlikZadan plik = OdczytanieZadan(Plik(p.zadanie), bledy);
    // Exactly one fault, so a bad job must not set off further reports; the checks below also
    // index the first element.
    ASSERT_EQ(bledy.size(), 1);
    EXPECT_EQ(bledy[0].wiersz, p.wiersz);
    EXPECT_TRUE(bledy[0].tekst.contains(QString::fromUtf8(p.tekst)))
        << bledy[0].tekst.toStdString();
    EXPECT_TRUE(
        bledy[0].opis("z.json").startsWith(QStringLiteral("z.json, wiersz %1: ").arg(p.wiersz)));
    EXPECT_EQ(plik.zadania.size(), p.dobrych);
  }
}

// The line is found in the text as JSON reads it: keys written with escapes (as
// programs that write JSON often do with letters outside ASCII), a key repeated (the
// last one counts), a value on the line after its key, a byte order mark before it all.
TEST(PlikZadan, FaultsNameTheLineOfTheKeyAsRead) {
  struct Przypadek {
    const char *plik;
    int wiersz;
    const char *tekst;
  } przypadki[] = {
      {"{\n  \"komunikat\": 50000,\n  \"\\u015bklep\": \"a\"\n}\n", 3, "nieznany klucz \"śklep\""},
      {"{\n  \"zadania\": [\n    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\",\n"
       "     \"\\u015brodowisko\": {}}\n  ]\n}\n",
       4, "nieznany klucz \"środowisko\""},
      {"{\n  \"zadania\": [{\"nazwa\": \"x\"}, {\"nazwa\": \"y\"}],\n  \"zadania\": [\n"
       "    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\"},\n"
       "    {\"nazwa\": \"b\", \"program\": \"%PLU%\",\n     \"wejscie\": \"W\", \"co_minut\": "
       "-1}\n  ]\n}\n",
       6, "\"co_minut\""},
      {"{\n  \"zadania\": [\n    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\",\n"
       "     \"co_minut\":\n       -1}\n  ]\n}\n",
       4, "\"co_minut\""},
      {"\xEF\xBB\xBF{\n  \"komunikat\": 50000,\n  \"rownoczesnie\": 0\n}\n", 3, "\"rownoczesnie\""},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.plik);
    QList<BladPliku> bledy;
    OdczytanieZadan(QByteArray(p.plik).replace("%PLU%", Plu().toUtf8()), bledy);
    ASSERT_EQ(bledy.size(), 1);
    EXPECT_EQ(bledy[0].wiersz, p.wiersz);
    EXPECT_TRUE(bledy[0].tekst.contains(QString::fromUtf8(p.tekst)))
        << bledy[0].tekst.toStdString();
  }
}

TEST(PlikZadan, WrittenFileReadsBackTheSame) {
  QTemporaryDir dir;
  PlikZadan plik;
  // Above 2147483647, so the number survives only if no step of writing or reading squeezes it
  // through a signed 32-bit integer.
  plik.komunikat = 4000000000u;
  plik.rownoczesnie = 3;
  plik.interwalLicznika = 5;
  Zadanie z;
  // Quotes and non-ASCII letters here, and the backslashes in the input path, need correct
  // escaping and encoding to come back unchanged.
  z.nazwa = QStringLiteral("Kasa 7 – artykuły \"ś\"");
  z.program = Plu();
  z.wejscie = "C:\\DANE\\WE.TXT";
  z.wyjscie = "wy.txt";
  z.srodowisko = {{"MORVIDT_COM1", "sim:register:/a b/kasa.txt"}};
  z.harmonogram.godziny = {6 * 60, 18 * 60 + 30};
  z.harmonogram.coMinut = 15;
  plik.zadania = {z};
  QString blad;
  // The directory "sub" does not exist yet, so saving has to create it.
  ASSERT_TRUE(ZapisaniePlikuZadan(dir.filePath("sub/z.json"), plik, blad)) << blad.toStdString();
  QList<BladPliku> bledy;
  const PlikZadan odczyt = WczytaniePlikuZadan(dir.filePath("sub/z.json"), bledy);
  ASSERT_TRUE(bledy.isEmpty());
  EXPECT_EQ(odczyt.komunikat, 4000000000u);
  EXPECT_EQ(odczyt.rownoczesnie, 3);
  EXPECT_EQ(odczyt.interwalLicznika, 5u);
  ASSERT_EQ(odczyt.zadania.size(), 1);
  const Zadanie &o = odczyt.zadania[0];
  EXPECT_EQ(o.nazwa, z.nazwa);
  EXPECT_EQ(o.wejscie, z.wejscie);
  EXPECT_EQ(o.srodowisko, z.srodowisko);
  EXPECT_EQ(o.harmonogram.godziny, z.harmonogram.godziny);
  EXPECT_EQ(o.harmonogram.coMinut, 15);
}

// Random bytes, and random damage to a good file, are faults or nothing, never a crash;
// the window opens over them with the faults shown.
TEST(PlikZadan, AnyBytesAreReadWithoutHarm) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  QRandomGenerator los(30);
  const QByteArray dobry =
      Plik("    {\"nazwa\": \"a\", \"program\": \"%PLU%\", \"wejscie\": \"W\"}");
  QByteArray ostatni;
  for (int i = 0; i < 300; ++i) {
    QByteArray b;
    if (i % 2 == 0) {
      // The upper bound is exclusive: 1 to 599 bytes, never an empty file.
      b.resize(los.bounded(1, 600));
      for (char &c : b) c = static_cast<char>(los.bounded(256));
    } else {
      b = dobry;
      // Up to three bytes change, since positions may repeat and a new byte may equal the old one.
      // The result can still be a valid file, which is why no fault is demanded of the odd rounds.
      for (int k = 0; k < 3; ++k)
        b[los.bounded(static_cast<int>(b.size()))] = static_cast<char>(los.bounded(256));
    }
    QList<BladPliku> bledy;
    OdczytanieZadan(b, bledy);
    for (const BladPliku &bl : bledy) EXPECT_GE(bl.wiersz, 0);
    if (i % 2 == 0) {
      EXPECT_FALSE(bledy.isEmpty());
      // Ends up holding the bytes of round 298, known to give at least one fault; the window is
      // opened over them below.
      ostatni = b;
    }
  }
  QTemporaryDir dir;
  QFile f(dir.filePath("z.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ostatni);
  // Closing flushes the bytes to disk before the file is read back by name.
  f.close();
  QList<BladPliku> bledy;
  const PlikZadan plik = WczytaniePlikuZadan(f.fileName(), bledy);
  OknoNadzoru okno(f.fileName(), plik, bledy, dir.filePath("h.jsonl"));
  // A child widget counts as visible only when its window is shown, so the visibility checks
  // depend on this call.
  okno.show();
  EXPECT_TRUE(okno.findChild<QLabel *>("bledyPliku")->isVisible());
  EXPECT_FALSE(okno.findChild<QPushButton *>("dodaj")->isEnabled());
  // Saving would lose what could not be read.
  Zadanie z;
  z.nazwa = "x";
  z.program = Plu();
  z.wejscie = "W";
  EXPECT_FALSE(okno.zapisanieZadania(z));
  // The size on disk still matches the damaged bytes, so the refused save did not replace them.
  EXPECT_EQ(f.size(), ostatni.size());

  // Mended in an editor and read again: the jobs are there and editing is back.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(dobry);
  f.close();
  QTest::mouseClick(okno.findChild<QPushButton *>("wczytaj"), Qt::LeftButton);
  EXPECT_FALSE(okno.findChild<QLabel *>("bledyPliku")->isVisible());
  EXPECT_TRUE(okno.findChild<QPushButton *>("dodaj")->isEnabled());
  // Two rows: job "a" and the "dobre" that Plik adds.
  EXPECT_EQ(okno.tabelaZadan()->rowCount(), 2);
  EXPECT_EQ(okno.nadzorca()->plik().komunikat, 50000u);
}

TEST(Harmonogram, DueTimes) {
  // Ten seconds before 06:00, so small offsets fall on either side of the daily time.
  const QDateTime d(QDate(2026, 12, 15), QTime(5, 59, 50));
  Harmonogram dzienny;
  dzienny.godziny = {6 * 60};
  Harmonogram co15;
  co15.coMinut = 15;
  struct Przypadek {
    // A reference is enough: the two named schedules outlive the array, and brace initialization
    // extends the life of the temporary in the last row.
    const Harmonogram &h;
    // The span checked runs from od, exclusive, to teraz, inclusive: 06:00:00 is due as its end
    // but not as its start. For the interval, ostatni counts: d-880 s to d+10 s is 890 s, short of
    // the 900 s in 15 minutes, while d-890 s gives exactly 900 and is due.
    QDateTime od, teraz, ostatni;
    bool termin;
  } przypadki[] = {
      {dzienny, d, d.addSecs(10), {}, true},               // 06:00:00 reached
      {dzienny, d.addSecs(10), d.addSecs(20), {}, false},  // 06:00 already passed before the span
      {dzienny, d.addSecs(-60), d.addSecs(5), {}, false},  // not yet
      {dzienny, d.addSecs(20), d.addDays(1).addSecs(20), {}, true},  // slept past the next day's
      {co15, d, d.addSecs(10), d.addSecs(-880), false},
      {co15, d, d.addSecs(10), d.addSecs(-890), true},
      {Harmonogram{}, d, d.addDays(3), d.addDays(-3), false},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.teraz.toString().toStdString());
    EXPECT_EQ(TerminNadszedl(p.h, p.od, p.teraz, p.ostatni), p.termin);
  }
}

}  // namespace

// The supervisor's window with real morvidt-plu children against the simulated register
// and multiplexer, on the session bus of each case; the program's headless mode. Waits
// are conditions with generous deadlines: the runs take about a second each.
#include <gtest/gtest.h>

#include <signal.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/text/cp1250.h"
#include "platform/win/winmessages.h"
#include "tools/supervisor/laczeserwera.h"
#include "tools/supervisor/okno.h"
#include "tests/common/paths.h"

namespace {

constexpr int Dlugo = 60000;  // ms: a deadline that only says "it did not hang"

// The source tree, or a path inside it; the file the build made of a target.
QString Zrodla() { return QString::fromStdString(testcommon::SourceDir()); }
QString Zrodla(const char *sciezka) { return QString::fromStdString(testcommon::SourcePath(sciezka)); }
QString Zbudowany(const char *cel) { return QString::fromStdString(testcommon::BuiltFile(cel)); }

QByteArray Czytanie(const QString &plik) {
  QFile f(plik);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Zapis(const QString &plik, const QByteArray &b) {
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(b);
}

class Okno : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    kasa_ = dir_.filePath("kasa");
    mux_ = dir_.filePath("mux");
    QDir().mkpath(kasa_);
    QDir().mkpath(mux_);
    const QString przyklady = Zrodla("examples/drivers/");
    for (const char *n : {"KONFIG.TXT", "KOMENT.TXT", "WE.TXT"}) {
      QFile::copy(przyklady + n, kasa_ + '/' + n);
      QFile::copy(przyklady + n, mux_ + '/' + n);
    }
    QFile::copy(przyklady + "WE.TXT", kasa_ + "/WE2.TXT");
    Zapis(kasa_ + "/DUZE.TXT", "#7\r\n#\r\n#\r\n$1\t1000\r\n$1\t1000\r\n");
    Zapis(mux_ + "/KONFIG.TXT", "$7\tCOM1:9600:MUX2:3\t0\tZUM04511873\tP:00000000:0:0:3\r\n");
    plik_.komunikat = 50000;
    plik_.rownoczesnie = 4;
  }

  Zadanie Zad(const QString &nazwa, const QString &wejscie, const QString &wyjscie,
              bool przezMux = false, const QString &port = {}) {
    Zadanie z;
    z.nazwa = nazwa;
    z.program = Zbudowany("morvidt-plu");
    z.wejscie = wejscie;
    z.wyjscie = wyjscie;
    z.katalog = przezMux ? mux_ : kasa_;
    const QString urzadzenie =
        port.isEmpty()
            ? (przezMux ? "sim:mux:" + Zrodla("examples/mux.txt")
                        : "sim:register:" + Zrodla("examples/kasa.txt"))
            : port;
    z.srodowisko = {{"MORVIDT_COM1", urzadzenie}};
    return z;
  }

  void Otwarcie() {
    okno_ = std::make_unique<OknoNadzoru>(dir_.filePath("zadania.json"), plik_, QList<BladPliku>{},
                                          historia());
    okno_->show();
  }
  QString historia() const { return dir_.filePath("stan/historia.jsonl"); }

  int Kolumna(QTableWidget *t, const QString &naglowek) {
    for (int k = 0; k < t->columnCount(); ++k)
      if (t->horizontalHeaderItem(k)->text() == naglowek) return k;
    ADD_FAILURE() << "no column " << naglowek.toStdString();
    return 0;
  }
  QString Komorka(const QString &zadanie, const QString &naglowek) {
    QTableWidget *t = okno_->tabelaZadan();
    const QTableWidgetItem *i = t->item(okno_->wiersz(zadanie), Kolumna(t, naglowek));
    return i ? i->text() : QString();
  }
  QString Historia(int wiersz, const QString &naglowek) {
    QTableWidget *t = okno_->tabelaHistorii();
    const QTableWidgetItem *i = t->item(wiersz, Kolumna(t, naglowek));
    return i ? i->text() : QString();
  }
  void Klik(const char *przycisk) {
    auto *p = okno_->findChild<QPushButton *>(przycisk);
    ASSERT_NE(p, nullptr) << przycisk;
    QTest::mouseClick(p, Qt::LeftButton);
  }
  bool Czekanie(const std::function<bool()> &warunek, int ms = Dlugo) {
    return QTest::qWaitFor(warunek, ms);
  }
  bool Koniec(const QString &zadanie) {
    return Czekanie([&] {
      const Przebieg *p = okno_->nadzorca()->przebieg(zadanie);
      return p && Koncowy(p->stan());
    });
  }

  QTemporaryDir dir_;
  QString kasa_, mux_;
  PlikZadan plik_;
  std::unique_ptr<OknoNadzoru> okno_;
};

// Two jobs on the one simulated line and one behind the multiplexer, all at once: each
// shows its register, live counters while it works, its result, and goes to the history.
TEST_F(Okno, JobsRunAtOnceWithLiveCounters) {
  plik_.zadania = {Zad("A", "WE.TXT", "WY.TXT"), Zad("B", "WE2.TXT", "WY2.TXT"),
                   Zad("M", "WE.TXT", "WY.TXT", true)};
  Otwarcie();
  EXPECT_EQ(Komorka("A", "Kasa"), "7");
  int naraz = 0;
  QStringList zywe;  // jobs whose row showed exchanges while working
  bool bPoA = true;  // B (same directory, same ECRTBUF.TXT) starts only once A has identified
  // M (a directory of its own) starts with A, before A could have identified anything.
  bool mZA = false;
  QObject::connect(okno_->nadzorca(), &Nadzorca::poczatekPrzebiegu, okno_.get(), [&](Przebieg *p) {
    const Przebieg *a = okno_->nadzorca()->przebieg("A");
    if (p->zadanie().nazwa == "M") mZA = a && !a->poIdentyfikacji();
  });
  QObject::connect(
      okno_->nadzorca(), &Nadzorca::zmianaZadania, okno_.get(), [&](const QString &zadanie) {
        int pracuja = 0;
        for (const char *n : {"A", "B", "M"})
          if (const Przebieg *p = okno_->nadzorca()->przebieg(n); p && p->stan() == Stan::Pracuje)
            ++pracuja;
        naraz = std::max(naraz, pracuja);
    const Przebieg *a = okno_->nadzorca()->przebieg("A");
    const Przebieg *b = okno_->nadzorca()->przebieg("B");
    if (zadanie == "B" && b && b->stan() == Stan::Uruchamiany && !(a && a->poIdentyfikacji())) bPoA = false;
        if (Komorka(zadanie, "Stan") == "pracuje" && Komorka(zadanie, "Wymiany").toInt() > 0 &&
            !zywe.contains(zadanie))
          zywe << zadanie;
      });
  Klik("uruchomWszystkie");
  ASSERT_TRUE(Czekanie([&] { return okno_->nadzorca()->aktywne() == 0; }));
  EXPECT_GE(naraz, 2);
  EXPECT_TRUE(bPoA);
  EXPECT_TRUE(mZA);
  zywe.sort();
  EXPECT_EQ(zywe, QStringList({"A", "B", "M"}));
  for (const char *n : {"A", "B", "M"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Komorka(n, "Stan"), "zakończony");
    EXPECT_EQ(Komorka(n, "Wynik"), "0: program zakonczony bezblednie");
    EXPECT_EQ(Komorka(n, "Wiersze"), "18");  // the 18 articles of WE.TXT
  }
  EXPECT_TRUE(Czytanie(mux_ + "/WY.TXT").contains("MUX2"));

  // The history file: one line per run, with the result, counters and report.
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 3);
  for (const WpisHistorii &w : wpisy) {
    EXPECT_EQ(w.wynik, 0);
    EXPECT_EQ(w.wiersze, 18u);
    EXPECT_GT(w.wymiany, 18u);
    EXPECT_TRUE(Czytanie(w.raport).contains("#0\t; program zakonczony bezblednie"));
  }
  EXPECT_EQ(okno_->tabelaHistorii()->rowCount(), 3);

  // A second run knows its total from the first: the bar is determinate.
  int najwiecej = -1;
  QObject::connect(okno_->nadzorca(), &Nadzorca::zmianaZadania, okno_.get(),
                   [&](const QString &zadanie) {
                     if (zadanie != "A" || Komorka("A", "Stan") != "pracuje") return;
                     auto *pasek = qobject_cast<QProgressBar *>(okno_->tabelaZadan()->cellWidget(
                         okno_->wiersz("A"), Kolumna(okno_->tabelaZadan(), "Postęp")));
                     najwiecej = pasek->maximum();
                   });
  okno_->zaznaczenie({"A"});
  Klik("uruchom");
  ASSERT_TRUE(Koniec("A"));
  EXPECT_EQ(najwiecej, 18);
  EXPECT_EQ(okno_->tabelaHistorii()->rowCount(), 4);
  EXPECT_EQ(Historia(0, "Zadanie"), "A");  // newest first
}

// Suspend, resume and break through the link, as the driver's own report tells them.
TEST_F(Okno, SuspendResumeBreak) {
  plik_.zadania = {Zad("D", "DUZE.TXT", "WY.TXT")};
  Otwarcie();
  okno_->zaznaczenie({"D"});
  Klik("uruchom");
  ASSERT_TRUE(Czekanie(
      [&] { return Komorka("D", "Stan") == "pracuje" && Komorka("D", "Wymiany").toInt() >= 3; }));
  auto *pasek = qobject_cast<QProgressBar *>(
      okno_->tabelaZadan()->cellWidget(0, Kolumna(okno_->tabelaZadan(), "Postęp")));
  EXPECT_EQ(pasek->maximum(), 0);  // busy: no earlier run tells the total

  Klik("wstrzymaj");
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan") == "wstrzymany"; }));
  const int wstrzymany = Komorka("D", "Wymiany").toInt();
  QTest::qWait(1500);
  EXPECT_EQ(Komorka("D", "Wymiany").toInt(), wstrzymany);  // no exchange while suspended

  Klik("wznow");
  ASSERT_TRUE(Czekanie([&] {
    return Komorka("D", "Stan") == "pracuje" && Komorka("D", "Wymiany").toInt() > wstrzymany;
  }));

  Klik("przerwij");
  ASSERT_TRUE(Koniec("D"));
  EXPECT_EQ(Komorka("D", "Stan"), "zatrzymany");
  EXPECT_TRUE(Komorka("D", "Wynik").startsWith("56: ")) << Komorka("D", "Wynik").toStdString();
  const Przebieg *p = okno_->nadzorca()->przebieg("D");
  const QList<QByteArray> raport = Czytanie(p->plikRaportu()).split('\n');
  ASSERT_GE(raport.size(), 2);
  EXPECT_TRUE(raport[1].startsWith("#56\t")) << raport[1].toStdString();

  // The report of the past run opens from the history.
  EXPECT_EQ(Historia(0, "Wynik"), "56");
  okno_->tabelaHistorii()->selectRow(0);
  Klik("raportHistorii");
  ASSERT_NE(okno_->podglad(), nullptr);
  EXPECT_TRUE(okno_->podglad()->toPlainText().contains("#56\t;"));
}

// Another program's command for a run's identity reaches the driver, which hears its
// supervisor alone, through the supervisor: a SUSPEND from another thread's connection
// suspends the run, the window's RESUME and BREAK go on as ever.
TEST_F(Okno, AnotherProgramsCommandReachesItsDriverThroughIt) {
  plik_.zadania = {Zad("D", "DUZE.TXT", "WY.TXT")};
  Otwarcie();
  okno_->zaznaczenie({"D"});
  Klik("uruchom");
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan") == "pracuje"; }));
  const Przebieg *p = okno_->nadzorca()->przebieg("D");
  std::thread([id = p->sterownik(), numer = plik_.komunikat] {
    win::FilterBroadcastQueue(numer);
    win::PostMessageA(win::HWND_BROADCAST, numer, id, 's');
  }).join();
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan") == "wstrzymany" || Koncowy(p->stan()); }));
  EXPECT_EQ(Komorka("D", "Stan").toStdString(), "wstrzymany");
  Klik("wznow");
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan") == "pracuje" || Koncowy(p->stan()); }));
  Klik("przerwij");
  ASSERT_TRUE(Koniec("D"));
  EXPECT_EQ(Komorka("D", "Stan").toStdString(), "zatrzymany");
}

// The supervisor's end of the link tells other programs' commands from its own coming
// back: its own never go round again (a loop that would flood the bus), another's is
// offered once, with its value.
TEST(LaczeSerweraTest, OtherProgramsCommandsAreToldFromItsOwn) {
  LaczeSerwera lacze(50000);
  ASSERT_TRUE(lacze.polaczone());
  QList<QList<uint32_t>> obce;
  int raporty = 0;
  QObject::connect(&lacze, &LaczeSerwera::rozkazObcy, [&](uint32_t id, char kod, uint32_t wartosc) {
    obce.append({id, static_cast<uint32_t>(kod), wartosc});
  });
  QObject::connect(&lacze, &LaczeSerwera::raport, [&](uint32_t, char, uint32_t) { ++raporty; });
  ASSERT_TRUE(lacze.wyslanie(7, 's'));
  ASSERT_TRUE(lacze.przekazanie(7, 'c', 5));
  std::thread([] {
    win::FilterBroadcastQueue(1);
    win::PostMessageA(win::HWND_BROADCAST, 50000, 7, 's');
    win::PostMessageA(win::HWND_BROADCAST, 50000, 8, 'x' | (3 << 8));
  }).join();
  // The thread has ended: what it posted, and ours, are in the queue after the sync.
  lacze.odbiorDoKonca();
  EXPECT_EQ(obce, (QList<QList<uint32_t>>{{7, 's', 0}, {8, 'x', 3}}));
  EXPECT_EQ(raporty, 0);
}

// A register port that does not open: the row fails with the result's text; the
// history's filter keeps failures only; the driver's standard error is kept.
TEST_F(Okno, FailedRunStandsOut) {
  plik_.zadania = {Zad("dobra", "WE.TXT", "WY.TXT"),
                   Zad("zla", "WE2.TXT", "WY2.TXT", false, dir_.filePath("brak-tty"))};
  Otwarcie();
  Klik("uruchomWszystkie");
  ASSERT_TRUE(Czekanie([&] { return okno_->nadzorca()->aktywne() == 0; }));
  EXPECT_EQ(Komorka("zla", "Stan"), "nieudany");
  QByteArray tekst62 =
      Czytanie(kasa_ + "/KOMENT.TXT").split('\n').value(61).split('\t').value(1).trimmed();
  ASSERT_FALSE(tekst62.isEmpty());
  EXPECT_TRUE(
      Komorka("zla", "Wynik")
          .startsWith("62: " + QString::fromStdString(cp1250::ToUtf8(tekst62.toStdString()))))
      << Komorka("zla", "Wynik").toStdString();
  QTableWidget *t = okno_->tabelaZadan();
  EXPECT_NE(t->item(okno_->wiersz("zla"), 0)->background().style(), Qt::NoBrush);
  EXPECT_EQ(t->item(okno_->wiersz("dobra"), 0)->background().style(), Qt::NoBrush);

  EXPECT_EQ(okno_->tabelaHistorii()->rowCount(), 2);
  okno_->findChild<QCheckBox *>("tylkoNieudane")->setChecked(true);
  ASSERT_EQ(okno_->tabelaHistorii()->rowCount(), 1);
  EXPECT_EQ(Historia(0, "Zadanie"), "zla");
  EXPECT_EQ(Historia(0, "Wynik"), "62");

  okno_->zaznaczenie({"zla"});
  Klik("komunikaty");
  ASSERT_NE(okno_->podglad(), nullptr);
  EXPECT_TRUE(okno_->podglad()->toPlainText().contains("brak-tty"))
      << okno_->podglad()->toPlainText().toStdString();
}

// File names that look like options still reach the driver as file names.
TEST_F(Okno, FileNamesBeginningWithADashAreFiles) {
  ASSERT_TRUE(QFile::copy(kasa_ + "/WE.TXT", kasa_ + "/--WE.TXT"));
  plik_.zadania = {Zad("myslnik", "--WE.TXT", "-WY.TXT")};
  Otwarcie();
  okno_->zaznaczenie({"myslnik"});
  Klik("uruchom");
  ASSERT_TRUE(Koniec("myslnik"));
  EXPECT_EQ(Komorka("myslnik", "Stan"), "zakończony") << Komorka("myslnik", "Wynik").toStdString();
  EXPECT_TRUE(QFile::exists(kasa_ + "/-WY.TXT"));
}

// A driver that stops reading the link is shown as not answering, and SIGTERM ends it.
TEST_F(Okno, DeafDriverIsStoppedBySigterm) {
  Zadanie z = Zad("gluchy", "WE.TXT", "WY.TXT");
  z.program = Zbudowany("gluchy_sterownik");
  plik_.zadania = {z};
  Otwarcie();
  okno_->zaznaczenie({"gluchy"});
  Klik("uruchom");
  ASSERT_TRUE(Czekanie([&] { return Komorka("gluchy", "Stan") == "dostępny"; }));
  Klik("wstrzymaj");
  ASSERT_TRUE(Czekanie([&] { return Komorka("gluchy", "Stan") == "dostępny (nie odpowiada)"; }));
  Klik("zakoncz");
  ASSERT_TRUE(Koniec("gluchy"));
  EXPECT_EQ(Komorka("gluchy", "Stan"), "zatrzymany");
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 1);
  EXPECT_EQ(wpisy[0].stan, "zatrzymany");
  EXPECT_TRUE(Czytanie(wpisy[0].bledy).contains("now deaf"));
}

// A driver whose reports come faster than the window takes them in, and which ends in
// the middle of that backlog: its last report still counts, in the row and the history.
TEST_F(Okno, TheLastReportsOfADriverThatEndedCount) {
  Zadanie z = Zad("gadatliwy", "WE.TXT", "WY.TXT");
  z.program = Zbudowany("gadatliwy_sterownik");
  plik_.zadania = {z};
  Otwarcie();
  okno_->zaznaczenie({"gadatliwy"});
  Klik("uruchom");
  ASSERT_TRUE(Czekanie([&] { return okno_->nadzorca()->przebieg("gadatliwy")->pid() > 0; }));
  // The window takes nothing in until the driver has ended (a zombie not yet reaped):
  // all its reports wait at once.
  const std::string stat = "/proc/" + std::to_string(okno_->nadzorca()->przebieg("gadatliwy")->pid()) + "/stat";
  bool skonczyl = false;
  for (int i = 0; i < Dlugo / 5 && !skonczyl; ++i) {
    const QList<QByteArray> pola = Czytanie(QString::fromStdString(stat)).split(')');
    skonczyl = pola.size() >= 2 && pola.last().trimmed().startsWith('Z');
    if (!skonczyl) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(skonczyl);
  ASSERT_TRUE(Koniec("gadatliwy"));
  EXPECT_EQ(Komorka("gadatliwy", "Stan").toStdString(), "zakończony");
  EXPECT_EQ(Komorka("gadatliwy", "Wiersze").toStdString(), "30000");
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 1);
  EXPECT_EQ(wpisy[0].wiersze, 30000u);
}

// Closing the window with a driver at work asks, then ends the driver and records it.
TEST_F(Okno, ClosingEndsDriversAtWork) {
  plik_.zadania = {Zad("D", "DUZE.TXT", "WY.TXT")};
  Otwarcie();
  okno_->zaznaczenie({"D"});
  Klik("uruchom");
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan") == "pracuje"; }));
  const qint64 pid = okno_->nadzorca()->przebieg("D")->pid();
  ASSERT_GT(pid, 0);
  bool zapytano = false;
  QTimer::singleShot(300, [&] {
    auto *pytanie = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!pytanie) return;
    zapytano = true;
    pytanie->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(okno_->close());
  EXPECT_TRUE(zapytano);
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // reaped, not left running
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 1);
  EXPECT_EQ(wpisy[0].stan, "zatrzymany");
}

// A flood of the link's message (and others) on the bus while a job runs: the window
// stays whole and the run ends as it should.
TEST_F(Okno, MessageFloodOnTheBus) {
  plik_.zadania = {Zad("A", "WE.TXT", "WY.TXT")};
  Otwarcie();
  std::atomic<bool> dosc{false};
  std::thread zalew([&] {
    uint32_t x = 12345;
    for (int i = 0; i < 40000 && !dosc; ++i) {
      x = x * 1103515245u + 12345u;
      const win::UINT numer = i % 3 == 0 ? 50001u : 50000u;
      win::PostMessageA(win::HWND_BROADCAST, numer, x >> 3,
                        static_cast<win::LPARAM>(static_cast<int32_t>(x)));
    }
  });
  okno_->zaznaczenie({"A"});
  Klik("uruchom");
  const bool skonczony = Koniec("A");
  dosc = true;
  zalew.join();
  ASSERT_TRUE(skonczony);
  EXPECT_EQ(Komorka("A", "Stan"), "zakończony");
  QTest::qWait(200);
  EXPECT_TRUE(okno_->isVisible());
}

// The schedule starts a job when its time comes, and not twice while it runs.
TEST_F(Okno, ScheduleStartsAJob) {
  Zadanie z = Zad("co minute", "DUZE.TXT", "WY.TXT");
  z.harmonogram.coMinut = 1;
  plik_.zadania = {z, Zad("reczne", "WE.TXT", "WY2.TXT")};
  Otwarcie();
  EXPECT_EQ(Komorka("co minute", "Harmonogram"), "co 1 min");
  const QDateTime teraz = QDateTime::currentDateTime();
  okno_->nadzorca()->sprawdzenieHarmonogramu(teraz.addSecs(30));
  EXPECT_EQ(okno_->nadzorca()->przebieg("co minute"), nullptr);
  okno_->nadzorca()->sprawdzenieHarmonogramu(teraz.addSecs(61));
  Przebieg *p = okno_->nadzorca()->przebieg("co minute");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(Czekanie([&] { return Komorka("co minute", "Stan") == "pracuje"; }));
  okno_->nadzorca()->sprawdzenieHarmonogramu(teraz.addSecs(200));
  EXPECT_EQ(okno_->nadzorca()->przebieg("co minute"), p);  // the same run goes on
  EXPECT_EQ(okno_->nadzorca()->przebieg("reczne"), nullptr);
  okno_->zaznaczenie({"co minute"});
  Klik("przerwij");
  ASSERT_TRUE(Koniec("co minute"));
}

// A job's settings file that sends the driver to the multiplexer's files, its lines
// ended by `nl`.
QByteArray UstawieniaMultipleksera(const QString &mux, const QString &kasa, const QByteArray &nl) {
  QByteArray ser = "$13:10" + nl + "$" + QFile::encodeName(mux) + "/KONFIG.TXT" + nl + "$" +
                   QFile::encodeName(kasa) + "/RAPORT.TXT" + nl;
  for (const char *n : {"/KOMENT.TXT", "/MODKONF.TXT", "/ECRTBUF.TXT"})
    ser += "$" + QFile::encodeName(mux) + n + nl;
  for (const char *v : {"0", "0", "0", "1", "0", "0", "0"}) ser += QByteArray("$") + v + nl;
  return ser;
}

// A job's own settings file gives the configuration's path (here the multiplexer's line,
// where the job's directory has the direct line); the run keeps its own report.
TEST_F(Okno, JobSettingsFileIsFollowed) {
  Zadanie z = Zad("ustawienia", "WE.TXT", "WY.TXT", true);
  z.katalog = kasa_;
  z.ustawienia = "SER.TXT";
  Zapis(kasa_ + "/SER.TXT", UstawieniaMultipleksera(mux_, kasa_, "\r\n"));
  plik_.zadania = {z};
  Otwarcie();
  okno_->zaznaczenie({"ustawienia"});
  Klik("uruchom");
  ASSERT_TRUE(Koniec("ustawienia"));
  EXPECT_EQ(Komorka("ustawienia", "Wynik"), "0: program zakonczony bezblednie");
  EXPECT_GT(Komorka("ustawienia", "Wymiany").toInt(), 0);  // the link's number is the run's
  EXPECT_TRUE(Czytanie(kasa_ + "/WY.TXT").contains("MUX2"));
  EXPECT_TRUE(QFile::exists(mux_ + "/ECRTBUF.TXT"));
  EXPECT_FALSE(QFile::exists(kasa_ + "/RAPORT.TXT"));
  EXPECT_TRUE(Czytanie(okno_->nadzorca()->przebieg("ustawienia")->plikRaportu()).contains("#0\t;"));
}

// A job's settings file saved with LF line ends (as most Linux editors save) is taken
// all the same: the driver gets a file of its own with CR LF.
TEST_F(Okno, JobSettingsFileWithLfLineEndsIsFollowed) {
  Zadanie z = Zad("ustawienia", "WE.TXT", "WY.TXT", true);
  z.katalog = kasa_;
  z.ustawienia = "SER.TXT";
  Zapis(kasa_ + "/SER.TXT", UstawieniaMultipleksera(mux_, kasa_, "\n"));
  plik_.zadania = {z};
  Otwarcie();
  okno_->zaznaczenie({"ustawienia"});
  Klik("uruchom");
  ASSERT_TRUE(Koniec("ustawienia"));
  EXPECT_EQ(Komorka("ustawienia", "Wynik"), "0: program zakonczony bezblednie");
  EXPECT_TRUE(Czytanie(kasa_ + "/WY.TXT").contains("MUX2"));
}

// Jobs added, changed and removed in the window are in the job file at once.
TEST_F(Okno, JobsAreEditedAndSaved) {
  Otwarcie();
  const QString plik = dir_.filePath("zadania.json");
  Zadanie z = Zad("nowe", "WE.TXT", "WY.TXT");
  z.harmonogram.godziny = {6 * 60};
  ASSERT_TRUE(okno_->zapisanieZadania(z));
  ASSERT_EQ(okno_->tabelaZadan()->rowCount(), 1);
  EXPECT_EQ(Komorka("nowe", "Harmonogram"), "codziennie 06:00");
  Zadanie zle = Zad("nowe", "WE.TXT", "WY.TXT");
  EXPECT_FALSE(okno_->zapisanieZadania(zle));  // the name is taken
  z.nazwa = "zmienione";
  ASSERT_TRUE(okno_->zapisanieZadania(z, "nowe"));
  QList<BladPliku> bledy;
  PlikZadan odczyt = WczytaniePlikuZadan(plik, bledy);
  ASSERT_TRUE(bledy.isEmpty());
  ASSERT_EQ(odczyt.zadania.size(), 1);
  EXPECT_EQ(odczyt.zadania[0].nazwa, "zmienione");
  EXPECT_EQ(odczyt.zadania[0].srodowisko, z.srodowisko);
  EXPECT_EQ(odczyt.komunikat, 50000u);
  ASSERT_TRUE(okno_->usuniecieZadania("zmienione"));
  odczyt = WczytaniePlikuZadan(plik, bledy);
  EXPECT_TRUE(odczyt.zadania.isEmpty());
  EXPECT_EQ(okno_->tabelaZadan()->rowCount(), 0);

  // The dialog refuses what the file would refuse, and says why.
  OknoZadania okno(Zadanie{}, {}, okno_.get());
  okno.findChild<QLineEdit *>("nazwa")->setText("x");
  okno.findChild<QLineEdit *>("program")->setText("/brak/programu");
  okno.findChild<QLineEdit *>("wejscie")->setText("WE.TXT");
  okno.accept();
  EXPECT_EQ(okno.result(), QDialog::Rejected);
  okno.findChild<QLineEdit *>("program")->setText(Zbudowany("morvidt-plu"));
  okno.findChild<QLineEdit *>("godziny")->setText("6:00, 24:00");
  okno.accept();
  EXPECT_EQ(okno.result(), QDialog::Rejected);
  okno.findChild<QLineEdit *>("godziny")->setText("6:00, 23:59");
  okno.accept();
  EXPECT_EQ(okno.result(), QDialog::Accepted);
  EXPECT_EQ(okno.zadanie().harmonogram.godziny, QList<int>({360, 1439}));
}

// On the job list, as on Windows: Enter edits the selected job, Delete removes it
// (after asking).
TEST_F(Okno, EnterEditsAndDeleteRemovesTheSelectedJob) {
  plik_.zadania = {Zad("A", "WE.TXT", "WY.TXT"), Zad("B", "WE2.TXT", "WY2.TXT")};
  Otwarcie();
  okno_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(okno_.get()));
  okno_->zaznaczenie({"B"});
  okno_->tabelaZadan()->setFocus();
  QString edytowane;
  bool zapytano = false;
  // Answers the dialog or the question as soon as it is there.
  QTimer odpowiedz;
  QObject::connect(&odpowiedz, &QTimer::timeout, [&] {
    QWidget *okno = QApplication::activeModalWidget();
    if (auto *zadanie = qobject_cast<OknoZadania *>(okno)) {
      edytowane = zadanie->findChild<QLineEdit *>("nazwa")->text();
      zadanie->reject();
    } else if (auto *pytanie = qobject_cast<QMessageBox *>(okno)) {
      zapytano = true;
      pytanie->button(QMessageBox::Yes)->click();
    }
  });
  odpowiedz.start(5);
  QTest::keyClick(okno_->tabelaZadan(), Qt::Key_Return);
  EXPECT_EQ(edytowane, "B");
  EXPECT_FALSE(zapytano);
  // The focus back on the list, as the window system gives it back after a dialog.
  okno_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(okno_.get()));
  okno_->tabelaZadan()->setFocus();
  QTest::keyClick(okno_->tabelaZadan(), Qt::Key_Delete);
  EXPECT_TRUE(zapytano);
  ASSERT_EQ(okno_->tabelaZadan()->rowCount(), 1);
  EXPECT_EQ(okno_->wiersz("A"), 0);
}

// The job file edited by hand while the window is open: an edit in the window goes into
// the file as it is on disk, a change alone is shown, and an edit of a job changed on
// both sides is saved only when the person agrees.
TEST_F(Okno, HandEditOfTheJobFileIsNeverLost) {
  const QString plik = dir_.filePath("zadania.json");
  PlikZadan naDysku = plik_;
  naDysku.zadania = {Zad("A", "WE.TXT", "WY.TXT")};
  QString blad;
  ASSERT_TRUE(ZapisaniePlikuZadan(plik, naDysku, blad));
  plik_ = naDysku;
  Otwarcie();
  auto nazwyWPliku = [&] {
    QList<BladPliku> bledy;
    QStringList n;
    for (const Zadanie &z : WczytaniePlikuZadan(plik, bledy).zadania) n << z.nazwa;
    return n;
  };

  // Added by hand; the window saves its own addition before it has looked.
  naDysku.zadania << Zad("reczne", "WE2.TXT", "WY2.TXT");
  Zapis(plik, TrescPlikuZadan(naDysku));
  ASSERT_TRUE(okno_->zapisanieZadania(Zad("z okna", "WE.TXT", "WY3.TXT")));
  EXPECT_EQ(nazwyWPliku(), QStringList({"A", "reczne", "z okna"}));
  EXPECT_EQ(okno_->tabelaZadan()->rowCount(), 3);

  // Added by hand alone: the window shows it by itself.
  naDysku.zadania << Zad("z okna", "WE.TXT", "WY3.TXT") << Zad("druga reczna", "WE.TXT", "WY4.TXT");
  Zapis(plik, TrescPlikuZadan(naDysku));
  ASSERT_TRUE(Czekanie([&] { return okno_->wiersz("druga reczna") >= 0; }));

  // A's input changed by hand, and A changed in the window: asked, and declined.
  naDysku.zadania[0].wejscie = "INNE.TXT";
  Zapis(plik, TrescPlikuZadan(naDysku));
  bool zapytano = false;
  QTimer odpowiedz;
  QObject::connect(&odpowiedz, &QTimer::timeout, [&] {
    if (auto *pytanie = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      zapytano = true;
      pytanie->button(QMessageBox::No)->click();
    }
  });
  odpowiedz.start(20);
  Zadanie a = Zad("A", "WE.TXT", "WY.TXT");
  a.wyjscie = "Z-OKNA.TXT";
  EXPECT_FALSE(okno_->zapisanieZadania(a, "A"));
  odpowiedz.stop();
  EXPECT_TRUE(zapytano);
  QList<BladPliku> bledy;
  const PlikZadan po = WczytaniePlikuZadan(plik, bledy);
  ASSERT_FALSE(po.zadania.isEmpty());
  EXPECT_EQ(po.zadania[0].wejscie, "INNE.TXT");
  EXPECT_EQ(po.zadania[0].wyjscie, "WY.TXT");
  EXPECT_EQ(okno_->nadzorca()->zadania()[0].wejscie, "INNE.TXT");  // read again
  EXPECT_EQ(okno_->tabelaZadan()->rowCount(), 4);
}

// A job that another supervisor (here a headless one, as cron starts it) runs: the window
// does not start it again, shows who runs it, and its run in the history once it ended.
TEST_F(Okno, JobRunElsewhereIsShownNotStarted) {
  plik_.zadania = {Zad("D", "DUZE.TXT", "WY.TXT")};
  QString blad;
  ASSERT_TRUE(ZapisaniePlikuZadan(dir_.filePath("zadania.json"), plik_, blad));
  QProcess inny;
  inny.start(Zbudowany("morvidt-nadzor"),
             {"--headless", "--jobs", dir_.filePath("zadania.json"), "--history", historia()});
  ASSERT_TRUE(inny.waitForStarted());
  ASSERT_TRUE(Czekanie([&] { return Czytanie(kasa_ + "/WY.TXT").contains("$00003"); }));
  Otwarcie();
  const QString kto = QStringLiteral("prowadzi proces %1").arg(inny.processId());
  EXPECT_EQ(Komorka("D", "Stan"), kto);  // shown from the start
  EXPECT_EQ(okno_->nadzorca()->uruchomienie("D"), Uruchomienie::WInnymProcesie);
  EXPECT_EQ(okno_->nadzorca()->przebieg("D"), nullptr);
  EXPECT_EQ(Komorka("D", "Stan"), kto);
  inny.terminate();
  ASSERT_TRUE(inny.waitForFinished(Dlugo));
  ASSERT_TRUE(Czekanie([&] { return Komorka("D", "Stan").isEmpty(); }));
  EXPECT_EQ(okno_->tabelaHistorii()->rowCount(), 1);
  EXPECT_EQ(Historia(0, "Stan"), "zatrzymany");
}

// A history that refuses the run's end: the window says so where the history is shown,
// and says no more once the history takes entries again.
TEST_F(Okno, FailedHistoryAppendShowsInTheWindow) {
  ASSERT_TRUE(QDir().mkpath(historia()));  // a directory where the file should be
  plik_.zadania = {Zad("A", "WE.TXT", "WY.TXT")};
  Otwarcie();
  auto *uwaga = okno_->findChild<QLabel *>("stanHistorii");
  ASSERT_NE(uwaga, nullptr);
  okno_->zaznaczenie({"A"});
  Klik("uruchom");
  ASSERT_TRUE(Koniec("A"));
  EXPECT_FALSE(uwaga->isHidden());  // on the history tab, whichever tab is shown
  EXPECT_TRUE(uwaga->text().contains(QStringLiteral("Nie można dopisać historii"))) << uwaga->text().toStdString();

  ASSERT_TRUE(QDir(historia()).removeRecursively());
  Klik("uruchom");
  ASSERT_TRUE(Czekanie([&] { return OdczytanieHistorii(historia()).size() == 1; }));
  ASSERT_TRUE(Koniec("A"));
  EXPECT_TRUE(uwaga->isHidden()) << uwaga->text().toStdString();
}

// SIGTERM to the headless supervisor ends its running driver and calls off the one
// still waiting; both are told, and the status says not every run ended with 0.
TEST_F(Okno, HeadlessEndsItsDriversOnSigterm) {
  QString tresc = QStringLiteral(R"({"rownoczesnie": 1, "zadania": [
      {"nazwa": "pierwsza", "program": "%PLU%", "wejscie": "DUZE.TXT", "wyjscie": "WY.TXT", "katalog": "%KASA%",
       "srodowisko": {"MORVIDT_COM1": "sim:register:%SRC%/examples/kasa.txt"}},
      {"nazwa": "druga", "program": "%PLU%", "wejscie": "WE.TXT", "wyjscie": "WY2.TXT", "katalog": "%KASA%",
       "srodowisko": {"MORVIDT_COM1": "sim:register:%SRC%/examples/kasa.txt"}}]})");
  tresc.replace("%PLU%", Zbudowany("morvidt-plu")).replace("%KASA%", kasa_).replace("%SRC%", Zrodla());
  Zapis(dir_.filePath("z.json"), tresc.toUtf8());
  QProcess proc;
  proc.start(Zbudowany("morvidt-nadzor"),
             {"--headless", "--jobs", dir_.filePath("z.json"), "--history", historia()});
  ASSERT_TRUE(proc.waitForStarted());
  // The first driver is at work once its output holds a few articles.
  ASSERT_TRUE(Czekanie([&] { return Czytanie(kasa_ + "/WY.TXT").contains("$00003"); }));
  proc.terminate();
  ASSERT_TRUE(proc.waitForFinished(Dlugo));
  EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc.exitCode(), 1);
  const QByteArray wyjscie = proc.readAllStandardOutput();
  EXPECT_TRUE(wyjscie.contains("pierwsza\t")) << wyjscie.toStdString();
  EXPECT_TRUE(wyjscie.contains("\tzatrzymany\t")) << wyjscie.toStdString();
  EXPECT_TRUE(wyjscie.contains("druga\t-1\tzatrzymany\t")) << wyjscie.toStdString();
  EXPECT_EQ(OdczytanieHistorii(historia()).size(), 2);
}

struct Bezokienny {
  QString zadania;  // job file contents, %PLU% and %KASA% replaced; empty: no job file
  QStringList argumenty;
  int status;
  int linii;             // lines on standard output
  const char *stderrMa;  // text expected on standard error
};

// One faulty job, or one unknown name, leaves the others to run; the status tells what
// was left out, and a job file that is not there is named as missing.
TEST_F(Okno, HeadlessExitStatus) {
  const QString dobra = QStringLiteral(
      R"({"nazwa": "dobra", "program": "%PLU%", "wejscie": "WE.TXT", "wyjscie": "WY.TXT",
      "katalog": "%KASA%", "srodowisko": {"MORVIDT_COM1": "sim:register:%SRC%/examples/kasa.txt"}})");
  const QString zla = QStringLiteral(
      R"({"nazwa": "zla", "program": "%PLU%", "wejscie": "WE2.TXT", "wyjscie": "WY2.TXT",
      "katalog": "%KASA%", "srodowisko": {"MORVIDT_COM1": "/brak/tty"}})");
  const QString wadliwe =
      ",\n {\"nazwa\": \"x\", \"program\": \"/brak/programu\", \"wejscie\": \"W\"}";
  const Bezokienny przypadki[] = {
      {"{\"zadania\": [" + dobra + "]}", {}, 0, 1, ""},
      {"{\"zadania\": [" + dobra + "," + zla + "]}", {}, 1, 2, ""},
      {"{\"zadania\": [" + dobra + "," + zla + "]}", {"dobra"}, 0, 1, ""},
      {"{\"zadania\": [" + dobra + "]}", {"inna"}, 66, 0, "nie ma zadania \"inna\""},
      {"{\"zadania\": [" + dobra + "]}", {"inna", "dobra"}, 2, 1, "nie ma zadania \"inna\""},
      {"{\"zadania\": [\n" + dobra + wadliwe + "]}", {}, 2, 1,
       ", wiersz 4: zadanie \"x\": brak programu /brak/programu"},
      {"{\"zadania\": [\n" + zla + wadliwe + "]}", {}, 3, 1, "wiersz 4"},
      {"{\"zadania\": [\n" + wadliwe.mid(2) + "]}", {}, 65, 0, "brak programu"},
      {"{\"zadania\": [" + dobra + ",, ]}", {}, 65, 0, "zły zapis JSON"},
      {"", {}, 66, 0, "brak pliku zadań"},
      {"{\"zadania\": []}", {"--nieznana"}, 64, 0, "unknown option"},
  };
  for (const Bezokienny &p : przypadki) {
    SCOPED_TRACE(p.argumenty.join(' ').toStdString() + " " + p.zadania.left(60).toStdString());
    QString tresc = p.zadania;
    tresc.replace("%PLU%", Zbudowany("morvidt-plu"))
        .replace("%KASA%", kasa_)
        .replace("%SRC%", Zrodla());
    QFile::remove(dir_.filePath("z.json"));
    if (!tresc.isEmpty()) Zapis(dir_.filePath("z.json"), tresc.toUtf8());
    QProcess proc;
    proc.start(Zbudowany("morvidt-nadzor"), QStringList{"--headless", "--jobs", dir_.filePath("z.json"),
                                           "--history", historia()} +
                                   p.argumenty);
    ASSERT_TRUE(proc.waitForFinished(Dlugo));
    EXPECT_EQ(proc.exitCode(), p.status);
    const QList<QByteArray> linie = proc.readAllStandardOutput().split('\n');
    EXPECT_EQ(linie.size() - 1, p.linii);
    for (const QByteArray &l : linie) {
      if (l.isEmpty()) continue;
      // TIME JOB RESULT STATE EXCHANGES LINES SECONDS TEXT REASON RUN-DIRECTORY
      const QStringList pola = QString::fromLocal8Bit(l).split('\t');
      ASSERT_EQ(pola.size(), 10) << l.toStdString();
      EXPECT_TRUE(QDateTime::fromString(pola[0], "yyyy-MM-dd HH:mm:ss").isValid()) << l.toStdString();
      EXPECT_TRUE(QFile::exists(pola[9] + "/RAPORT.TXT")) << l.toStdString();
      if (pola[1] == "dobra") {
        EXPECT_EQ(pola.mid(2, 2), QStringList({"0", "zakończony"})) << l.toStdString();
        EXPECT_EQ(pola[8], "");
      } else {
        EXPECT_EQ(pola.mid(1, 3), QStringList({"zla", "62", "nieudany"})) << l.toStdString();
        // The driver's reason names the port the text only calls "not open".
        EXPECT_TRUE(pola[8].contains("/brak/tty")) << l.toStdString();
      }
    }
    EXPECT_TRUE(proc.readAllStandardError().contains(p.stderrMa));
  }
}

}  // namespace

// The supervisor as a service and under cron: no display, no session bus, the daemon's
// schedule and log, two supervisors on one job, a supervisor killed mid-run, the
// history's faults, and the shipped systemd units.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "tools/supervisor/historia.h"
#include "tests/common/paths.h"
#include "tests/common/required_tool.h"

namespace {

constexpr int Dlugo = 60000;  // ms: a deadline that only says "it did not hang"

QString Zbudowany(const char *cel) { return QString::fromStdString(testcommon::BuiltFile(cel)); }
QString Zrodla(const char *s) { return QString::fromStdString(testcommon::SourcePath(s)); }

QByteArray Czytanie(const QString &plik) {
  QFile f(plik);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Zapis(const QString &plik, const QByteArray &b) {
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(b);
}

bool Zyje(qint64 pid) {
  // A driver whose supervisor died is reaped by whoever adopted it, or is a zombie
  // meanwhile: either way it has ended.
  const QByteArray stat = Czytanie(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.isEmpty()) return false;
  const qsizetype nawias = stat.lastIndexOf(')');
  return nawias < 0 || stat.mid(nawias + 2, 1) != "Z";
}

class Usluga : public ::testing::Test {
 protected:
  void SetUp() override {
    // The supervisors here run as cron starts them, on a bus of their own.
    MORVIDT_REQUIRE_TOOL(!QStandardPaths::findExecutable("dbus-daemon").isEmpty(),
                         "dbus-daemon (package dbus-daemon)");
    ASSERT_TRUE(dir_.isValid());
    kasa_ = dir_.filePath("kasa");
    QDir().mkpath(kasa_);
    for (const char *n : {"KONFIG.TXT", "KOMENT.TXT", "WE.TXT"})
      QFile::copy(Zrodla("examples/drivers/") + n, kasa_ + '/' + n);
    // A thousand article numbers: a run that lasts while the test does what it must.
    Zapis(kasa_ + "/DUZE.TXT", "#7\r\n#\r\n#\r\n$1\t1000\r\n");
    Zapis(kasa_ + "/DUZE2.TXT", "#7\r\n#\r\n#\r\n$1\t1000\r\n");
  }

  // A job on the simulated register; `reszta`: further keys.
  QString Zadanie(const QString &nazwa, const QString &wejscie, const QString &wyjscie,
                  const QString &reszta = {}) {
    return QStringLiteral(R"({"nazwa": "%1", "program": "%2", "wejscie": "%3", "wyjscie": "%4",
      "katalog": "%5", "srodowisko": {"MORVIDT_COM1": "sim:register:%6"}%7})")
        .arg(nazwa, Zbudowany("morvidt-plu"), wejscie, wyjscie, kasa_,
             Zrodla("examples/kasa.txt"), reszta.isEmpty() ? QString() : ", " + reszta);
  }
  QString PlikZadan(const QStringList &zadania) {
    const QString plik = dir_.filePath("z.json");
    Zapis(plik, ("{\"zadania\": [" + zadania.join(",\n") + "]}").toUtf8());
    return plik;
  }
  QString historia() const { return dir_.filePath("stan/historia.jsonl"); }

  // The supervisor as cron or systemd start it: no session bus, no display.
  void Start(QProcess &p, const QStringList &argumenty) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *n : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY",
                          "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(n);
    env.insert("XDG_STATE_HOME", dir_.filePath("xdg-state"));
    env.insert("XDG_CONFIG_HOME", dir_.filePath("xdg-config"));
    p.setProcessEnvironment(env);
    p.start(Zbudowany("morvidt-nadzor"), argumenty);
    ASSERT_TRUE(p.waitForStarted());
  }
  bool Czekanie(const std::function<bool()> &warunek) { return QTest::qWaitFor(warunek, Dlugo); }
  // Reads the service's log into `dziennik` until it holds `tekst`.
  bool CzekanieNaDziennik(QProcess &p, QByteArray &dziennik, const char *tekst) {
    return Czekanie([&] {
      dziennik += p.readAllStandardError();
      return dziennik.contains(tekst);
    });
  }
  // A run of `zadanie` that ended well two minutes ago, in the history: an
  // every-minute job is due again.
  void DawnyPrzebieg(const QString &zadanie) {
    WpisHistorii dawny;
    dawny.zadanie = zadanie;
    dawny.poczatek = QDateTime::currentDateTime().addSecs(-120);
    dawny.koniec = dawny.poczatek.addSecs(1);
    dawny.wynik = 0;
    ASSERT_TRUE(DopisanieHistorii(historia(), dawny));
  }

  // The run directories under the history, oldest first.
  QStringList Przebiegi() {
    QDir baza(dir_.filePath("stan/przebiegi"));
    QStringList k;
    for (const QString &n : baza.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      k << baza.filePath(n);
    return k;
  }

  QTemporaryDir dir_;
  QString kasa_;
};

// Without a display the window says so, points to the ways without one, and ends with
// 69, whether nothing names a display or the one named does not open; the head
// office's window points to its collector.
TEST_F(Usluga, NoDisplay) {
  struct Przypadek {
    const char *zmienna, *wartosc;
    const char *powod;
    bool flota;
  } przypadki[] = {
      {nullptr, nullptr, "no display found", false},
      {"DISPLAY", ":7713", "could not be opened", false},
      {nullptr, nullptr, "no display found", true},
      {"DISPLAY", ":7713", "could not be opened", true},
  };
  for (const Przypadek &c : przypadki) {
    SCOPED_TRACE(std::string(c.powod) + (c.flota ? ", fleet" : ""));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *n : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(n);
    if (c.zmienna) env.insert(c.zmienna, c.wartosc);
    p.setProcessEnvironment(env);
    // The fleet's broker is never reached: the display is looked at first.
    p.start(Zbudowany("morvidt-nadzor"), c.flota ? QStringList{"--fleet", "--broker", "mqtt://127.0.0.1:1"}
                                                  : QStringList{"--jobs", dir_.filePath("z.json")});
    ASSERT_TRUE(p.waitForFinished(Dlugo));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 69);
    const QString bledy = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(bledy.startsWith("BŁĄD: Nie ma ekranu")) << bledy.toStdString();
    if (c.flota) {
      EXPECT_TRUE(bledy.contains("--fleet --headless")) << bledy.toStdString();
    } else {
      EXPECT_TRUE(bledy.contains("--headless")) << bledy.toStdString();
      EXPECT_TRUE(bledy.contains("systemctl --user enable --now morvidt-nadzor")) << bledy.toStdString();
    }
    EXPECT_TRUE(bledy.contains(c.powod)) << bledy.toStdString();
    EXPECT_FALSE(bledy.contains("einstall")) << bledy.toStdString();
  }
}

// Under cron there is no session bus: the supervisor brings its own, so the driver's
// reports are counted, and the bus goes with the supervisor.
TEST_F(Usluga, HeadlessWithoutABusCountsTheReports) {
  QProcess p;
  Start(p, {"--headless", "--jobs", PlikZadan({Zadanie("A", "WE.TXT", "WY.TXT")}), "--history",
            historia()});
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  const QByteArray bledy = p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << bledy.toStdString();
  EXPECT_FALSE(bledy.contains("D-Bus")) << bledy.toStdString();
  const QList<QByteArray> pola = p.readAllStandardOutput().trimmed().split('\t');
  ASSERT_EQ(pola.size(), 10);
  EXPECT_EQ(pola[1], "A");
  EXPECT_GT(pola[4].toInt(), 18);  // exchanges: more than one an article
  EXPECT_EQ(pola[5], "18");        // output lines, the 18 articles of WE.TXT
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 1);
  EXPECT_EQ(wpisy[0].wiersze, 18u);
}

// Under a systemd timer, standard output is the journal's stream: each line carries its
// priority there, a failed run an error's.
TEST_F(Usluga, HeadlessLinesToTheJournalCarryTheirPriority) {
  const QString plik = PlikZadan({Zadanie("A", "WE.TXT", "WY.TXT"),
                                  QStringLiteral(R"({"nazwa": "zla", "program": "%1", "wejscie": "DUZE.TXT",
      "wyjscie": "WY2.TXT", "katalog": "%2", "srodowisko": {"MORVIDT_COM1": "/brak/tty"}})")
                                      .arg(Zbudowany("morvidt-plu"), kasa_)});
  const QString wyjscie = dir_.filePath("journal-stream");
  Zapis(wyjscie, {});
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(wyjscie).constData(), &st), 0);
  QProcess p;
  p.setStandardOutputFile(wyjscie, QIODevice::Append);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
  p.setProcessEnvironment(env);
  p.start(Zbudowany("morvidt-nadzor"), {"--headless", "--jobs", plik, "--history", historia()});
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  EXPECT_EQ(p.exitCode(), 1);
  const QByteArray linie = Czytanie(wyjscie);
  EXPECT_TRUE(QRegularExpression("(^|\n)<6>[^\t]+\tA\t0\t").match(QString::fromUtf8(linie)).hasMatch())
      << linie.toStdString();
  EXPECT_TRUE(QRegularExpression("(^|\n)<3>[^\t]+\tzla\t62\t").match(QString::fromUtf8(linie)).hasMatch())
      << linie.toStdString();
}

// The service starts a job whose every-N-minutes time has come (counted from its last run
// in the history), logs the start and the end for journald, and ends on SIGTERM.
TEST_F(Usluga, DaemonStartsAScheduledJob) {
  const QString plik = PlikZadan({Zadanie("co minute", "WE.TXT", "WY.TXT", "\"co_minut\": 1"),
                                  Zadanie("bez harmonogramu", "WE.TXT", "WY2.TXT")});
  ASSERT_NO_FATAL_FAILURE(DawnyPrzebieg("co minute"));
  QProcess p;
  Start(p, {"--daemon", "--jobs", plik, "--history", historia()});
  QByteArray dziennik;
  ASSERT_TRUE(CzekanieNaDziennik(p, dziennik, "\"co minute\": zakończony")) << dziennik.toStdString();
  const QList<QByteArray> linie = dziennik.split('\n');
  QByteArray start, koniec;
  for (const QByteArray &l : linie) {
    EXPECT_TRUE(l.isEmpty() || QRegularExpression("^<[3-6]>").match(QString::fromUtf8(l)).hasMatch())
        << l.toStdString();
    if (l.contains("\"co minute\": start")) start = l;
    if (l.contains("\"co minute\": zakończony")) koniec = l;
  }
  const QStringList katalogi = Przebiegi();
  ASSERT_EQ(katalogi.size(), 1);
  EXPECT_EQ(start, "<6>zadanie \"co minute\": start, przebieg " + katalogi[0].toUtf8());
  const QRegularExpressionMatch m =
      QRegularExpression("^<6>zadanie \"co minute\": zakończony, wynik 0: program zakonczony "
                         "bezblednie; wymiany (\\d+), wiersze 18, [0-9.]+ s; przebieg (.*)$")
          .match(QString::fromUtf8(koniec));
  ASSERT_TRUE(m.hasMatch()) << koniec.toStdString();
  EXPECT_GT(m.captured(1).toInt(), 18);
  EXPECT_EQ(m.captured(2), katalogi[0]);
  EXPECT_FALSE(dziennik.contains("bez harmonogramu\": start"));

  // A job added to the file (in the window, by hand) is taken in without a restart.
  Zapis(plik, ("{\"zadania\": [" + Zadanie("nowe", "WE.TXT", "WY5.TXT") + "]}").toUtf8());
  ASSERT_TRUE(CzekanieNaDziennik(p, dziennik, "<6>plik zadań wczytany ponownie: zadań 1")) << dziennik.toStdString();

  p.terminate();
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(OdczytanieHistorii(historia()).size(), 2);
}

// A service enabled before the first job was added: it waits for the job file, takes it
// in as it appears, and starts a job that is due then at once.
TEST_F(Usluga, DaemonWaitsForItsJobFile) {
  const QString plik = dir_.filePath("nowy-katalog/nadzor.json");
  ASSERT_NO_FATAL_FAILURE(DawnyPrzebieg("co minute"));
  QProcess p;
  Start(p, {"--daemon", "--jobs", plik, "--history", historia()});
  QByteArray dziennik;
  ASSERT_TRUE(CzekanieNaDziennik(p, dziennik, "<6>nadzór: plik zadań")) << dziennik.toStdString();
  EXPECT_TRUE(dziennik.startsWith("<5>brak pliku zadań " + plik.toUtf8())) << dziennik.toStdString();
  EXPECT_EQ(p.state(), QProcess::Running);
  ASSERT_TRUE(QFileInfo(plik).absoluteDir().exists());
  // As the window makes it: whole, by a rename.
  Zapis(plik + ".nowy", ("{\"zadania\": [" + Zadanie("co minute", "WE.TXT", "WY.TXT", "\"co_minut\": 1") + "]}").toUtf8());
  ASSERT_TRUE(QFile::rename(plik + ".nowy", plik));
  ASSERT_TRUE(CzekanieNaDziennik(p, dziennik, "\"co minute\": zakończony")) << dziennik.toStdString();
  EXPECT_TRUE(dziennik.contains("<6>plik zadań wczytany ponownie: zadań 1")) << dziennik.toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  EXPECT_EQ(p.exitCode(), 0);
}

// Two supervisors on one job file: the second leaves the running job alone, names the
// process that runs it and says so in its status; the job runs once.
TEST_F(Usluga, SecondSupervisorLeavesARunningJobAlone) {
  const QString plik = PlikZadan({Zadanie("D", "DUZE.TXT", "WY.TXT"), Zadanie("A", "WE.TXT", "WY2.TXT")});
  QProcess pierwszy;
  Start(pierwszy, {"--headless", "--jobs", plik, "--history", historia(), "D"});
  ASSERT_TRUE(Czekanie([&] { return Czytanie(kasa_ + "/WY.TXT").contains("$00003"); }));
  QProcess drugi;
  Start(drugi, {"--headless", "--jobs", plik, "--history", historia()});
  ASSERT_TRUE(drugi.waitForFinished(Dlugo));
  EXPECT_EQ(drugi.exitCode(), 4);
  const QString bledy = QString::fromLocal8Bit(drugi.readAllStandardError());
  EXPECT_TRUE(bledy.contains(QStringLiteral("zadanie \"D\" prowadzi już proces %1").arg(pierwszy.processId())))
      << bledy.toStdString();
  const QByteArray wyjscie = drugi.readAllStandardOutput();
  EXPECT_TRUE(wyjscie.contains("\tA\t0\t")) << wyjscie.toStdString();  // the free job ran
  EXPECT_FALSE(wyjscie.contains("\tD\t")) << wyjscie.toStdString();

  pierwszy.terminate();
  ASSERT_TRUE(pierwszy.waitForFinished(Dlugo));
  int runyD = 0;
  for (const WpisHistorii &w : OdczytanieHistorii(historia())) runyD += w.zadanie == "D" ? 1 : 0;
  EXPECT_EQ(runyD, 1);
  EXPECT_EQ(Przebiegi().size(), 2);
}

// A supervisor killed outright: its drivers are told to end and do so orderly (56), and
// the next supervisor records their runs from their directories.
TEST_F(Usluga, KilledSupervisorsRunsAreRecordedNextTime) {
  const QString plik = PlikZadan({Zadanie("D", "DUZE.TXT", "WY.TXT"),
                                  Zadanie("E", "DUZE2.TXT", "WY2.TXT"),
                                  Zadanie("A", "WE.TXT", "WY3.TXT")});
  QProcess zabity;
  Start(zabity, {"--headless", "--jobs", plik, "--history", historia(), "D", "E"});
  // Both at work, and their counters noted in their directories.
  auto stany = [&] {
    QList<QJsonObject> s;
    for (const QString &k : Przebiegi()) s << QJsonDocument::fromJson(Czytanie(k + "/stan.json")).object();
    return s;
  };
  ASSERT_TRUE(Czekanie([&] {
    const QList<QJsonObject> s = stany();
    return s.size() == 2 && s[0].value("wiersze").toInt() > 0 && s[1].value("wiersze").toInt() > 0;
  }));
  QList<qint64> sterowniki;
  for (const QJsonObject &stan : stany()) {
    sterowniki << static_cast<qint64>(stan.value("sterownik").toDouble());
    EXPECT_GT(sterowniki.last(), 0);
  }
  ::kill(static_cast<pid_t>(zabity.processId()), SIGKILL);
  ASSERT_TRUE(zabity.waitForFinished(Dlugo));
  ASSERT_TRUE(Czekanie([&] { return !Zyje(sterowniki[0]) && !Zyje(sterowniki[1]); }));
  for (const QString &k : Przebiegi())
    EXPECT_TRUE(Czytanie(k + "/RAPORT.TXT").contains("\n#56\t")) << k.toStdString();
  EXPECT_TRUE(OdczytanieHistorii(historia()).isEmpty());

  QProcess nastepny;
  Start(nastepny, {"--headless", "--jobs", plik, "--history", historia(), "A"});
  ASSERT_TRUE(nastepny.waitForFinished(Dlugo));
  EXPECT_EQ(nastepny.exitCode(), 0);
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(historia());
  ASSERT_EQ(wpisy.size(), 3);
  QStringList osierocone;
  for (const WpisHistorii &w : wpisy) {
    if (!w.bezNadzorcy) continue;
    osierocone << w.zadanie;
    EXPECT_EQ(w.wynik, 56);
    EXPECT_EQ(w.stan, "zatrzymany");
    EXPECT_GT(w.sekundy, 0);
    EXPECT_GT(w.wiersze, 0u);
    EXPECT_GT(w.wymiany, w.wiersze);
  }
  osierocone.sort();
  EXPECT_EQ(osierocone, QStringList({"D", "E"}));

  // Recorded once: a further start finds nothing more to record.
  QProcess jeszcze;
  Start(jeszcze, {"--headless", "--jobs", plik, "--history", historia(), "A"});
  ASSERT_TRUE(jeszcze.waitForFinished(Dlugo));
  EXPECT_EQ(OdczytanieHistorii(historia()).size(), 4);
}

// A history that cannot take the run's end: the run is told on standard output as ever,
// and the status says that it is not in the history; a FIFO does not hang the supervisor.
TEST_F(Usluga, FailingHistoryAppendShowsInTheStatus) {
  QDir().mkpath(dir_.filePath("stan/katalog.jsonl"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir_.filePath("stan/fifo.jsonl")).constData(), 0600), 0);
  const QString plik = PlikZadan({Zadanie("A", "WE.TXT", "WY.TXT")});
  for (const char *h : {"stan/katalog.jsonl", "stan/fifo.jsonl"}) {
    SCOPED_TRACE(h);
    QProcess p;
    Start(p, {"--headless", "--jobs", plik, "--history", dir_.filePath(h)});
    ASSERT_TRUE(p.waitForFinished(Dlugo));
    EXPECT_EQ(p.exitCode(), 8);
    EXPECT_TRUE(p.readAllStandardOutput().contains("\tA\t0\t"));
    EXPECT_TRUE(p.readAllStandardError().contains("nie można dopisać historii"));
  }
  // Once the history takes it, the next start records the run whole (with its counters),
  // not as one its supervisor left.
  ASSERT_TRUE(QDir(dir_.filePath("stan/katalog.jsonl")).removeRecursively());
  QProcess p;
  Start(p, {"--headless", "--jobs", plik, "--history", dir_.filePath("stan/katalog.jsonl")});
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  EXPECT_EQ(p.exitCode(), 0);
  const QList<WpisHistorii> wpisy = OdczytanieHistorii(dir_.filePath("stan/katalog.jsonl"));
  ASSERT_EQ(wpisy.size(), 3);  // the two refused runs and this one
  for (const WpisHistorii &w : wpisy) {
    EXPECT_FALSE(w.bezNadzorcy);
    EXPECT_EQ(w.wiersze, 18u);
  }
}

// The units pass systemd's own check (which warns, with status 0, of unknown keys: any
// word from it is a fault), pointed at the built program.
TEST_F(Usluga, UnitFilesPassSystemdAnalyzeVerify) {
  const QString analiza = QStandardPaths::findExecutable("systemd-analyze");
  MORVIDT_REQUIRE_TOOL(!analiza.isEmpty(), "systemd-analyze (package systemd)");
  const QString program = Zbudowany("morvidt-nadzor");
  const QString zrodlo = QFileInfo(program).path() + "/systemd";
  QDir().mkpath(dir_.filePath("units"));
  QDir().mkpath(dir_.filePath("run"));
  QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QStringList pliki;
  for (const char *u : {"morvidt-nadzor.service", "morvidt-nadzor-raz.service", "morvidt-nadzor-raz.timer"}) {
    QByteArray tresc = Czytanie(zrodlo + '/' + u);
    ASSERT_FALSE(tresc.isEmpty()) << u;
    const QRegularExpression exec("ExecStart=(\\S+)/morvidt-nadzor ");
    tresc = QString::fromUtf8(tresc).replace(exec, "ExecStart=" + program + " ").toUtf8();
    Zapis(dir_.filePath("units/") + u, tresc);
    pliki << dir_.filePath("units/") + u;
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setWorkingDirectory(dir_.filePath("units"));
  // The manual page is checked with the package, not here where it is not installed.
  p.start(analiza, QStringList{"--user", "verify", "--man=no"} + pliki);
  ASSERT_TRUE(p.waitForFinished(Dlugo));
  const QByteArray slowa = p.readAll();
  EXPECT_EQ(p.exitCode(), 0) << slowa.toStdString();
  EXPECT_TRUE(slowa.trimmed().isEmpty()) << slowa.toStdString();
  EXPECT_TRUE(Czytanie(pliki[0]).contains("--daemon"));
}

}  // namespace

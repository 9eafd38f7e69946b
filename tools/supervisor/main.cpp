// morvidt-nadzor: the supervising server of register drivers, a window (or a headless
// run) that starts the drivers of its jobs, shows their progress over the server link,
// suspends, resumes and breaks them, and keeps the history of their runs.
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/qt/display.h"
#include "platform/qt/windowsconventions.h"
#include "tools/supervisor/bezokna.h"
#include "tools/supervisor/ekran.h"
#include "tools/supervisor/historia.h"
#include "tools/supervisor/lancuch.h"
#include "tools/supervisor/magistrala.h"
#include "tools/supervisor/okno.h"
#include "tools/supervisor/okno_floty.h"
#include "tools/supervisor/zadania.h"
#include "tools/supervisor/zbieracz.h"

namespace {

// Goes to standard output for --help and to standard error after an unknown option. Defaults,
// limits and exit statuses stand here as plain text, so a change to a constant has to be repeated
// by hand: the 30 s is CzasOproznianiaMs, the 78 is StatusBladLancucha.
const char *const Pomoc =
    "Usage: morvidt-nadzor [--jobs FILE] [--history FILE] [JOB...]\n"
    "       morvidt-nadzor --headless [--jobs FILE] [--history FILE] [JOB...]\n"
    "       morvidt-nadzor --daemon [--jobs FILE] [--history FILE] [JOB...]\n"
    "       morvidt-nadzor --fleet [--headless] --broker URL [--history FILE]\n"
    "\n"
    "Supervises register drivers built on the driver framework (morvidt-plu and\n"
    "others): starts the drivers of its jobs, shows what each is doing over the server\n"
    "link (exchanges, output lines, state), suspends, resumes and breaks them, stops\n"
    "them with SIGTERM, and keeps the history of every run. The window is in Polish;\n"
    "the jobs named start as it opens, and jobs with a schedule start at their times\n"
    "while it is open.\n"
    "\n"
    "  --jobs FILE     the job file (JSON), default $XDG_CONFIG_HOME/morvidt/nadzor.json\n"
    "                  (~/.config/morvidt/nadzor.json); made when a job is first added\n"
    "  --history FILE  the history of runs, one JSON object a line, default\n"
    "                  $XDG_STATE_HOME/morvidt/nadzor-historia.jsonl\n"
    "                  (~/.local/state/morvidt/...); each run's settings, report and\n"
    "                  standard error are kept in przebiegi/ beside it\n"
    "  --headless      no window: run the named jobs (all when none) once each, at most\n"
    "                  as many at once as the job file allows, print one line per run's\n"
    "                  end and exit; the schedules of the jobs are not used\n"
    "  --daemon        no window: run the jobs' schedules (and the named jobs at once)\n"
    "                  until SIGTERM, logging each run's start and end to standard\n"
    "                  error for journald; the job file is read again when it changes\n"
    "                  and on SIGHUP, and waited for when it is not there yet. The\n"
    "                  user service morvidt-nadzor runs this\n"
    "\n"
    "The chain (every face above takes these):\n"
    "  --broker URL    mqtt://HOST:PORT or mqtts://HOST:PORT (TLS, the broker's\n"
    "                  certificate and host name checked): publish this shop's\n"
    "                  presence, jobs' state and run ends there, and take the head\n"
    "                  office's commands for its jobs; run ends the broker has not\n"
    "                  taken wait in the history and go at the next connection\n"
    "  --shop NAME     the shop's name on the broker (letters, digits, - _ .)\n"
    "  --broker-login FILE\n"
    "                  the broker's user on the first line, its password on the\n"
    "                  second; refused unless only its owner may read it (chmod 600)\n"
    "  --broker-ca FILE\n"
    "                  the CA that signed the broker's certificate (mqtts); default\n"
    "                  the system's CAs\n"
    "  --fleet         the head office: a window with every shop's jobs live and their\n"
    "                  run ends (those of --history, the collector's, too); with\n"
    "                  --headless the collector, which appends every shop's run ends\n"
    "                  to --history, each once, and keeps their output files in\n"
    "                  sklepy/SHOP/JOB/ beside it, until SIGTERM\n"
    "A headless run waits at its end up to 30 s for the broker to take its run ends.\n"
    "\n"
    "The job file is a JSON object: \"komunikat\" (the link's message number, default\n"
    "49152), \"rownoczesnie\" (runs at once, default 4), \"interwaly\" ([COUNTER, LINES,\n"
    "OUTLINES] report intervals, default [1, 1, 1]), the chain's \"sklep\", \"broker\",\n"
    "\"broker_logowanie\" and \"broker_ca\" (as --shop, --broker, --broker-login and\n"
    "--broker-ca, which win; the files' paths absolute) and \"zadania\", a list of jobs:\n"
    "  \"nazwa\"       the job's name (required, unique)\n"
    "  \"program\"     the driver program (required)\n"
    "  \"wejscie\"     its input file (required); \"wyjscie\" its output file\n"
    "  \"ustawienia\"  a settings file of the job's own (line end, paths, trace)\n"
    "  \"katalog\"     working directory with KONFIG.TXT, KOMENT.TXT, ECRTBUF.TXT\n"
    "                (default: the input file's directory)\n"
    "  \"srodowisko\"  {\"NAME\": \"value\"} added to the driver's environment\n"
    "  \"codziennie\"  [\"HH:MM\", ...] daily start times; \"co_minut\" every N minutes\n"
    "Each run gets a settings file of its own (link, identity, intervals, its own\n"
    "report) and copies of KONFIG.TXT, KOMENT.TXT and MODKONF.TXT.\n"
    "\n"
    "A job runs under one supervisor at a time (window, service, cron): each holds a\n"
    "lock on it in blokady/ beside the history until its driver has ended, and another\n"
    "leaves the job alone and names the process that runs it. Drivers get SIGTERM when\n"
    "their supervisor dies; the next supervisor to start records their runs.\n"
    "\n"
    "Each line of --headless, fields separated by TAB:\n"
    "  TIME JOB RESULT STATE EXCHANGES OUTPUT-LINES SECONDS TEXT REASON RUN-DIRECTORY\n"
    "TIME is the local time of the run's end, RESULT the driver's result code (-1 when\n"
    "it ended by a signal), REASON the driver's last line on standard error when the run\n"
    "failed. When standard output is the journal's stream ($JOURNAL_STREAM, under a\n"
    "systemd unit), each line starts with its priority: <6>, <4> stopped, <3> failed.\n"
    "\n"
    "Exit status of --headless (1, 2, 4 and 8 add up):\n"
    "  0   every run ended with result 0\n"
    "  1   some run ended otherwise (failed, broken, stopped)\n"
    "  2   jobs were left out: faults in the job file (each told on standard error\n"
    "      with its line), or names the file does not hold; the others ran\n"
    "  4   jobs were left alone because another supervisor runs them (told with its\n"
    "      process)\n"
    "  8   a run's end could not be written to the history\n"
    "  64  wrong command line\n"
    "  65  no job of the job file could be read\n"
    "  66  no job file, no such job, or no jobs at all\n"
    "  69  the window has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
    "  78  the chain's settings cannot be used (address, shop, login file, CA)\n"
    "SIGINT or SIGTERM ends the running drivers with SIGTERM and then the supervisor.\n"
    "Without a session bus the supervisor starts a dbus-daemon of its own for itself\n"
    "and its drivers, and ends it at its end.\n";

// --fleet: the head office's window, with the collector's history when one is named.
int OknoCentrali(int argc, char **argv, const QString &plikHistorii) {
  // One callback serves both the check below and the guard, so a missing display is told the same
  // way whichever of them finds it.
  const vcl::NoDisplayReport zgloszenie = [](const char *powod) {
    ZgloszenieBrakuEkranu(powod, true);
  };
  // Has to come before QApplication, whose constructor aborts the process when it can load no
  // platform plugin; leaving here gives the caller a message and a status of our own instead.
  if (!vcl::DisplayNamed(argc, argv)) {
    zgloszenie(vcl::kNoDisplayNamed);
    return StatusBrakEkranu;
  }
  // Held in an optional so that its life can end before the function does: it covers the
  // QApplication constructor alone, and reset() takes it away as soon as that has returned.
  std::optional<vcl::PlatformGuard> straz(std::in_place, zgloszenie, StatusBrakEkranu);
  QApplication app(argc, argv);
  straz.reset();
  QApplication::setApplicationName("morvidt-nadzor");
  QApplication::setDesktopFileName("morvidt-nadzor");
  const UstawieniaLancucha l = UstawieniaLancuchaProcesu();
  // No job file is read in this mode, so a broker named in one does not count; the address has to
  // be in the process settings already.
  if (l.broker.isEmpty()) {
    std::fprintf(stderr, "morvidt-nadzor: --fleet needs --broker URL\n");
    return StatusUzycie;
  }
  Flota flota;
  if (!plikHistorii.isEmpty()) {
    const QList<WpisHistorii> wpisy = OdczytanieHistorii(plikHistorii);
    // The list comes newest first (Nadzorca takes the first entry it meets for a job as its last
    // run), so walking it from the end adds the run ends oldest first: with three entries, 2, 1,
    // 0. The signed index matters: an empty history starts at -1 and the loop is skipped.
    for (qsizetype i = wpisy.size() - 1; i >= 0; --i) {
      KoniecPrzebiegu k;
      k.id = wpisy[i].dodatki.value("id").toString();
      k.sklep = wpisy[i].dodatki.value("sklep").toString();
      k.wpis = wpisy[i];
      // An entry with no "sklep" field reads as an empty string and is left out, as there is no
      // shop to show it under.
      if (!k.sklep.isEmpty()) flota.dodanieKonca(k);
    }
  }
  QString blad;
  // The history is already loaded at this point, so what the broker sends is added to the past run
  // ends. A failure leaves before any window is shown, with the reason on standard error.
  if (!flota.start(l, blad)) {
    std::fprintf(stderr, "morvidt-nadzor: %s\n", blad.toLocal8Bit().constData());
    return StatusBladLancucha;
  }
  QObject::connect(&flota, &Flota::odrzucono, [](const QString &temat, const QString &powod) {
    std::fprintf(stderr, "morvidt-nadzor: %s: odrzucone: %s\n", temat.toLocal8Bit().constData(),
                 powod.toLocal8Bit().constData());
  });
  QObject::connect(flota.polaczenie(), &PolaczenieMqtt::ostrzezenie, [](const QString &t) {
    std::fprintf(stderr, "morvidt-nadzor: broker: %s\n", t.toLocal8Bit().constData());
  });
  // Declared after flota, so it is destroyed first; the window keeps no pointer to a fleet that is
  // gone.
  OknoFloty okno(&flota);
  okno.show();
  return QApplication::exec();
}

}  // namespace

// Reads the whole command line first, then picks one face: fleet, headless, daemon or window. Each
// branch makes its own application object, because Qt allows one per process and its kind depends
// on the choice: QCoreApplication needs no display, QApplication does. Nothing before that choice
// may therefore rely on an application object or an event loop.
int main(int argc, char **argv) {
  // A C program starts in the "C" locale; this takes the user's from the environment, before the
  // arguments are converted from the local encoding.
  std::setlocale(LC_ALL, "");
  QString plikZadan, plikHistorii;
  bool bezOkna = false, usluga = false, centrala = false;
  // A reference to the settings of the whole process, not a copy: what the options write here is
  // what DolaczenieSklepu and OknoCentrali read later, without its being passed to them.
  UstawieniaLancucha &lancuch = UstawieniaLancuchaProcesu();
  QStringList nazwy;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    // Arguments are handled strictly from left to right, so the first one that ends the program
    // decides: "--help --bad" prints the help and returns 0, while "--bad --help" returns
    // StatusUzycie.
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(Pomoc, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("morvidt-nadzor %s\n", MORVIDT_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--headless") == 0) {
      bezOkna = true;
    } else if (std::strcmp(a, "--daemon") == 0) {
      usluga = true;
    } else if (std::strcmp(a, "--fleet") == 0) {
      centrala = true;
    } else if (std::strcmp(a, "--broker") == 0 && i + 1 < argc) {
      // The ++i steps over the value, so that the loop does not take it for a job name. With no
      // value after it the option fails the i + 1 < argc test and falls through to the unknown
      // option branch. Given twice, the later value stays.
      lancuch.broker = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(a, "--shop") == 0 && i + 1 < argc) {
      lancuch.sklep = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(a, "--broker-login") == 0 && i + 1 < argc) {
      lancuch.logowanie = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(a, "--broker-ca") == 0 && i + 1 < argc) {
      lancuch.ca = QString::fromLocal8Bit(argv[++i]);
    } else if ((std::strcmp(a, "--jobs") == 0 || std::strcmp(a, "--history") == 0) &&
               i + 1 < argc) {
      (std::strcmp(a, "--jobs") == 0 ? plikZadan : plikHistorii) =
          QString::fromLocal8Bit(argv[++i]);
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "morvidt-nadzor: unknown option %s\n%s", a, Pomoc);
      return StatusUzycie;
    } else {
      // Whatever is no option is a job name, kept in the order given; a lone "-" counts as a name
      // too, since the branch above asks for a second character.
      nazwy << QString::fromLocal8Bit(a);
    }
  }
  if (plikZadan.isEmpty()) plikZadan = DomyslnyPlikZadan();
  // Has to be noted before the default is filled in on the next line, after which a path the user
  // named can no longer be told from the default one.
  const bool historiaPodana = !plikHistorii.isEmpty();
  if (plikHistorii.isEmpty()) plikHistorii = DomyslnyPlikHistorii();

  // Tested after the loop, so the order of the two options does not matter. The choice between
  // PracaUslugi and PracaBezOkna further down relies on at most one of them being set.
  if (bezOkna && usluga) {
    std::fprintf(stderr, "morvidt-nadzor: --headless and --daemon exclude each other\n");
    return StatusUzycie;
  }
  if (centrala) {
    if (usluga || !nazwy.isEmpty()) {
      std::fprintf(stderr, "morvidt-nadzor: --fleet takes no jobs and no --daemon\n");
      return StatusUzycie;
    }
    // The collector needs somewhere to append, so it gets the default path when none was named.
    if (bezOkna) {
      QCoreApplication app(argc, argv);
      return PracaZbieracza(plikHistorii);
    }
    // The window gets a path only when the user named one; an empty string makes OknoCentrali
    // start with no past run ends, instead of reading this machine's own default history.
    return OknoCentrali(argc, argv, historiaPodana ? plikHistorii : QString());
  }
  if (bezOkna || usluga) {
    QCoreApplication app(argc, argv);
    return usluga ? PracaUslugi(plikZadan, plikHistorii, nazwy)
                  : PracaBezOkna(plikZadan, plikHistorii, nazwy);
  }
  const vcl::NoDisplayReport zgloszenie = [](const char *powod) { ZgloszenieBrakuEkranu(powod); };
  if (!vcl::DisplayNamed(argc, argv)) {
    zgloszenie(vcl::kNoDisplayNamed);
    return StatusBrakEkranu;
  }
  std::optional<vcl::PlatformGuard> straz(std::in_place, zgloszenie, StatusBrakEkranu);
  QApplication app(argc, argv);
  straz.reset();
  vcl::InstallWindowsConventions(app);
  // Comes before the window, because a LaczeSerwera opens its queue as it is made and the drivers
  // inherit the bus address from this process. Declared before okno, it is also destroyed after
  // it, so a daemon of our own outlasts the window. The result is not looked at: without a bus the
  // drivers still run, only their reports are missing.
  WlasnaMagistrala magistrala;
  magistrala.zapewnienie();
  QApplication::setApplicationName("morvidt-nadzor");
  QApplication::setDesktopFileName("morvidt-nadzor");
  // Faults in the job file do not stop the start here; they go to the window together with what
  // could be read.
  QList<BladPliku> bledy;
  const PlikZadan plik = WczytaniePlikuZadan(plikZadan, bledy);
  OknoNadzoru okno(plikZadan, plik, bledy, plikHistorii);
  okno.show();
  bool lancuchOk = true;
  // Declared after okno, so it goes first: the shop is built on the supervisor reached through
  // that window. The log's level is dropped, as standard error gets the text alone.
  const auto sklep = DolaczenieSklepu(*okno.nadzorca(), plik, [](int, const QString &t) {
    std::fprintf(stderr, "morvidt-nadzor: %s\n", t.toLocal8Bit().constData());
  }, lancuchOk);
  // The flag is tested, not the pointer: null with the flag still true only means that no broker
  // was named, and the window works on without the chain.
  if (!lancuchOk) return StatusBladLancucha;
  // The shop is joined before the first job starts, so it is there for these runs from their
  // beginning. Only a name the job file lacks is told here; a job named twice whose first run is
  // still going gives WToku the second time and passes without a word.
  for (const QString &n : nazwy)
    if (okno.nadzorca()->uruchomienie(n) == Uruchomienie::Nieznane)
      std::fprintf(stderr, "morvidt-nadzor: nie ma zadania \"%s\"\n", n.toLocal8Bit().constData());
  const int wynik = QApplication::exec();
  // The event loop has ended, but app, okno and the supervisor still live, which the nested loop
  // inside this call needs. The wait is 5 s against the headless run's 30 s, so a closed window
  // does not linger; run ends not taken by then go at the next start. Without a shop the pointer
  // is null and the call returns at once.
  OdlaczenieSklepu(sklep.get(), 5000);
  return wynik;
}

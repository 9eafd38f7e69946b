// morvidt-nadzor: the supervising server of register drivers, a window (or a headless
// run) that starts the drivers of its jobs, shows their progress over the server link,
// suspends, resumes and breaks them, and keeps the history of their runs.
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/qt/windowsconventions.h"
#include "tools/supervisor/bezokna.h"
#include "tools/supervisor/historia.h"
#include "tools/supervisor/okno.h"
#include "tools/supervisor/zadania.h"

namespace {

const char *const Pomoc =
    "Usage: morvidt-nadzor [--jobs FILE] [--history FILE] [JOB...]\n"
    "       morvidt-nadzor --headless [--jobs FILE] [--history FILE] [JOB...]\n"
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
    "\n"
    "The job file is a JSON object: \"komunikat\" (the link's message number, default\n"
    "49152), \"rownoczesnie\" (runs at once, default 4), \"interwaly\" ([COUNTER, LINES,\n"
    "OUTLINES] report intervals, default [1, 1, 1]) and \"zadania\", a list of jobs:\n"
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
    "Each line of --headless, fields separated by TAB:\n"
    "  JOB RESULT STATE EXCHANGES OUTPUT-LINES SECONDS TEXT\n"
    "RESULT is the driver's result code (-1 when it ended by a signal).\n"
    "\n"
    "Exit status of --headless:\n"
    "  0   every run ended with result 0\n"
    "  1   some run ended otherwise (failed, broken, stopped)\n"
    "  64  wrong command line\n"
    "  65  the job file has faults (each told on standard error with its line)\n"
    "  66  no such job, or no jobs at all\n"
    "SIGINT or SIGTERM ends the running drivers with SIGTERM and then the supervisor.\n";

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  QString plikZadan, plikHistorii;
  bool bezOkna = false;
  QStringList nazwy;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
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
    } else if ((std::strcmp(a, "--jobs") == 0 || std::strcmp(a, "--history") == 0) &&
               i + 1 < argc) {
      (std::strcmp(a, "--jobs") == 0 ? plikZadan : plikHistorii) =
          QString::fromLocal8Bit(argv[++i]);
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "morvidt-nadzor: unknown option %s\n%s", a, Pomoc);
      return StatusUzycie;
    } else {
      nazwy << QString::fromLocal8Bit(a);
    }
  }
  if (plikZadan.isEmpty()) plikZadan = DomyslnyPlikZadan();
  if (plikHistorii.isEmpty()) plikHistorii = DomyslnyPlikHistorii();

  if (bezOkna) {
    QCoreApplication app(argc, argv);
    return PracaBezOkna(plikZadan, plikHistorii, nazwy);
  }
  QApplication app(argc, argv);
  vcl::InstallWindowsConventions(app);
  QApplication::setApplicationName("morvidt-nadzor");
  QApplication::setDesktopFileName("morvidt-nadzor");
  QList<BladPliku> bledy;
  const PlikZadan plik = WczytaniePlikuZadan(plikZadan, bledy);
  OknoNadzoru okno(plikZadan, plik, bledy, plikHistorii);
  okno.show();
  for (const QString &n : nazwy)
    if (!okno.nadzorca()->uruchomienie(n))
      std::fprintf(stderr, "morvidt-nadzor: nie ma zadania \"%s\"\n", n.toLocal8Bit().constData());
  return QApplication::exec();
}

// A simulated chain against one mosquitto on this machine: a process of its own
// publishes, as 500 shops of 10 jobs each, every job's state once a second (retained,
// QoS 0, as shops do), spread over the second, over a few connections; this process
// follows them with the fleet's model (and its window, offscreen, in the second run).
// Reported: the state's latency from its publishing (its "czas") to its being in the
// model and shown, p50 and p99; states taken per second; this process's CPU and
// memory per shop. The first two seconds (the retained states at subscribing) are not
// counted.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/mosquitto.h"
#include "tests/common/tempdir.h"
#include "tools/supervisor/flota.h"
#include "tools/supervisor/okno_floty.h"
#include "tools/supervisor/siec/klient.h"
#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"

namespace {

constexpr int Sklepy = 500, Zadania = 10, Polaczenia = 10;

int Sekundy() {
  const char *s = std::getenv("MORVIDT_BENCH_SECONDS");
  return s != nullptr && std::atoi(s) > 2 ? std::atoi(s) : 20;
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::atol(l.c_str() + 6);
  return 0;
}

double CpuSekundy() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The chain: runs in the child until `sekundy` have passed; the states it published
// in the counted seconds (from the third on) go to `wynik`.
int Siec(const std::string &url, int sekundy, int wynik) {
  std::vector<std::unique_ptr<siec::KlientMqtt>> k;
  for (int i = 0; i < Polaczenia; ++i) {
    auto c = std::make_unique<siec::KlientMqtt>();
    siec::UstawieniaKlienta u;
    std::string blad;
    if (!siec::OdczytanieAdresu(url, u.adres, blad)) return 2;
    u.idKlienta = "bench-sklepy-" + std::to_string(i);
    if (!c->start(u, {}, blad)) return 3;
    k.push_back(std::move(c));
  }
  for (auto &c : k)
    while (!c->polaczony()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> tematy;
  for (int s = 0; s < Sklepy; ++s)
    for (int z = 0; z < Zadania; ++z)
      tematy.push_back(TematStanu(QStringLiteral("sklep-%1").arg(s, 3, 10, QChar('0')), QStringLiteral("Kasa %1").arg(z)).toStdString());
  const auto start = std::chrono::steady_clock::now();
  constexpr int Kroki = 100;  // a second in slices of 10 ms
  quint32 licznik = 0;
  long liczone = 0;
  for (int krok = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(sekundy); ++krok) {
    const size_t od = tematy.size() * static_cast<size_t>(krok % Kroki) / Kroki;
    const size_t do_ = tematy.size() * static_cast<size_t>(krok % Kroki + 1) / Kroki;
    for (size_t i = od; i < do_; ++i) {
      StanZadania st;
      st.zadanie = QStringLiteral("Kasa %1").arg(i % Zadania);
      st.stan = QStringLiteral("pracuje");
      st.kasa = QString::number(i % Zadania + 1);
      st.wymiany = ++licznik;
      st.wiersze = licznik / 2;
      st.oczekiwane = 100000;
      st.czas = QDateTime::currentDateTime();
      if (k[i % Polaczenia]->publikacja(tematy[i], TrescStanu(st).toStdString(), 0, true) > 0 &&
          std::chrono::steady_clock::now() - start >= std::chrono::seconds(2))
        ++liczone;
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (krok + 1)));
  }
  [[maybe_unused]] const ssize_t n = ::write(wynik, &liczone, sizeof liczone);
  return 0;
}

void BM_FleetFollowsTheChain(benchmark::State &state) {
  const bool zOknem = state.range(0) != 0;
  const int sekundy = Sekundy();
  testcommon::TempDir dir("morvidt-bench-lancuch");
  testcommon::Broker broker;
  if (!broker.Start(dir.Path(), "max_queued_messages 0\nmax_inflight_messages 0")) {
    state.SkipWithError("mosquitto did not start (scripts/deps.sh installs it)");
    return;
  }
  static int argc = 1;
  static char nazwa[] = "lancuch_bench", *argv[] = {nazwa, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);

  for (auto _ : state) {
    Flota flota;
    UstawieniaLancucha l;
    l.broker = QString::fromStdString(broker.Url());
    QString blad;
    if (!flota.start(l, blad)) {
      state.SkipWithError(blad.toStdString().c_str());
      return;
    }
    std::unique_ptr<OknoFloty> okno;
    if (zOknem) {
      okno = std::make_unique<OknoFloty>(&flota);
      okno->show();
    }
    std::vector<double> opoznienia;
    opoznienia.reserve(static_cast<size_t>(Sklepy * Zadania * sekundy));
    bool licz = false;
    QObject::connect(&flota, &Flota::zmianaZadania, [&](int i) {
      if (!licz) return;
      const QDateTime teraz = QDateTime::currentDateTime();
      opoznienia.push_back(static_cast<double>(flota.zadania().at(i).stan.czas.msecsTo(teraz)));
    });
    const long rssPrzed = RssKb();
    int potok[2];
    if (::pipe(potok) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t siec = fork();
    if (siec == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(Siec(broker.Url(), sekundy + 2, potok[1]));
    }
    ::close(potok[1]);
    double cpuPrzed = 0;
    QTimer::singleShot(2000, [&] {
      licz = true;
      cpuPrzed = CpuSekundy();
    });
    QTimer::singleShot((sekundy + 2) * 1000, [&] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const double cpu = CpuSekundy() - cpuPrzed;
    int status = 0;
    waitpid(siec, &status, 0);
    long wyslane = 0;
    if (::read(potok[0], &wyslane, sizeof wyslane) != sizeof wyslane) wyslane = 0;
    ::close(potok[0]);
    if (opoznienia.empty()) {
      state.SkipWithError("no state came");
      return;
    }
    std::sort(opoznienia.begin(), opoznienia.end());
    auto centyl = [&](double p) { return opoznienia[static_cast<size_t>(p * static_cast<double>(opoznienia.size() - 1))]; };
    state.counters["p50_ms"] = centyl(0.5);
    state.counters["p99_ms"] = centyl(0.99);
    state.counters["max_ms"] = opoznienia.back();
    state.counters["states_per_s"] = static_cast<double>(opoznienia.size()) / sekundy;
    state.counters["sent_per_s"] = static_cast<double>(wyslane) / sekundy;
    state.counters["cpu_pct"] = 100.0 * cpu / sekundy;
    state.counters["cpu_us_per_shop_s"] = 1e6 * cpu / sekundy / Sklepy;
    state.counters["rss_kb_per_shop"] = static_cast<double>(RssKb() - rssPrzed) / Sklepy;
    state.counters["jobs_shown"] = static_cast<double>(flota.zadania().size());
    state.SetIterationTime(sekundy);
  }
}
BENCHMARK(BM_FleetFollowsTheChain)->Arg(0)->Arg(1)->ArgName("window")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

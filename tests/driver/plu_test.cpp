// morvidt-plu run as a program against the simulated register of tests/driver/plu:
// its output, report, buffer file and archive compared whole with expected files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <thread>
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/plikiliniowe.h"
#include "tests/common/paths.h"
#include "tests/common/portmapfiles.h"
#include "tests/common/required_tool.h"
#include "tests/common/smallfs.h"
#include "tests/common/spawn.h"
#include "tests/driver/rejestr.h"

using namespace drivertest;
namespace fs = std::filesystem;

namespace {

const std::string kZrodla = testcommon::SourceDir();
const std::string kPliki = kZrodla + "/tests/driver/plu/";

struct Result {
  int status = -1;  // exit status; -1 when it died of a signal
  std::string out, err;
};

// Starts morvidt-plu in the current directory with the test's environment, `env`
// applied, its standard output and error into stdout.log and stderr.log; -1 when it
// did not start.
pid_t StartPlu(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
  testcommon::SpawnOptions spawn;
  spawn.argv = {testcommon::BuiltFile("morvidt-plu")};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.env = env;
  spawn.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  spawn.err = open("stderr.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  spawn.out = open("stdout.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid =
      spawn.in >= 0 && spawn.out >= 0 && spawn.err >= 0 ? testcommon::Spawn(spawn) : -1;
  for (int fd : {spawn.in, spawn.out, spawn.err})
    if (fd >= 0) close(fd);
  return pid;
}

// Waits for the program's end: its exit status (-1 when it died of a signal), the signal
// that ended it, its standard error. A program still running after a minute has hung:
// it is killed (a failure, its signal SIGKILL).
Result WaitPlu(pid_t pid, int *signal = nullptr) {
  Result result;
  if (pid < 0) return result;
  const int status = testcommon::WaitOrKill(pid, std::chrono::minutes(1));
  result.status = testcommon::ExitCode(status);
  if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = ReadFile("stdout.log");
  result.err = ReadFile("stderr.log");
  fs::remove("stdout.log");
  fs::remove("stderr.log");
  return result;
}

Result RunPlu(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
  return WaitPlu(StartPlu(args, env));
}

// Today's date and time, as header text 0 and the archive banners carry them, made
// comparable.
std::string Masked(const std::string &text) {
  static const std::regex kData(R"(\d{4}\.\d{2}\.\d{2}(\t| )\d{2}:\d{2})");
  return std::regex_replace(text, kData, "{DATA}$1{CZAS}");
}

class Plu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work_.Path().empty());
    fs::copy_file(kPliki + "KONFIG.TXT", "KONFIG.TXT");
    fs::copy_file(kPliki + "WE.TXT", "WE.TXT");
    fs::copy_file(kZrodla + "/examples/drivers/KOMENT.TXT", "KOMENT.TXT");
  }
  Result Run(const std::vector<std::string> &args, const std::string &kasa = kPliki + "kasa.txt") {
    return RunPlu(args, {{"MORVIDT_COM1", "sim:register:" + kasa}});
  }

  // A register file of the test's own: the test register with `extra` statements.
  std::string Kasa(const std::string &extra) {
    WriteFile("kasa.txt", ReadFile(kPliki + "kasa.txt") + extra);
    return (fs::current_path() / "kasa.txt").string();
  }

  static std::string Expected(const std::string &name) { return ReadFile(kPliki + name); }

  testcommon::WorkDir work_{"morvidt-plu"};
  fs::path dir_ = work_.Path();
};

TEST_F(Plu, DumpsTheWholeTable) {
  Result r = Run({"WE.TXT", "WY.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Masked(ReadFile("WY.TXT")), Expected("WY.expected"));
  EXPECT_EQ(Masked(ReadFile("RAPORT.TXT")), Expected("RAPORT.expected"));
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), Expected("ECRTBUF.expected"));
}

// The second run finds the register in the buffer file; ranges of the input are dumped
// in their order; both runs go to the archive.
TEST_F(Plu, RangesBufferFileAndArchive) {
  fs::create_directory("$$$");
  ASSERT_EQ(Run({"WE.TXT", "WY.TXT"}).status, 0);
  WriteFile("WE.TXT", "#7\r\n#\r\n#\r\n$8\t9\r\n$2\t5\r\n");
  Result r = Run({"WE.TXT;WY.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Masked(ReadFile("WY.TXT")), Expected("WY2.expected"));
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), Expected("ECRTBUF.expected"));
  EXPECT_EQ(Masked(ReadFile("$$$/WE.IN")), Expected("WE.IN.expected"));
  EXPECT_EQ(Masked(ReadFile("$$$/WE.OUT")), Expected("WE.OUT.expected"));
  EXPECT_EQ(Masked(ReadFile("$$$/WE.RAP")), Expected("WE.RAP.expected"));
  EXPECT_TRUE(fs::exists("$$$/WE.KON"));
  EXPECT_FALSE(fs::exists("$$$/WE.SER"));
}

// A driver started with no variable (a desktop's launcher, a job without one) finds
// the register through the user's port map; a bad administrator's line is named.
TEST_F(Plu, FindsTheRegisterThroughTheUsersPortMap) {
  testcommon::PortMapFiles files;
  files.User("COM1 = sim:register:" + kPliki + "kasa.txt\n");
  files.System("COM1 = /dev/ttyS0\nCOM1 = /dev/ttyS1\n");
  Result r = RunPlu({"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Masked(ReadFile("WY.TXT")), Expected("WY.expected"));
  files.User("");
  Result bad = RunPlu({"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", ""}});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("port 1, " + files.SystemPath() + " line 2: bad port map file: COM1 is named already on line 1"),
            std::string::npos)
      << bad.err;
}

// The same dump with the register on channel 3 of the simulated multiplexer.
TEST_F(Plu, ThroughTheMultiplexer) {
  WriteFile("KONFIG.TXT", "$7\tCOM1:9600:MUX2:3\t0\tZUM04511873\tP:00000000:0:0:3\r\n");
  WriteFile("mux.txt", "password 00000000\nchannel 3 " + kPliki + "kasa.txt\n");
  Result r = RunPlu({"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", "sim:mux:" + (dir_ / "mux.txt").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string oczekiwane = Expected("WY.expected");
  oczekiwane = std::regex_replace(oczekiwane, std::regex("MUX0:1"), "MUX2:3");
  oczekiwane = std::regex_replace(oczekiwane, std::regex("urzadzenia\\)\r\n"),
                                  "urzadzenia)\tP:00000000:0:0:3\r\n");
  EXPECT_EQ(Masked(ReadFile("WY.TXT")), oczekiwane);
}

struct FailureCase {
  const char *name;
  const char *input;      // data lines after the three header lines
  const char *register_;  // statements added to the test register
  int status;
  const char *result;     // the report's result line
};

class PluFailure : public Plu, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PluFailure, EndsWithTheReportAndItsCode) {
  const FailureCase &c = GetParam();
  WriteFile("WE.TXT", std::string("#7\r\n#\r\n#\r\n") + c.input);
  fs::create_directory("$$$");
  Result r = Run({"WE.TXT", "WY.TXT"}, Kasa(c.register_));
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::string raport = ReadFile("RAPORT.TXT");
  const size_t od = raport.find("\r\n#") + 3;
  EXPECT_EQ(raport.substr(od, raport.find("\r\n", od) - od), c.result);
  EXPECT_NE(r.err.find("morvidt-plu: "), std::string::npos);
  // One report, however the run ended: one copy in each archive file.
  const std::string rap = ReadFile("$$$/WE.RAP");
  EXPECT_EQ(rap.find(";***"), 0u);
  EXPECT_EQ(rap.find(";***", 1), std::string::npos) << rap;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PluFailure,
    ::testing::Values(
        FailureCase{"LowestAboveHighest", "$5\t3\r\n", "", 12, "12\t; niepop. dane p.we. (WE.TXT)"},
        FailureCase{"Zero", "$0\t3\r\n", "", 12, "12\t; niepop. dane p.we. (WE.TXT)"},
        FailureCase{"Above65535", "$1\t65536\r\n", "", 12, "12\t; niepop. dane p.we. (WE.TXT)"},
        FailureCase{"NotANumber", "$1\t2\r\n$a\tb\r\n", "", 12, "12\t; niepop. dane p.we. (WE.TXT)"},
        FailureCase{"ThreeFields", "$1\t2\t3\r\n", "", 12, "12\t; niepop. dane p.we. (WE.TXT)"},
        FailureCase{"HeaderAmongData", "$1\t2\r\n#3\r\n", "", 11, "11\t; niepop. format p.we. (WE.TXT)"},
        FailureCase{"OtherNumber", "", "number 08\n", 22, "22\t; kasa o innym numerze"},
        FailureCase{"ByteOutOfRange", "$8\t8\r\n", "article 8 \"X\" group=8\n", 23,
                    "23\t; niepoprawna odpowied\x9F"}),
    [](const auto &p) { return std::string(p.param.name); });

// A register error of single records becomes their lines, and the run goes on.
TEST_F(Plu, RegisterErrorsBecomeLines) {
  WriteFile("WE.TXT", "#7\r\n#\r\n#\r\n$2\t3\r\n");
  Result r = Run({"WE.TXT", "WY.TXT"}, Kasa("command 0xAC answer=0x06 data=2 reply=109\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string wy = ReadFile("WY.TXT");
  EXPECT_EQ(wy.substr(wy.find("$")), "$00002\t209\r\n$00003\t209\r\n");
}

TEST_F(Plu, PortThatCannotBeOpened) {
  // The report gives the code; standard error also the port and why it did not open.
  const std::string brak = (dir_ / "missing.txt").string();
  const struct {
    std::string wartosc, powod;
  } przypadki[] = {
      {"sim:register:" + brak, brak},
      {(dir_ / "ttyNONE").string(), "no such device"},
  };
  for (const auto &p : przypadki) {
    SCOPED_TRACE(p.wartosc);
    Result r = RunPlu({"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", p.wartosc}});
    EXPECT_EQ(r.status, 62);
    EXPECT_NE(ReadFile("RAPORT.TXT").find("#62\t; port kasy nie otwarty"), std::string::npos);
    const std::string linia = "morvidt-plu: port 1, MORVIDT_COM1=" + p.wartosc + ": ";
    const size_t gdzie = r.err.find(linia);
    ASSERT_NE(gdzie, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(p.powod, gdzie + linia.size()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// Every file under the current directory with its contents (directories as "/"), the
// test's own logs left out.
std::map<std::string, std::string> Listing() {
  std::map<std::string, std::string> listing;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(".")) {
    const std::string name = e.path().lexically_relative(".").string();
    if (name == "stdout.log" || name == "stderr.log") continue;
    listing[name] = e.is_directory() ? "/" : ReadFile(e.path().string());
  }
  return listing;
}

// Help, version and every command line the driver cannot take answer at once: no file
// is read, written or archived (an earlier report stays as it was).
TEST_F(Plu, CommandLineTouchesNoFile) {
  fs::create_directory("$$$");
  WriteFile("RAPORT.TXT", "#an earlier run\r\n");
  const std::string usage = "Usage: morvidt-plu INPUT OUTPUT [SETTINGS]\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // standard error, whole
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"WE.TXT", "WY.TXT", "-h"}, 0, usage, ""},
      {{"--version"}, 0, "morvidt-plu " MORVIDT_VERSION " (driver framework WIN 8.53)\n", ""},
      {{}, 64, "", usage + "       morvidt-plu \"INPUT;OUTPUT[;SETTINGS]\"\nTry 'morvidt-plu --help' for more.\n"},
      {{"--"}, 64, "", usage + "       morvidt-plu \"INPUT;OUTPUT[;SETTINGS]\"\nTry 'morvidt-plu --help' for more.\n"},
      {{"WE.TXT", "WY.TXT", "--trace"}, 64, "", "morvidt-plu: unknown option '--trace'; try 'morvidt-plu --help'\n"},
      {{"--input=WE.TXT", "WY.TXT"}, 64, "",
       "morvidt-plu: unknown option '--input=WE.TXT'; try 'morvidt-plu --help'\n"},
      {{"A", "B", "C", "D"}, 64, "", "morvidt-plu: more than three file names; try 'morvidt-plu --help'\n"},
      {{std::string(256, 'A'), "WY.TXT"}, 64, "",
       "morvidt-plu: a file name longer than 255 characters; try 'morvidt-plu --help'\n"},
  };
  const auto before = Listing();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0].substr(0, 20) + " ...");
    Result r = RunPlu(c.args, {{"MORVIDT_COM1", "sim:register:" + kPliki + "kasa.txt"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Listing(), before);
  }
}

// Names are the framework's to judge: after "--" a name may start with "--", and an
// empty input name is the framework's run without one (result 1, with its report).
// ---- A full disk and files from outside ---------------------------------------------

// One of the driver's files on a file system with no room left (a tmpfs of the test's
// own): the run ends with that file's result and the reason, never with the success
// line; a file appended to stays as it was (a line that fitted only in part is taken
// back), and once there is room again the next run succeeds and appends on a line of its
// own.
TEST_F(Plu, AFileOnAFullDiskFailsTheRunAndNeverBlocksTheNext) {
  const struct {
    const char *name;
    const char *mount;  // the directory that gets the small file system
    std::string file;   // the file there that the run writes
    std::string before; // its content before the run (a page but a few bytes)
    int status;
    std::vector<std::string> words;  // on standard error, after the result line
  } cases[] = {
      {"Report", "pelny", "pelny/RAPORT.TXT", "", 18, {"report file", "No space left on device"}},
      {"BufferFile", "pelny", "pelny/ECRTBUF.TXT", "", 61, {"buffer file", "No space left on device"}},
      {"Archive", "$$$", "$$$/WE.OUT", "", 63, {"archive file $$$/WE.IN", "No space left on device"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("pelny");
    fs::remove_all("$$$");
    fs::remove("ECRTBUF.TXT");
    fs::create_directory("pelny");
    fs::create_directory("$$$");
    testcommon::SmallFs small(c.mount, 64 * 1024);
    if (!small.Why().empty()) GTEST_SKIP() << small.Why();
    std::string settings;
    for (const std::string &line : std::vector<std::string>{
             "13:10", "KONFIG.TXT", c.file.ends_with("RAPORT.TXT") ? c.file : "RAPORT.TXT", "KOMENT.TXT",
             "MODKONF.TXT", c.file.ends_with("ECRTBUF.TXT") ? c.file : "ECRTBUF.TXT", "0", "0", "0", "1", "0", "0", "0"})
      settings += "$" + line + "\r\n";
    WriteFile("SER.TXT", settings);
    // Lines that end 20 bytes before the end of a page: the next line fits in part.
    std::string before;
    while (before.size() < 4096 - 20 - 200) before += ";" + std::string(197, '-') + "\r\n";
    before += ";" + std::string(4096 - 20 - before.size() - 3, '-') + "\r\n";
    if (!c.file.ends_with("RAPORT.TXT")) WriteFile(c.file, before);
    ASSERT_TRUE(small.FillLeaving(0));

    Result r = Run({"WE.TXT", "WY.TXT", "SER.TXT"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("bezblednie"), std::string::npos) << r.err;
    size_t gdzie = r.err.find("morvidt-plu: " + std::to_string(c.status));
    ASSERT_NE(gdzie, std::string::npos) << r.err;
    for (const std::string &w : c.words) {
      gdzie = r.err.find(w, gdzie);
      ASSERT_NE(gdzie, std::string::npos) << "\"" << w << "\" missing from\n" << r.err;
    }
    if (c.file.ends_with("RAPORT.TXT")) {
      EXPECT_FALSE(fs::exists(c.file));
    } else {
      EXPECT_EQ(ReadFile(c.file), before);
      EXPECT_NE(ReadFile("RAPORT.TXT").find("\r\n#" + std::to_string(c.status) + "\t;"), std::string::npos);
    }

    ASSERT_TRUE(small.Free());
    r = Run({"WE.TXT", "WY.TXT", "SER.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = ReadFile(c.file);
    if (c.file.ends_with("RAPORT.TXT")) {
      EXPECT_NE(after.find("\r\n#0\t; program zakonczony bezblednie\r\n"), std::string::npos) << after;
    } else {
      ASSERT_TRUE(after.starts_with(before));
      EXPECT_TRUE(after[before.size()] == '$' || after.substr(before.size(), 4) == ";***") << after.substr(before.size());
    }
  }
}

// A run that ends with 0 has put its output, its report, the device it noted and its
// archive copies on the disk (each synced, and the directory of a file it made), so
// that a power cut after it cannot take back what the report says: strace records the
// calls.
TEST_F(Plu, ASuccessfulRunSyncsWhatItWrote) {
  MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("strace").empty(), "strace");
  fs::create_directory("$$$");
  testcommon::SpawnOptions spawn;
  spawn.argv = {"strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync", "-o", "strace.log",
                testcommon::BuiltFile("morvidt-plu"), "WE.TXT", "WY.TXT"};
  // The leak check of a sanitizer build cannot run under a tracer.
  const char *asan = getenv("ASAN_OPTIONS");
  spawn.env = {{"MORVIDT_COM1", "sim:register:" + kPliki + "kasa.txt"},
               {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}};
  spawn.err = open("stderr.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = testcommon::Spawn(spawn);
  close(spawn.err);
  const int status = testcommon::ExitCode(testcommon::WaitOrKill(pid, std::chrono::minutes(1)));
  const std::string err = ReadFile("stderr.log");
  if (status != 0 && err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << err;
  ASSERT_EQ(status, 0) << err;
  const std::string log = ReadFile("strace.log");
  const std::string here = fs::current_path().string();
  for (const char *file : {"WY.TXT", "RAPORT.TXT", "ECRTBUF.TXT", "$$$/WE.IN", "$$$/WE.RAP"}) {
    // "fsync(6</dir/WY.TXT>) = 0", or fdatasync
    const size_t at = log.find("<" + here + "/" + file + ">) = 0");
    const size_t line = log.rfind('\n', at) + 1;
    EXPECT_TRUE(at != std::string::npos && log.substr(line, at - line).find("sync(") != std::string::npos)
        << file << " never synced:\n" << log;
  }
}

// A crash at any write to the files a run appends to (strace kills the driver just
// before its n-th write there, n = 1, 2, ... until a run gets through): the next run
// ends with 0, and every line of those files is whole, its own copy in the archive the
// last. ECRTBUF.TXT starts with a cut last line, so the crash points include moving it
// aside.
TEST_F(Plu, ACrashAtAnyWriteOfAnAppendedFileNeverBlocksTheNextRun) {
  MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("strace").empty(), "strace");
  const std::string here = fs::current_path().string() + "/";
  const std::string cut = "$ZUM04511873\t07\t22\tWilga\t1000\tI\t03\tW";
  const char *asan = getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"MORVIDT_COM1", "sim:register:" + kPliki + "kasa.txt"},
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}};
  // Lines of a file ended by CR LF, and whether nothing follows the last line end.
  auto whole = [](const std::string &text, std::vector<std::string> &lines) {
    lines.clear();
    size_t from = 0;
    for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
      lines.push_back(text.substr(from, end - from));
    return from == text.size();
  };
  fs::create_directory("$$$");
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    ASSERT_LT(n, 40) << "never got through";
    WriteFile("ECRTBUF.TXT", cut);
    testcommon::SpawnOptions spawn;
    spawn.argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
                  "-e", "inject=write:signal=SIGKILL:when=" + std::to_string(n)};
    for (const char *f : {"ECRTBUF.TXT", "ECRTBUF.TXT.uciete", "$$$/WE.RAP"})
      spawn.argv.insert(spawn.argv.end(), {"-P", here + f});
    spawn.argv.insert(spawn.argv.end(), {testcommon::BuiltFile("morvidt-plu"), "WE.TXT", "WY.TXT"});
    spawn.env = env;
    spawn.err = open("stderr.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = testcommon::Spawn(spawn);
    close(spawn.err);
    const int status = testcommon::WaitOrKill(pid, std::chrono::minutes(1));
    const std::string err = ReadFile("stderr.log");
    if (n == 1 && err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << err;
    const bool through = testcommon::ExitCode(status) == 0;

    Result r = RunPlu({"WE.TXT", "WY.TXT"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    EXPECT_EQ(ReadFile("ECRTBUF.TXT"), Expected("ECRTBUF.expected"));
    ASSERT_TRUE(whole(ReadFile("$$$/WE.RAP"), lines));
    std::vector<std::string> report;
    ASSERT_TRUE(whole(ReadFile("RAPORT.TXT"), report));
    ASSERT_GE(lines.size(), report.size() + 1);
    EXPECT_TRUE(lines[lines.size() - report.size() - 1].starts_with(";*** "));
    EXPECT_TRUE(std::equal(report.begin(), report.end(), lines.end() - static_cast<long>(report.size())));
    // Copies are whole: a banner and the three lines of a report, never a part of them.
    ASSERT_EQ(lines.size() % (report.size() + 1), 0u);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].starts_with(";*** "), i % (report.size() + 1) == 0) << lines[i];
    if (through) break;
  }
}

// Text from KOMENT.TXT goes to the terminal with its control bytes as \xHH: no file can
// send the terminal a control sequence.
TEST_F(Plu, TextsFromFilesReachTheTerminalEscaped) {
  std::string komentarze;
  for (int i = 1; i < 6; ++i) komentarze += std::to_string(i) + "\r\n";
  WriteFile("KOMENT.TXT", komentarze + "6\tbrak pliku \x1b]0;PWNED\x07\r\n");
  Result r = Run({"BRAK.TXT", "WY.TXT"});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("morvidt-plu: 6\t; brak pliku \\x1b]0;PWNED\\x07 (BRAK.TXT)\n"), std::string::npos) << r.err;
}

TEST_F(Plu, NamesAreTheFrameworks) {
  fs::copy_file("WE.TXT", "--WE.TXT");
  Result r = Run({"--", "--WE.TXT", "WY.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile("WY.TXT").find("\t--WE.TXT\tWY.TXT\r\n"), std::string::npos);

  Result none = Run({""});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(Masked(ReadFile("RAPORT.TXT")), "#\r\n#1\t; brak nazwy p.we.\r\n#\r\n");
}

// Two drivers at once, each with a settings file of its own (its own KONFIG.TXT and
// report), tracing into one file: both runs end well, and every line of the trace names
// the run that wrote it, so that each run's lines read as a whole.
TEST_F(Plu, TwoDriversAtOnceWithASettingsFileEach) {
  fs::create_directory("b");
  fs::copy_file("KONFIG.TXT", "b/KONFIG.TXT");
  const std::string b = (dir_ / "b").string() + "/";
  std::string settings;
  for (const std::string &line :
       std::vector<std::string>{"13:10", b + "KONFIG.TXT", b + "RAPORT.TXT", (dir_ / "KOMENT.TXT").string(),
                                b + "MODKONF.TXT", b + "ECRTBUF.TXT", "0", "0", "0", "1", "0", "0", "0"})
    settings += "$" + line + "\r\n";
  WriteFile("b/SER.TXT", settings);
  fs::copy_file("WE.TXT", "b/WE.TXT");
  const std::string trace = (dir_ / "trace.txt").string();
  const std::map<std::string, std::string> env = {{"MORVIDT_COM1", "sim:register:" + kPliki + "kasa.txt"},
                                                  {"MORVIDT_TRACE", trace}};

  const pid_t a = StartPlu({"WE.TXT", "WY.TXT"}, env);
  for (int i = 0; i < 2000 && ReadFile("WY.TXT").find("$00001") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The second's logs go beside the first's.
  fs::create_directory("second");
  fs::current_path("second");
  const pid_t bPid = StartPlu({b + "WE.TXT", b + "WY.TXT", b + "SER.TXT"}, env);
  Result second = WaitPlu(bPid);
  fs::current_path("..");
  Result first = WaitPlu(a);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(ReadFile("RAPORT.TXT").find("\r\n#0\t; program zakonczony bezblednie\r\n"), std::string::npos);
  EXPECT_NE(ReadFile("b/RAPORT.TXT").find("\r\n#0\t; program zakonczony bezblednie\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile("b/WY.TXT").substr(ReadFile("b/WY.TXT").find("\r\n$")),
            ReadFile("WY.TXT").substr(ReadFile("WY.TXT").find("\r\n$")));

  // Each line: TIME NAME[PID] EVENT.
  std::map<std::string, std::vector<std::string>> byWriter;
  std::istringstream in(ReadFile(trace));
  std::string line;
  static const std::regex kLine(R"((\d+) (morvidt-plu\[\d+\]) (.*))");
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    byWriter[m[2]].push_back(m[3]);
  }
  ASSERT_EQ(byWriter.size(), 2u);
  for (pid_t pid : {a, bPid}) {
    const std::vector<std::string> &events = byWriter["morvidt-plu[" + std::to_string(pid) + "]"];
    ASSERT_GE(events.size(), 3u) << pid;
    EXPECT_TRUE(events[0].starts_with("trace started ")) << events[0];
    EXPECT_TRUE(events[1].starts_with("#1 open COM1 MORVIDT_COM1=sim:register:")) << events[1];
    EXPECT_EQ(events.back(), "#1 close");
    EXPECT_EQ(std::count(events.begin(), events.end(), "#1 close"), 1);
  }
}

// ---- Progress line -----------------------------------------------------------

// Runs morvidt-plu in the current directory with its standard error on a terminal of
// 80 columns (a pseudo-terminal that is also its standard input and output) or on a
// pipe: the exit status and every byte it wrote there.
Result RunWithStandardError(bool terminal, const std::vector<std::string> &args,
                            const std::map<std::string, std::string> &env) {
  testcommon::SpawnOptions spawn;
  spawn.argv = {testcommon::BuiltFile("morvidt-plu")};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.env = env;
  Result result;
  int from = -1, to = -1;
  if (terminal) {
    if (!testcommon::OpenRawPty(from, to, 80, 24)) return result;
    spawn.in = spawn.out = spawn.err = spawn.terminal = to;
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return result;
    from = ends[0];
    to = ends[1];
    spawn.err = to;
    spawn.in = spawn.out = open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  pid_t pid = testcommon::Spawn(spawn);
  close(to);
  if (spawn.out != to) close(spawn.out);
  if (pid < 0) {
    close(from);
    return result;
  }
  // Everything until the program's end closes the far side (a terminal then reads EIO).
  result.err = testcommon::ReadToEnd(from, std::chrono::minutes(1));
  close(from);
  result.status = testcommon::ExitCode(testcommon::WaitOrKill(pid, std::chrono::seconds(10)));
  return result;
}

// The progress texts drawn, each from the CR that starts it.
std::vector<std::string> ProgressLines(const std::string &screen) {
  std::vector<std::string> lines;
  static const std::regex kLine(R"(\rmorvidt-plu: \d+/\d+ articles, no\. \d+[^\r\n]*)");
  for (auto i = std::sregex_iterator(screen.begin(), screen.end(), kLine); i != std::sregex_iterator(); ++i)
    lines.push_back(i->str());
  return lines;
}

// On a terminal the dump shows where it is and clears the line at its end, also before
// the result line of a failure; on a pipe, or with the byte trace on the terminal,
// nothing is drawn.
TEST_F(Plu, ProgressLineOnATerminalOnly) {
  const std::string kasa = "sim:register:" + kPliki + "kasa.txt";
  Result r = RunWithStandardError(true, {"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", kasa}, {"MORVIDT_TRACE", ""}});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = ProgressLines(r.err);
  ASSERT_FALSE(lines.empty()) << r.err;
  EXPECT_TRUE(lines.front().starts_with("\rmorvidt-plu: 0/12 articles, no. 1")) << lines.front();
  for (const std::string &l : lines) EXPECT_LT(l.size() - 1, 80u) << l;
  // Nothing after the last line but spaces that cover it and a CR: a clean line.
  const std::string rest = r.err.substr(r.err.rfind(lines.back()) + lines.back().size());
  EXPECT_TRUE(std::regex_match(rest, std::regex("\\r +\\r"))) << rest;
  EXPECT_EQ(Masked(ReadFile("WY.TXT")), Expected("WY.expected"));

  // A failure in the middle of the dump: its result line starts on a clean line.
  WriteFile("WE.TXT", "#7\r\n#\r\n#\r\n$1\t12\r\n");
  Result failed = RunWithStandardError(true, {"WE.TXT", "WY.TXT"},
                                       {{"MORVIDT_COM1", "sim:register:" + Kasa("article 8 \"X\" group=8\n")},
                                        {"MORVIDT_TRACE", ""}});
  EXPECT_EQ(failed.status, 23);
  ASSERT_FALSE(ProgressLines(failed.err).empty()) << failed.err;
  EXPECT_TRUE(std::regex_search(failed.err, std::regex("articles[^\\r]*\\r +\\rmorvidt-plu: 23\t; ")))
      << failed.err;

  Result piped = RunWithStandardError(false, {"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", kasa}});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  Result traced = RunWithStandardError(true, {"WE.TXT", "WY.TXT"}, {{"MORVIDT_COM1", kasa}, {"MORVIDT_TRACE", "-"}});
  EXPECT_EQ(traced.status, 0);
  EXPECT_NE(traced.err.find(" tx 0x"), std::string::npos);
  EXPECT_TRUE(ProgressLines(traced.err).empty());
}

// A register whose identifier and article names hold bytes that would split a line or
// a field: every file comes out of whole lines and fields, with a space for each such
// byte and Windows-1250 letters as they are, and the next run finds the register.
TEST_F(Plu, RegisterBytesNeverSplitALine) {
  const std::string kasa = Kasa("identifier \"Z\\x09M\\x0d\\x0a\\x0045118\"\ncapacity 3\n"
                                "article 1 \"A\\x09B\\x0d\\x0aC\\x00D\"\narticle 2 \"MASŁO\\x0d\\x0a\"\n"
                                "article 3 \"X\\x0dY\\x0a\"\n");
  WriteFile("WE.TXT", "#7\r\n#\r\n#\r\n$1\t3\r\n");
  auto nazwa = [](std::string n) { return n + std::string(19 - n.size(), ' '); };
  const std::string bufor = "$Z M   45118\t07\t22\tWilga\t3\tI\t03\tWilga 3 PLU I gen. ver. 03\r\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Result r = Run({"WE.TXT", "WY.TXT"}, kasa);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
    const std::string wy = ReadFile("WY.TXT");
    const std::string artykuly = wy.substr(wy.find("\r\n$") + 2);
    EXPECT_EQ(artykuly, "$00001\t" + nazwa("A B  C D") + "\t1\t1\t0\t1\t0\t0000000000000\t0\t0\r\n" +
                            "$00002\t" + nazwa("MAS\xA3O  ") + "\t1\t1\t0\t1\t0\t0000000000000\t0\t0\r\n" +
                            "$00003\t" + nazwa("X Y ") + "\t1\t1\t0\t1\t0\t0000000000000\t0\t0\r\n");
    const std::string raport = ReadFile("RAPORT.TXT");
    EXPECT_EQ(std::count(raport.begin(), raport.end(), '\n'), 3) << raport;
    EXPECT_EQ(raport.find("i pliku ECRTBUF.TXT") != std::string::npos, run == 2) << raport;
  }
}

// ---- Stop signals ---------------------------------------------------------------

// A register slow enough to be caught in the middle of its dump: 2400 bit/s, 300
// articles, already noted with its record count in the buffer file.
class PluSignal : public Plu {
 protected:
  void SetUp() override {
    Plu::SetUp();
    WriteFile("KONFIG.TXT", "$7\tCOM1:2400:MUX0:1\t0\r\n");
    WriteFile("ECRTBUF.TXT", "$ZUM04511873\t07\t22\tWilga\t300\tI\t03\tWilga 300 PLU I gen. ver. 03\r\n");
    WriteFile("kasa.txt", "type 0x16\nversion 3\nidentifier ZUM04511873\nnumber 07\nspeed 2400\n"
                          "articles 1-300 \"ARTYKUL {n}\" amount=100\n");
    fs::create_directory("$$$");
  }

  pid_t Start(const std::vector<std::string> &args = {"WE.TXT", "WY.TXT"}) {
    return StartPlu(args, {{"MORVIDT_COM1", "sim:register:" + (dir_ / "kasa.txt").string()}});
  }

  // Waits (generously) until `file` holds `text`; false if it never did.
  static bool WaitFor(const std::string &file, const std::string &text) {
    for (int i = 0; i < 2000; ++i) {
      if (ReadFile(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The article lines of the output; every line of it must be whole.
  static size_t WholeArticleLines(const std::string &file) {
    const std::string wy = ReadFile(file);
    EXPECT_TRUE(wy.ends_with("\r\n"));
    size_t articles = 0;
    for (size_t od = 0, lf; (lf = wy.find("\r\n", od)) != std::string::npos; od = lf + 2) {
      const std::string line = wy.substr(od, lf - od);
      EXPECT_TRUE(line.starts_with("#") || std::regex_match(line, std::regex(R"(\$\d{5}\tARTYKUL \d+ *(\t\d+){8})")))
          << line;
      if (line.starts_with("$")) ++articles;
    }
    return articles;
  }

  // The report's result line: that of a break.
  static void ExpectBreakReport(const std::string &report) {
    EXPECT_NE(report.find("\r\n#56\t; przerwanie przez serwer\r\n#"), std::string::npos) << report;
  }
};

// The first stop signal ends the run as the server's break does: the exchange on the
// line finishes, the output holds whole lines only, the report and the archive are
// written, the exit status is 56.
TEST_F(PluSignal, FirstSignalEndsTheRunWithItsReport) {
  for (int sygnal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sygnal));
    fs::remove_all("$$$");
    fs::create_directory("$$$");
    fs::remove("WY.TXT");
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor("WY.TXT", "$00002\t"));
    kill(pid, sygnal);
    int zabity = 0;
    Result r = WaitPlu(pid, &zabity);
    EXPECT_EQ(zabity, 0);
    EXPECT_EQ(r.status, 56) << r.err;
    EXPECT_NE(r.err.find("morvidt-plu: 56\t; przerwanie przez serwer"), std::string::npos) << r.err;
    const size_t articles = WholeArticleLines("WY.TXT");
    EXPECT_GE(articles, 2u);
    EXPECT_LT(articles, 300u);
    ExpectBreakReport(ReadFile("RAPORT.TXT"));
    ExpectBreakReport(ReadFile("$$$/WE.RAP"));
    EXPECT_EQ(ReadFile("$$$/WE.OUT").substr(ReadFile("$$$/WE.OUT").find("\r\n") + 2), ReadFile("WY.TXT"));
  }
}

// A second stop signal does not wait for the orderly end.
TEST_F(PluSignal, SecondSignalEndsTheProgramAtOnce) {
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor("WY.TXT", "$00002\t"));
  kill(pid, SIGTERM);
  kill(pid, SIGINT);
  // Both may land before the handler runs (the race the handler covers). Under
  // ThreadSanitizer, whose runtime holds signals back until a safe point, a signal held
  // while the first one's handler gave the default action back is dropped, so a second
  // one keeps coming until the program has ended: it is the default action that must
  // end it, long before the run could end in order.
  for (int i = 0; i < 500; ++i) {
    siginfo_t stan = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &stan, WEXITED | WNOHANG | WNOWAIT) != 0 || stan.si_pid != 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGINT);
  }
  int zabity = 0;
  Result r = WaitPlu(pid, &zabity);
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_TRUE(zabity == SIGTERM || zabity == SIGINT) << zabity;
}

// A driver that waits suspended for the server (on a bus of its own here) ends on a stop
// signal all the same, before any exchange.
TEST_F(PluSignal, SuspendedDriverEndsOnASignal) {
  std::vector<std::string> pola = {"13:10", "KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT", "ECRTBUF.TXT",
                                   "49152", "1",          "1",          "1",          "0",           "0",
                                   "0"};
  std::string ustawienia;
  for (const std::string &p : pola) ustawienia += "$" + p + "\r\n";
  WriteFile("SER.TXT", ustawienia);
  const pid_t pid = Start({"WE.TXT", "WY.TXT", "SER.TXT"});
  ASSERT_GT(pid, 0);
  // The trace tells of the AVAILABLE report; the wait for the server follows at once.
  ASSERT_TRUE(WaitFor("debug.txt", "AVAILABLE"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGTERM);
  Result r = WaitPlu(pid);
  EXPECT_EQ(r.status, 56) << r.err;
  EXPECT_EQ(WholeArticleLines("WY.TXT"), 0u);
  ExpectBreakReport(ReadFile("RAPORT.TXT"));
}

// ---- Reasons on standard error ----------------------------------------------------

// Under the result line, standard error says what went wrong and where. Each case sets
// its files up, runs the driver and looks for its words, in their order, after the
// result line; "{pid}" stands for this test's process. The report keeps its format.
struct ReasonCase {
  const char *name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written before the run (over the defaults)
  std::string register_;                     // statements added to the test register
  int status;
  std::vector<std::string> words;
  bool holdOutput = false;  // this test holds WY.TXT open as the line files' exclusive user
};

void PrintTo(const ReasonCase &c, std::ostream *os) { *os << c.name; }

class PluReason : public Plu, public ::testing::WithParamInterface<ReasonCase> {
 protected:
  void TearDown() override {
    ZamknieciePliku(&held_);
    Plu::TearDown();
  }
  int held_ = -1;
};

const std::string kSettings = "$13:10\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n";

TEST_P(PluReason, SaysWhatWentWrongAndWhere) {
  const ReasonCase &c = GetParam();
  for (const auto &[name, content] : c.files) WriteFile(name, content);
  if (c.holdOutput) {
    ASSERT_TRUE(OtwartoPlik(&held_, "WY.TXT", TrybNowy));
  }
  Result r = Run(c.args, Kasa(c.register_));
  EXPECT_EQ(r.status, c.status) << r.err;
  // The result line first, as the report has it (its text in the terminal's
  // encoding); then the reason.
  const std::string raport = ReadFile("RAPORT.TXT");
  const std::string kod = std::to_string(c.status);
  EXPECT_TRUE(std::regex_search(raport, std::regex("\r\n#" + kod + "[\t\r]"))) << raport;
  std::smatch wynik;
  ASSERT_TRUE(std::regex_search(r.err, wynik, std::regex("(^|\n)morvidt-plu: " + kod + "[\t\n]"))) << r.err;
  size_t gdzie = static_cast<size_t>(wynik.position(0));
  gdzie = r.err.find("\nmorvidt-plu: ", gdzie);
  ASSERT_NE(gdzie, std::string::npos) << r.err;
  for (std::string w : c.words) {
    w = std::regex_replace(w, std::regex("\\{pid\\}"), std::to_string(getpid()));
    gdzie = r.err.find(w, gdzie);
    ASSERT_NE(gdzie, std::string::npos) << "\"" << w << "\" missing from\n" << r.err;
  }
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(std::count(raport.begin(), raport.end(), '\n'), 3) << raport;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PluReason,
    ::testing::Values(
        ReasonCase{"InputMissing", {"NONE.TXT", "WY.TXT"}, {}, "", 6,
                   {"input file NONE.TXT", "No such file or directory"}},
        ReasonCase{"OutputHeldByAnotherRun", {"WE.TXT", "WY.TXT"}, {}, "", 8,
                   {"output file WY.TXT", "in use by another run", "process {pid}"}, true},
        ReasonCase{"OutputFull", {"WE.TXT", "/dev/full"}, {}, "", 17,
                   {"output file /dev/full", "No space left on device"}},
        ReasonCase{"OutputIsTheConfiguration", {"WE.TXT", "KONFIG.TXT"}, {}, "", 4, {"KONFIG.TXT"}},
        ReasonCase{"ConfigurationWithLfOnly",
                   {"WE.TXT", "WY.TXT"},
                   {{"KONFIG.TXT", "; registers\n$7\tCOM1:9600:MUX0:1\t0\n"}}, "", 13,
                   {"KONFIG.TXT", "LF", "one line"}},
        ReasonCase{"ConfigurationChannel",
                   {"WE.TXT", "WY.TXT"},
                   {{"KONFIG.TXT", "; registers\r\n$7\tCOM1:9600:MUX1:5\t0\r\n"}}, "", 16,
                   {"KONFIG.TXT, line 2", "field 2", "COM1:9600:MUX1:5", "1 ... 4"}},
        ReasonCase{"ConfigurationLinkWord",
                   {"WE.TXT", "WY.TXT"},
                   {{"KONFIG.TXT", "$7\tCOM1:9600:MUX0:1\tX\r\n"}}, "", 16,
                   {"KONFIG.TXT, line 1", "field 3", "\"X\""}},
        ReasonCase{"NoConfigurationLine",
                   {"WE.TXT", "WY.TXT"},
                   {{"KONFIG.TXT", "$8\tCOM1:9600:MUX0:1\t0\r\n"}}, "", 14, {"KONFIG.TXT", "register 7"}},
        ReasonCase{"RegisterNumberOutOfRange",
                   {"WE.TXT", "WY.TXT"},
                   {{"WE.TXT", ";\r\n#100\r\n#\r\n#\r\n"}}, "", 19, {"WE.TXT, line 2", "100", "1 ... 99"}},
        ReasonCase{"InputWithoutItsHeader",
                   {"WE.TXT", "WY.TXT"},
                   {{"WE.TXT", "#7\r\n#\r\n"}}, "", 10, {"WE.TXT", "after line 2", "header line 3"}},
        ReasonCase{"InputRangeWrong",
                   {"WE.TXT", "WY.TXT"},
                   {{"WE.TXT", "#7\r\n#\r\n#\r\n$1\t2\r\n$5\t3\r\n"}}, "", 12, {"WE.TXT, line 5", "\"5\\t3\""}},
        ReasonCase{"InputHeaderAmongData",
                   {"WE.TXT", "WY.TXT"},
                   {{"WE.TXT", "#7\r\n#\r\n#\r\n$1\t2\r\n#3\r\n"}}, "", 11, {"WE.TXT, line 5"}},
        ReasonCase{"SettingsMissing", {"WE.TXT", "WY.TXT", "SER.TXT"}, {}, "", 54,
                   {"settings file SER.TXT", "No such file or directory"}},
        ReasonCase{"SettingsWithLfOnly",
                   {"WE.TXT", "WY.TXT", "SER.TXT"},
                   {{"SER.TXT", "$13:10\n$KONFIG.TXT\n"}}, "", 54,
                   {"settings file SER.TXT, line 1", "setting 1", "one line"}},
        ReasonCase{"SettingsValue",
                   {"WE.TXT", "WY.TXT", "SER.TXT"},
                   {{"SER.TXT", kSettings + "; the server link\r\n$0\r\n$0\r\n$2\r\n$1\r\n$0\r\n$0\r\n$0\r\n"}}, "", 54,
                   {"settings file SER.TXT, line 10", "\"2\"", "setting 9", "start suspended"}},
        ReasonCase{"SettingsShort",
                   {"WE.TXT", "WY.TXT", "SER.TXT"},
                   {{"SER.TXT", kSettings}}, "", 54, {"settings file SER.TXT", "after line 6", "setting 7"}},
        ReasonCase{"RegisterOfAnotherNumber", {"WE.TXT", "WY.TXT"}, {}, "number 08\n", 22,
                   {"port 1", "number 8", "register 7"}},
        ReasonCase{"ArticlePastTheTable",
                   {"WE.TXT", "WY.TXT"},
                   {{"WE.TXT", "#7\r\n#\r\n#\r\n$11\t13\r\n"}}, "", 105,
                   {"article 13", "command 0xAC", "port 1 (MORVIDT_COM1=sim:register:", "status 5"}},
        ReasonCase{"SilentRegister", {"WE.TXT", "WY.TXT"}, {}, "speed 2400\n", 21,
                   {"command 0xFE", "port 1 (MORVIDT_COM1=sim:register:", "no answer byte"}},
        ReasonCase{"FramesToAPlainRegister",
                   {"WE.TXT", "WY.TXT"},
                   {{"KONFIG.TXT", "$7\tCOM1:9600:MUX2:3\t0\tZUM04511873\tP:00000000:0:0:3\r\n"}}, "", 33,
                   {"command 0xFE", "port 1", "frame"}}),
    [](const auto &p) { return std::string(p.param.name); });

// An article that the register refuses with an error of its own becomes its error line,
// and standard error names it while the run goes on.
TEST_F(Plu, RegisterErrorLineIsNamed) {
  WriteFile("WE.TXT", "#7\r\n#\r\n#\r\n$2\t3\r\n");
  Result r = Run({"WE.TXT", "WY.TXT"}, Kasa("command 0xAC answer=0x06 data=2 reply=109\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("morvidt-plu: article 2: the register reports error 209"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("morvidt-plu: article 3: the register reports error 209"), std::string::npos) << r.err;
}

// A driver started suspended says what it waits for: the server's RESUME on its
// message number and identity, or, without a session bus, that nothing can send it.
TEST_F(PluSignal, SuspendedStartSaysWhatItWaitsFor) {
  WriteFile("SER.TXT", kSettings + "$49152:4242\r\n$0\r\n$1\r\n$1\r\n$0\r\n$0\r\n$0\r\n");
  const std::string brak = (dir_ / "nobus").string();
  const struct {
    const char *name;
    std::map<std::string, std::string> env;
    std::string words;
  } cases[] = {
      {"bus", {}, "morvidt-plu: suspended: waiting for the server's RESUME ('r') on message 49152 for identity 4242"},
      {"no bus",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + brak}, {"XDG_RUNTIME_DIR", brak}},
       "no D-Bus session bus can be reached"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    env["MORVIDT_COM1"] = "sim:register:" + (dir_ / "kasa.txt").string();
    const pid_t pid = StartPlu({"WE.TXT", "WY.TXT", "SER.TXT"}, env);
    ASSERT_GT(pid, 0);
    const bool said = WaitFor("stderr.log", c.words);
    kill(pid, SIGTERM);
    Result r = WaitPlu(pid);
    EXPECT_TRUE(said) << r.err;
    EXPECT_EQ(r.status, 56) << r.err;
    EXPECT_NE(r.err.find("morvidt-plu: stopped by the signal SIGTERM"), std::string::npos) << r.err;
  }
}

}  // namespace

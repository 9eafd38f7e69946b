// A driver run in a temporary directory that is the current directory while the test
// runs: files written byte for byte, the framework reset before and after, and every
// register port mapped to a device that does not exist, so that no run reaches a real
// serial port unless its test maps one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/raport.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"
#include "tests/common/env.h"
#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace driver_test {

namespace fs = std::filesystem;

// The default files of a run: register 1 on a port that never opens.
inline const char *const kKonfig = "$1\tCOM7:9600:MUX0:1\t0\r\n";
inline const char *const kWejscie = "#1\r\n#druga\r\n#trzecia\r\n$dane\r\n";
inline const char *const kBrakPortu = "/nonexistent/morvidt-test-port";

// A settings file of data lines, one per field; the default 13 take the bare names.
inline std::vector<std::string> DomyslneUstawienia() {
  return {"13:10", "KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT", "ECRTBUF.TXT", "0",
          "0",     "0",          "1",          "0",          "0",          "0"};
}
inline std::string Ustawienia(const std::vector<std::string> &pola) {
  std::string s;
  for (const std::string &p : pola) s += "$" + p + "\r\n";
  return s;
}

class DriverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work_.Path().empty());
    for (unsigned n = 1; n <= 255; ++n)
      noPorts_.push_back(std::make_unique<testcommon::PortMapEntry>(n, kBrakPortu));
    ZerowanieStanuSterownika();
  }

  void TearDown() override {
    ZerowanieStanuSterownika();
    HakZapisu = nullptr;
  }

  // A register of the test's own behind COM7: kasa.txt in its directory. Simulated
  // devices live as long as the process, one per port-map value, so each test has a
  // register of its own under the path of its own directory.
  void RegisterOnCom7() {
    Write("kasa.txt", "type 0x16\nidentifier \"ZUM04511873\"\nnumber 01\nspeed 9600\n");
    com7_ = std::make_unique<testcommon::PortMapEntry>(
        7, "sim:register:" + (dir_ / "kasa.txt").string());
  }

  static void Write(const std::string &name, const std::string &bytes) {
    fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    testcommon::WriteFile(name, bytes);
  }

  static std::string Read(const std::string &name) { return testcommon::ReadFile(name); }

  // The lines of a file split at CR LF (a last line without it included).
  static std::vector<std::string> Lines(const std::string &name) {
    std::string s = Read(name);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2) lines.push_back(s.substr(start, p - start));
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
  }

  // The result line of a report: its second line without the "#", or nullopt when the
  // report is missing or not three header lines.
  static std::optional<std::string> ResultLine(const std::string &report = "RAPORT.TXT") {
    if (!fs::is_regular_file(report)) return std::nullopt;
    std::vector<std::string> lines = Lines(report);
    if (lines.size() != 3 || lines[1].empty() || lines[1][0] != '#') return std::nullopt;
    return lines[1].substr(1);
  }

  struct Profil {
    bool wyjscie;
    bool nadpisywanie;
  };

  // Reset, slots, profile, names and start, as a driver does.
  static void Start(const std::vector<std::string> &sloty, Profil profil = {false, false}) {
    ZerowanieStanuSterownika();
    for (size_t i = 0; i < sloty.size() && i < 4; ++i) std::strcpy(Sloty[i], sloty[i].c_str());
    UzywaPlikuWyjscia = profil.wyjscie;
    NadpisywanieWyjscia = profil.nadpisywanie;
    UstalenieNazwPlikow();
    StartSterownika();
  }

  testcommon::WorkDir work_{"driver-run"};
  fs::path dir_ = work_.Path();
  // Every port-map entry points at no port for the test (put back after it).
  std::vector<std::unique_ptr<testcommon::PortMapEntry>> noPorts_;
  std::unique_ptr<testcommon::PortMapEntry> com7_;  // RegisterOnCom7's, put back first
};

}  // namespace driver_test

// A simulated cash register behind a port of the port map, the driver framework reset
// around it, and a fresh working directory for the framework's files: the surroundings
// of the tests of device identification, keys and article records.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/start.h"
#include "driver/urzadzenie.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/ports/simdevice.h"
#include "sim/registerdevice.h"
#include "sim/registerfile.h"
#include "support/plikiliniowe.h"

namespace drivertest {

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline bool Exists(const std::string &path) { return std::filesystem::exists(path); }

// The command bytes of the commands the register took whole, in order.
inline std::vector<uint8_t> CommandBytes(const sim::CashRegister &r) {
  std::vector<uint8_t> out;
  for (const auto &c : r.Commands()) out.push_back(c.command);
  return out;
}

class RegisterTest : public ::testing::Test {
 protected:
  static constexpr unsigned kPort = 9;

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvidt-driver-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    name_ = std::string("register-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name_)
      if (c == '/') c = '-';
    setenv(("MORVIDT_COM" + std::to_string(kPort)).c_str(), ("sim:" + name_).c_str(), 1);
    ZerowanieStanuSterownika();
    std::strcpy(Sciezki[SciezkaBufora], "ECRTBUF.TXT");
    SciezkaPlikuBufora = Sciezki[SciezkaBufora];
  }

  void TearDown() override {
    ZamknieciePliku(&UchwytPlikuWyjscia);
    UstawieniePozostawiacOtwartyPortSzeregowy(false);
    sim::Detach(name_);
    unsetenv(("MORVIDT_COM" + std::to_string(kPort)).c_str());
    HakZapisu = nullptr;
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Puts the register that `text` describes (a register file's statements) behind the
  // port and opens the port, unpaced.
  void Register(const std::string &text) {
    sim::RegisterData data;
    std::string error;
    ASSERT_TRUE(sim::ParseRegisterText(text, data, error)) << error;
    device_ = std::make_shared<sim::CashRegisterDevice>(data);
    line_ = sim::Attach(name_, device_);
    line_->SetPaced(false);
    NumerPortu = kPort;
    PredkoscLinii = data.speed;
    OtwarciePortu();
    ASSERT_TRUE(PortOtwarty);
  }

  // The register, identified: type, version, letter and identifier read.
  void Identified(const std::string &text) {
    ASSERT_NO_FATAL_FAILURE(Register(text));
    ASSERT_TRUE(OdczytanieTypuIIdentyfikatora()) << int(KodWyniku);
    Reg().ClearConversation();
  }

  // The output file of the framework, open for writing.
  void OutputFile(const std::string &name = "WY.TXT") {
    output_ = name;
    UzywaPlikuWyjscia = true;
    ASSERT_TRUE(OtwartoPlik(&UchwytPlikuWyjscia, output_.c_str(), TrybNowy));
  }
  std::string Output() const { return ReadFile(output_); }

  sim::CashRegister &Reg() { return device_->Register(); }

  std::string dir_;
  std::filesystem::path previous_;
  std::string name_;
  std::string output_;
  std::shared_ptr<sim::CashRegisterDevice> device_;
  std::shared_ptr<sim::Line> line_;
};

}  // namespace drivertest

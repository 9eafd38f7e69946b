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
#include <optional>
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
#include "tests/common/env.h"
#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace drivertest {

using testcommon::ReadFile;
using testcommon::WriteFile;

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
    ASSERT_FALSE(dir_.Path().empty());
    name_ = std::string("register-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name_)
      if (c == '/') c = '-';
    port_.emplace(kPort, "sim:" + name_);
    ZerowanieStanuSterownika();
    std::strcpy(Sciezki[SciezkaBufora], "ECRTBUF.TXT");
    SciezkaPlikuBufora = Sciezki[SciezkaBufora];
  }

  void TearDown() override {
    ZamknieciePliku(&UchwytPlikuWyjscia);
    UstawieniePozostawiacOtwartyPortSzeregowy(false);
    sim::Detach(name_);
    port_.reset();
    HakZapisu = nullptr;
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

  testcommon::WorkDir dir_{"morvidt-driver"};
  std::optional<testcommon::PortMapEntry> port_;
  std::string name_;
  std::string output_;
  std::shared_ptr<sim::CashRegisterDevice> device_;
  std::shared_ptr<sim::Line> line_;
};

}  // namespace drivertest

// Pieces shared by the card command tests (editor and window): a fresh working
// directory, a simulated reader behind a port of the port map, a message-box recorder
// and a few card images.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/kroki.h"
#include "editor/stan.h"
#include "morvidt.h"
#include "platform/win/messagebox.h"
#include "platform/ports/simdevice.h"
#include "sim/readerdevice.h"
#include "tests/common/env.h"
#include "tests/common/files.h"
#include "tests/common/simport.h"
#include "tests/common/tempdir.h"

namespace cardtest {

namespace fs = std::filesystem;

// Windows-1250 texts the tests expect.
inline const std::string kBrakKarty = "Brak karty w czytniku";
inline const std::string kZlyTyp = "Karta w czytniku niewla\x9C" "ciwego typu";
inline const std::string kZablokowana = "Dost\xEAp do karty zablokowany";
inline const std::string kNiezainicjowany = "Nie zainicjowano portu dla czytnika";
inline const std::string kNiepodlaczony = "Czytnik niepod\xB3\xB9" "czony";
inline const std::string kTimeoutOdbierania = "Timeout odbierania z czytnika";
inline const std::string kNak = "Odebrano NAK z czytnika";
inline const std::string kZlaOdpowiedz = "Niepoprawna odpowied\x9F z czytnika";
inline const std::string kNumerSieci = "Numer sieci musi by\xE6 w zakresie 0-15";
inline const std::string kRekord = "Ka\xBF" "dy rekord wirgowy musi mie\xE6 13 cyfr";
inline const std::string kWeryfikacjaSieci =
    "NIE POWIOD\xA3" "A SI\xCA WERYFIKACJA ZAPISU DANYCH (B\xA3\xA5" "D W NUMERZE SIECI)";
inline const std::string kWeryfikacjaRekordu =
    "NIE POWIOD\xA3" "A SI\xCA WERYFIKACJA ZAPISU DANYCH (B\xA3\xA5" "D W REKORDZIE WIRGOWYM)";
inline const std::string kZapisPliku = "Nieporawny zapis danych do pliku\nKarta zosta\xB3" "a zapisana i zweryfikowana.";
inline const std::string kSukces = "Dane zapisane poprawnie na kart\xEA i do pliku";
inline const std::string kBlad = "B\xA3\xA5" "D";
inline const std::string kKomunikat = "Komunikat...";

constexpr unsigned kStylBledu = vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL;
constexpr unsigned kStylInformacji = vcl::MB_OK | vcl::MB_ICONINFORMATION | vcl::MB_TASKMODAL;

struct Box {
  std::string text;
  std::string caption;
  unsigned flags;
};

// Records every message box instead of showing it; `also` runs inside the box (the
// window tests look at the buttons from there).
class BoxRecorder {
 public:
  explicit BoxRecorder(std::function<void()> also = {}) {
    previous_ = vcl::SetMessageBoxHandler([this, also](const char *text, const char *caption, unsigned flags) {
      boxes.push_back({text, caption, flags});
      if (also) also();
      return vcl::IDOK;
    });
  }
  ~BoxRecorder() { vcl::SetMessageBoxHandler(std::move(previous_)); }
  BoxRecorder(const BoxRecorder &) = delete;
  BoxRecorder &operator=(const BoxRecorder &) = delete;

  std::vector<Box> boxes;

 private:
  vcl::MessageBoxHandler previous_;
};

inline void ExpectOneError(const std::vector<Box> &boxes, const std::string &text) {
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "no box" : boxes.back().text);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, kBlad);
  EXPECT_EQ(boxes[0].flags, kStylBledu);
}

inline void ExpectSuccess(const std::vector<Box> &boxes) {
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "no box" : boxes.back().text);
  EXPECT_EQ(boxes[0].text, kSukces);
  EXPECT_EQ(boxes[0].caption, kKomunikat);
  EXPECT_EQ(boxes[0].flags, kStylInformacji);
}

using testcommon::ReadFile;
using testcommon::WriteFile;

// A card reader that changes its behaviour in the middle of a command: at the n-th
// command byte of a kind (sent with odd parity, counted from 1) it runs a change before
// the reader sees the byte. Mute() makes it deaf from then on: the host times out.
class ScriptedReader : public sim::ReaderDevice {
 public:
  using Change = std::function<void(ScriptedReader &)>;

  void At(uint8_t command, int occurrence, Change change) {
    std::lock_guard lock(mutex_);
    script_.push_back({command, occurrence, std::move(change)});
  }
  void Mute() { muted_ = true; }

  void HostByte(uint8_t byte, const sim::LineSettings &settings) override {
    std::vector<Change> due;
    {
      std::lock_guard lock(mutex_);
      if (settings.parity == sim::OddParity) {
        int seen = ++seen_[byte];
        for (const Step &s : script_)
          if (s.command == byte && s.occurrence == seen) due.push_back(s.change);
      }
    }
    for (Change &c : due) c(*this);
    if (muted_) return;
    ReaderDevice::HostByte(byte, settings);
  }

 private:
  struct Step {
    uint8_t command;
    int occurrence;
    Change change;
  };
  std::mutex mutex_;
  std::vector<Step> script_;
  std::array<int, 256> seen_{};
  std::atomic<bool> muted_{false};
};

// How often the host sent a command byte (with odd parity, as the reader took it).
inline int CommandCount(const sim::CardReader &reader, uint8_t command) {
  int n = 0;
  for (const sim::WireByte &b : reader.Conversation())
    if (b.fromHost && b.value == command && b.parity == sim::OddParity && !b.lineError) ++n;
  return n;
}

// A card of random bytes, the same for the same seed.
inline sim::CardMemory RandomCard(unsigned seed) {
  std::mt19937 gen(seed);
  sim::CardMemory card{};
  for (uint8_t &b : card) b = static_cast<uint8_t>(gen());
  return card;
}

inline void PutRecord(sim::CardMemory &card, int i, const std::string &digits) {
  for (int k = 0; k < DlugoscRekordu; ++k)
    card[static_cast<size_t>(AdresBlokuRekordu(i) + PozycjaRekordu + k - 1)] = static_cast<uint8_t>(digits[k]);
}

inline std::string RecordOnCard(const sim::CardMemory &card, int i) {
  std::string s;
  for (int k = 0; k < DlugoscRekordu; ++k)
    s += static_cast<char>(card[static_cast<size_t>(AdresBlokuRekordu(i) + PozycjaRekordu + k - 1)]);
  return s;
}

constexpr int kAdresNumeruSieci = 960;
constexpr int kPoczatekObszaru = 752;  // the lowest card address the editor's items use

inline uint8_t &Cell(sim::CardMemory &card, int address) { return card[static_cast<size_t>(address - 1)]; }

// Thirteen digits for record i of a test card, different for each seed and record.
inline std::string Digits(int seed, int i) {
  std::string s = std::to_string(1000000 + seed * 100 + i);
  return std::string(DlugoscRekordu - s.size(), '0') + s;
}

// A simulated reader behind port `port` of the port map ("sim:<name>"), unpaced.
class SimulatedPort {
 public:
  SimulatedPort(int port, const std::string &name, std::shared_ptr<ScriptedReader> device = nullptr)
      : name_(name),
        device_(device ? std::move(device) : std::make_shared<ScriptedReader>()),
        port_(port, name, device_) {}
  SimulatedPort(const SimulatedPort &) = delete;
  SimulatedPort &operator=(const SimulatedPort &) = delete;

  ScriptedReader &Device() { return *device_; }
  sim::CardReader &Reader() { return device_->Reader(); }
  sim::Line &Line() { return port_.Line(); }

 private:
  std::string name_;
  std::shared_ptr<ScriptedReader> device_;
  testcommon::SimPort port_;
};

// The editor's surroundings for one test: a fresh working directory, the editor state
// zeroed, a reader on port 3 chosen through the port hook, message boxes recorded. The
// port is released at the end so that no port worker outlives the test.
class EditorFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;

  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    ZerowanieStanuEdytora();
    previousSource_ = UstawienieZrodlaNumeruPortu([this] { return port_.load(); });
  }
  void TearDown() override {
    OdinicjowanoPortSzeregowyDlaDKW();
    UstawienieZrodlaNumeruPortu(std::move(previousSource_));
  }

  sim::CardReader &Reader() { return sim_.Reader(); }

  testcommon::WorkDir dir_;
  SimulatedPort sim_{kPort, "editor-test-reader"};
  BoxRecorder recorder_;
  std::atomic<uint8_t> port_{kPort};
  ZrodloNumeruPortu previousSource_;
};

}  // namespace cardtest

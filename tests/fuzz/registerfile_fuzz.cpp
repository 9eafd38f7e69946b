// The simulator's register file on arbitrary text: parsing ends with the register or
// with an error naming the line, leaves the result untouched on an error, and every
// register it accepts keeps the limits the file promises (identifier, texts, names,
// speed, reply length, amounts). The register so described then answers arbitrary
// bytes from a host.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "sim/cashregister.h"
#include "sim/registerfile.h"

namespace {

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

bool Zaczyna(const std::string &s, const char *poczatek) { return s.rfind(poczatek, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  const std::string tekst = dane.ConsumeRandomLengthString(4000);
  sim::RegisterData wynik;
  wynik.identifier = "nietkniety";
  const sim::RegisterData przed = wynik;
  std::string blad;
  if (!sim::ParseRegisterText(tekst, wynik, blad)) {
    Wymagane(wynik == przed);
    Wymagane(Zaczyna(blad, "line ") || Zaczyna(blad, "no '"));
    return 0;
  }
  Wymagane(blad.empty());
  Wymagane(!wynik.identifier.empty() && wynik.identifier.size() <= 254);
  Wymagane(wynik.number.size() == 2);
  Wymagane(wynik.speed >= 50 && wynik.speed <= 4000000);
  Wymagane(wynik.reply04 == 1 || wynik.reply04 == 3);
  Wymagane(wynik.capacity <= 0xFFFF);
  for (const auto &[numer, a] : wynik.articles) {
    Wymagane(numer >= 1 && a.name.size() <= 20 && a.amount < (uint64_t{1} << 48));
  }
  for (const auto &[numer, t] : wynik.texts) Wymagane(t.text.size() <= (t.narrow ? 20u : 40u));
  // Parsing is a function of the text alone.
  sim::RegisterData znowu;
  Wymagane(sim::ParseRegisterText(tekst, znowu, blad) && znowu == wynik);

  sim::CashRegister kasa(wynik);
  const auto bajty = dane.ConsumeRemainingBytes<uint8_t>();
  size_t wyslane = 0;
  for (uint8_t b : bajty) wyslane += kasa.HostByte(b).size();
  // Every answer byte is in the conversation, after the host's bytes that caused it.
  size_t odKasy = 0, odHosta = 0;
  for (const auto &w : kasa.Conversation()) (w.fromHost ? odHosta : odKasy) += 1;
  Wymagane(odHosta == bajty.size() && odKasy == wyslane);
  return 0;
}

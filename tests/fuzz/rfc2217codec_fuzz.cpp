// The Telnet codec on bytes from the network, and between two ends of its own:
// - any byte stream decodes without overrunning the subnegotiation buffer;
// - data, commands and subnegotiations encoded by one end come out of a fresh decoder
//   exactly as they went in, in either transmission mode;
// - two ends negotiating with arbitrary wishes fall silent within a few rounds and then
//   agree on every option: what one end thinks the other does, the other does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rfc2217/rfc2217codec.h"

namespace {

using namespace rfc2217;

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

// Arbitrary received bytes.
void Strumien(const std::vector<uint8_t> &bajty, bool binarny) {
  Decoder d;
  d.binary = binarny;
  for (uint8_t b : bajty) {
    const Token t = d.Feed(b);
    Wymagane(d.sbLength <= MaxSubneg);
    if (t == Token::Subneg) {
      ComPort c{};
      if (SplitComPort(d, c)) {
        Wymagane(c.length + 1 == d.sbLength);
        uint32_t u32 = 0;
        uint8_t u8 = 0;
        Wymagane(ValueU32(c, u32) == (c.length >= 4));
        Wymagane(ValueU8(c, u8) == (c.length >= 1));
      }
    }
  }
}

// One piece an end sends and what the other end's decoder must make of it.
struct Kawalek {
  enum { Dane, Opcja, Podopcja } rodzaj;
  std::vector<uint8_t> bajty;  // data bytes, or the subnegotiation's command and value
  uint8_t verb = 0, opcja = 0;
};

void TamIZPowrotem(FuzzedDataProvider &dane) {
  const bool binarny = dane.ConsumeBool();
  std::vector<Kawalek> kawalki;
  Bytes wire;
  while (kawalki.size() < 16 && dane.remaining_bytes() > 0) {
    Kawalek k{};
    switch (dane.ConsumeIntegralInRange(0, 2)) {
      case 0:
        k.rodzaj = Kawalek::Dane;
        k.bajty = dane.ConsumeBytes<uint8_t>(dane.ConsumeIntegralInRange(1, 40));
        if (k.bajty.empty()) continue;
        AppendData(wire, k.bajty.data(), k.bajty.size(), binarny);
        break;
      case 1: {
        static constexpr uint8_t kVerbs[] = {WILL, WONT, DO, DONT};
        k.rodzaj = Kawalek::Opcja;
        k.verb = dane.PickValueInArray(kVerbs);
        k.opcja = dane.ConsumeIntegral<uint8_t>();
        AppendOption(wire, k.verb, k.opcja);
        break;
      }
      default: {
        k.rodzaj = Kawalek::Podopcja;
        const uint8_t polecenie = dane.ConsumeIntegral<uint8_t>();
        std::vector<uint8_t> wartosc = dane.ConsumeBytes<uint8_t>(dane.ConsumeIntegralInRange(0, 80));
        AppendComPort(wire, polecenie, wartosc.data(), wartosc.size());
        k.bajty.push_back(polecenie);
        k.bajty.insert(k.bajty.end(), wartosc.begin(), wartosc.end());
        break;
      }
    }
    kawalki.push_back(std::move(k));
  }

  Decoder d;
  d.binary = binarny;
  size_t i = 0;
  std::vector<uint8_t> odebrane;
  for (const Kawalek &k : kawalki) {
    odebrane.clear();
    for (;;) {
      Wymagane(i < wire.size());
      const Token t = d.Feed(wire[i++]);
      if (t == Token::None) continue;
      if (k.rodzaj == Kawalek::Dane) {
        Wymagane(t == Token::Data);
        odebrane.push_back(d.byte);
        if (odebrane.size() < k.bajty.size()) continue;
        // A bare CR in text mode is followed by its NUL, which the decoder drops.
        if (!binarny && k.bajty.back() == 13) {
          Wymagane(i < wire.size() && d.Feed(wire[i++]) == Token::None);
        }
        Wymagane(odebrane == k.bajty);
      } else if (k.rodzaj == Kawalek::Opcja) {
        Wymagane(t == Token::Option && d.verb == k.verb && d.option == k.opcja);
      } else {
        Wymagane(t == Token::Subneg && d.option == OPT_COMPORT);
        const size_t n = std::min(k.bajty.size(), MaxSubneg);
        Wymagane(d.sbLength == n && d.sbCut == (k.bajty.size() > MaxSubneg));
        Wymagane(std::memcmp(d.sb.data(), k.bajty.data(), n) == 0);
      }
      break;
    }
  }
  Wymagane(i == wire.size());
}

// Two ends with arbitrary wishes; each end's requests go out first, then what each end
// sends is fed to the other until both are silent.
void Negocjacja(FuzzedDataProvider &dane) {
  Negotiation strona[2];
  Bytes doDrugiej[2];
  const uint8_t opcje[] = {OPT_BINARY, OPT_ECHO, OPT_SGA, OPT_COMPORT, dane.ConsumeIntegral<uint8_t>()};
  for (int s = 0; s < 2; ++s) {
    for (uint8_t o : opcje) {
      const uint8_t wybor = dane.ConsumeIntegral<uint8_t>();
      if (wybor & 1) strona[s].local[o].accept = true;
      if (wybor & 2) strona[s].remote[o].accept = true;
      if (wybor & 4) strona[s].RequestLocal(doDrugiej[s], o);
      if (wybor & 8) strona[s].RequestRemote(doDrugiej[s], o);
    }
  }
  int rundy = 0;
  while (!doDrugiej[0].empty() || !doDrugiej[1].empty()) {
    // Each round answers only what the last one asked: a loop would never fall silent.
    Wymagane(++rundy <= 8);
    Bytes nowe[2];
    for (int s = 0; s < 2; ++s) {
      Decoder d;
      for (uint8_t b : doDrugiej[1 - s])
        if (d.Feed(b) == Token::Option) strona[s].Receive(nowe[s], d.verb, d.option);
    }
    doDrugiej[0] = std::move(nowe[0]);
    doDrugiej[1] = std::move(nowe[1]);
  }
  for (uint8_t o : opcje) {
    for (int s = 0; s < 2; ++s) {
      Wymagane(!strona[s].local[o].asked && !strona[s].remote[o].asked);
      Wymagane(strona[s].local[o].on == strona[1 - s].remote[o].on);
      // Nobody is talked into what it does not accept.
      Wymagane(!strona[s].local[o].on || strona[s].local[o].accept);
      Wymagane(!strona[s].remote[o].on || strona[s].remote[o].accept);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  switch (dane.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const bool binarny = dane.ConsumeBool();
      Strumien(dane.ConsumeRemainingBytes<uint8_t>(), binarny);
      break;
    }
    case 1: TamIZPowrotem(dane); break;
    default: Negocjacja(dane); break;
  }
  return 0;
}

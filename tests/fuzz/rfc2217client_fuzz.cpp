// The client end of a network serial port on whatever a server sends: anyone on the
// network can be the server. The client stands connected to one end of a socket pair
// (as an opening leaves it, still awaiting the answers to its questions, or settled),
// and the input is a script of received chunks and of the calls a port makes between
// them. Whatever arrives, the client keeps its counts sane, never answers more than it
// was sent (no negotiation loop), never returns more bytes than asked or other error
// bits than the line errors, and keeps its line settings within their ranges.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rfc2217/rfc2217client.h"

namespace {

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

constexpr uint32_t BledyLinii = win::CE_RXOVER | win::CE_OVERRUN | win::CE_RXPARITY | win::CE_FRAME | win::CE_BREAK;

}  // namespace

namespace rfc2217 {

struct ClientProbe {
  // The client as an opening leaves it on a connected socket: options asked for, and
  // either the line questions and the purge still unanswered, or all settled.
  static void Polaczony(Client &c, int gniazdo, bool pytania) {
    std::lock_guard lock(c.mutex_);
    Wymagane(c.Start(gniazdo, "") == 0);
    // What the opening sends is made but not sent: the fuzzer plays the answers.
    c.Greeting();
    c.LineSetUp();
    if (!pytania) {
      c.conn_.asked = 0;
      c.conn_.purgesPending = 0;
    }
  }

  static void Odebrane(Client &c, const std::vector<uint8_t> &bajty) {
    std::lock_guard lock(c.mutex_);
    c.Decode(bajty.data(), bajty.size());
    c.Notify();
  }

  static void Sprawdzenie(const Client &c) {
    std::lock_guard lock(c.mutex_);
    Wymagane(c.conn_.asked >= 0 && c.conn_.asked <= 4);
    Wymagane(c.conn_.purgesPending >= 0);
    Wymagane(c.conn_.rx.size() <= 64 * 1024 + 1);
    Wymagane(c.conn_.current.dataBits >= 5 && c.conn_.current.dataBits <= 8);
    Wymagane(c.conn_.current.parity <= 4 && c.conn_.current.stopBits <= 2);
    Wymagane((c.conn_.modem & 0x0F) == 0);
  }

  // Whether a modem-status read would wait for a line change's report.
  static bool CzekaNaLinie(const Client &c) {
    std::lock_guard lock(c.mutex_);
    return c.conn_.lineWait;
  }
};

}  // namespace rfc2217

namespace {

// What the client sent to the server since the last look.
size_t Wyslane(int serwer) {
  uint8_t bufor[4096];
  size_t razem = 0;
  ssize_t n;
  while ((n = recv(serwer, bufor, sizeof bufor, MSG_DONTWAIT)) > 0) razem += static_cast<size_t>(n);
  return razem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using rfc2217::ClientProbe;
  FuzzedDataProvider dane(data, size);
  int para[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, para) != 0) return 0;
  {
    rfc2217::Client klient;
    ClientProbe::Polaczony(klient, para[0], dane.ConsumeBool());
    Wyslane(para[1]);
    size_t odebrane = 0, odpowiedzi = 0;
    while (dane.remaining_bytes() > 0) {
      switch (dane.ConsumeIntegralInRange(0, 7)) {
        case 0:
        case 1: {
          const auto bajty = dane.ConsumeBytes<uint8_t>(dane.ConsumeIntegralInRange<size_t>(1, 300));
          ClientProbe::Odebrane(klient, bajty);
          // Answers only: at most one three-byte answer for each three-byte request,
          // which may have come in pieces.
          odebrane += bajty.size();
          odpowiedzi += Wyslane(para[1]);
          Wymagane(odpowiedzi <= odebrane);
          break;
        }
        case 2: {
          uint8_t bufor[64];
          const size_t n = dane.ConsumeIntegralInRange<size_t>(1, sizeof bufor);
          uint32_t bledy = 0, blad = 0;
          const long k = klient.Receive(bufor, n, bledy, blad);
          Wymagane(k >= -1 && k <= static_cast<long>(n));
          Wymagane((bledy & ~BledyLinii) == 0);
          break;
        }
        case 3: {
          win::LineSettings s;
          s.baudRate = dane.ConsumeIntegralInRange<uint32_t>(50, 4000000);
          s.dataBits = dane.ConsumeIntegralInRange<uint8_t>(5, 8);
          s.parity = dane.ConsumeIntegralInRange<uint8_t>(0, 4);
          s.stopBits = dane.ConsumeIntegralInRange<uint8_t>(0, 2);
          klient.Configure(s);
          break;
        }
        case 4: {
          const uint8_t co = dane.ConsumeIntegral<uint8_t>();
          klient.Purge(co & 1, co & 2);
          break;
        }
        case 5: {
          const auto bajty = dane.ConsumeBytes<uint8_t>(dane.ConsumeIntegralInRange<size_t>(1, 40));
          uint32_t blad = 0;
          klient.Send(bajty.data(), bajty.size(), blad);
          break;
        }
        case 6: {
          // A read right after a line change waits for the server's report; no change
          // is made here, so it never waits.
          Wymagane(!ClientProbe::CzekaNaLinie(klient));
          uint32_t ms = 0;
          if (klient.ModemStatus(ms) == 0) Wymagane((ms & ~0xF0u) == 0);
          break;
        }
        default: {
          const uint8_t co = dane.ConsumeIntegral<uint8_t>();
          if (co & 1)
            klient.SetCtsFlow(co & 2);
          else
            klient.SetBreak(co & 2);
          break;
        }
      }
      ClientProbe::Sprawdzenie(klient);
      Wyslane(para[1]);
    }
  }
  close(para[1]);
  return 0;
}

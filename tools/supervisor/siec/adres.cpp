#include "tools/supervisor/siec/adres.h"

#include <arpa/inet.h>

#include <charconv>

namespace siec {

bool OdczytanieAdresu(std::string_view url, Adres &adres, std::string &blad) {
  Adres a;
  std::string_view reszta;
  if (url.starts_with("mqtt://")) {
    reszta = url.substr(7);
  } else if (url.starts_with("mqtts://")) {
    a.tls = true;
    reszta = url.substr(8);
  } else {
    blad = "adres brokera ma postać mqtt://HOST:PORT albo mqtts://HOST:PORT";
    return false;
  }
  if (!reszta.empty() && reszta.back() == '/') reszta.remove_suffix(1);
  std::string_view host = reszta, port;
  if (reszta.starts_with('[')) {
    const size_t koniec = reszta.find(']');
    if (koniec == std::string_view::npos) {
      blad = "adres IPv6 brokera bez zamykającego nawiasu";
      return false;
    }
    host = reszta.substr(1, koniec - 1);
    std::string_view po = reszta.substr(koniec + 1);
    if (!po.empty() && !po.starts_with(':')) {
      blad = "po adresie IPv6 brokera może stać tylko :PORT";
      return false;
    }
    if (!po.empty()) port = po.substr(1);
  } else if (const size_t dwukropek = reszta.rfind(':'); dwukropek != std::string_view::npos) {
    host = reszta.substr(0, dwukropek);
    port = reszta.substr(dwukropek + 1);
  }
  // A user, a path or a query in the address would be silently dropped; the login
  // comes from its own file, never from a command line others can read in ps.
  // A password in the address would be seen by every user in ps: it is refused, and
  // the address is not repeated in the reason.
  if (reszta.find('@') != std::string_view::npos) {
    blad = "adres brokera nie może zawierać użytkownika ani hasła; te są w pliku logowania";
    return false;
  }
  const bool ipv6 = reszta.starts_with('[');
  if (host.empty() || (!ipv6 && host.find_first_of("/@?#: ") != std::string_view::npos)) {
    blad = "zła nazwa hosta brokera: " + std::string(host);
    return false;
  }
  a.host = std::string(host);
  a.port = a.tls ? 8883 : 1883;
  if (!port.empty()) {
    int p = 0;
    const auto [koniec, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || koniec != port.data() + port.size() || p < 1 || p > 65535) {
      blad = "zły port brokera: " + std::string(port);
      return false;
    }
    a.port = p;
  }
  adres = a;
  return true;
}

bool AdresLokalny(const Adres &adres) {
  in_addr v4{};
  if (inet_pton(AF_INET, adres.host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return adres.host == "localhost" || adres.host == "::1";
}

}  // namespace siec

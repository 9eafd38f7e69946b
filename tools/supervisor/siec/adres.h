// Where the broker is: mqtt://HOST:PORT or mqtts://HOST:PORT, as a person writes it on
// the command line or in the job file.
#pragma once

#include <string>
#include <string_view>

namespace siec {

struct Adres {
  bool tls = false;  // mqtts: TLS with the broker's certificate and host name checked
  std::string host;  // a name or an address; [v6] without its brackets
  int port = 0;
};

// False with a Polish reason when `url` is not such an address. The port may be left
// out: 1883 for mqtt, 8883 for mqtts, the ports registered for MQTT.
bool OdczytanieAdresu(std::string_view url, Adres &adres, std::string &blad);

// Whether the broker is on this machine (localhost, 127.0.0.0/8, ::1), where a
// password may go without TLS.
bool AdresLokalny(const Adres &adres);

}  // namespace siec

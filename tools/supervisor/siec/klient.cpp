#include "tools/supervisor/siec/klient.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace siec {

namespace {

std::once_flag biblioteka;

std::string Powod(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

}  // namespace

KlientMqtt::KlientMqtt() = default;

KlientMqtt::~KlientMqtt() { stop(); }

bool KlientMqtt::start(const UstawieniaKlienta &u, Zdarzenia z, std::string &blad) {
  std::call_once(biblioteka, [] { mosquitto_lib_init(); });
  u_ = u;
  z_ = std::move(z);
  m_ = mosquitto_new(u.idKlienta.empty() ? nullptr : u.idKlienta.c_str(), !u.trwalaSesja, this);
  if (m_ == nullptr) {
    blad = "nie można utworzyć klienta MQTT";
    return false;
  }
  mosquitto_threaded_set(m_, true);
  mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(m_, NaPolaczenie);
  mosquitto_disconnect_callback_set(m_, NaRozlaczenie);
  mosquitto_publish_callback_set(m_, NaPublikacje);
  mosquitto_message_callback_set(m_, NaWiadomosc);
  mosquitto_log_callback_set(m_, NaLog);
  int rc = MOSQ_ERR_SUCCESS;
  if (!u.uzytkownik.empty())
    rc = mosquitto_username_pw_set(m_, u.uzytkownik.c_str(), u.haslo.c_str());
  if (rc == MOSQ_ERR_SUCCESS && !u.tematWoli.empty())
    rc = mosquitto_will_set(m_, u.tematWoli.c_str(), static_cast<int>(u.trescWoli.size()),
                            u.trescWoli.data(), 1, true);
  if (rc == MOSQ_ERR_SUCCESS && u.adres.tls) {
    if (!u.plikCa.empty() && ::access(u.plikCa.c_str(), R_OK) != 0) {
      blad = "nie można czytać pliku CA " + u.plikCa + ": " + std::strerror(errno);
      stop();
      return false;
    }
    rc = mosquitto_tls_set(m_, u.plikCa.empty() ? nullptr : u.plikCa.c_str(),
                           u.plikCa.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    // The certificate is checked against the CA and the host name against it: a
    // broker that shows another name's certificate is refused.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(m_, 1, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(m_, false);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    blad = "złe ustawienia klienta MQTT: " + Powod(rc);
    stop();
    return false;
  }
  koniec_ = false;
  watek_ = std::thread([this] { petla(); });
  return true;
}

void KlientMqtt::stop() {
  if (m_ == nullptr) return;
  {
    std::lock_guard<std::mutex> l(mutex_);
    koniec_ = true;
  }
  budzik_.notify_all();
  mosquitto_disconnect(m_);
  if (watek_.joinable()) watek_.join();
  mosquitto_destroy(m_);
  m_ = nullptr;
  polaczony_ = false;
}

void KlientMqtt::uspienie(int sekundy) {
  std::unique_lock<std::mutex> l(mutex_);
  budzik_.wait_for(l, std::chrono::seconds(sekundy), [this] { return koniec_.load(); });
}

void KlientMqtt::petla() {
  int przerwa = u_.pierwszaPrzerwa;
  bool pierwszy = true;
  while (!koniec_) {
    przyjety_ = false;
    int rc = pierwszy ? mosquitto_connect(m_, u_.adres.host.c_str(), u_.adres.port, u_.keepalive)
                      : mosquitto_reconnect(m_);
    pierwszy = false;
    if (rc != MOSQ_ERR_SUCCESS) {
      if (z_.blad && !koniec_)
        z_.blad("nie można połączyć z brokerem " + u_.adres.host + ":" +
                std::to_string(u_.adres.port) + ": " + Powod(rc));
    } else {
      while (!koniec_ && (rc = mosquitto_loop(m_, 1000, 1)) == MOSQ_ERR_SUCCESS) {
      }
      // A clean disconnect asked for by stop() leaves the loop with success.
      if (koniec_ && rc == MOSQ_ERR_SUCCESS) {
        for (int i = 0; i < 20 && mosquitto_loop(m_, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
      }
    }
    if (polaczony_.exchange(false) && z_.rozlaczono) z_.rozlaczono();
    if (koniec_) break;
    // A connection the broker accepted starts the pauses anew; failed attempts make
    // them longer, so that a shop's hundred registers do not hammer a broker that is down.
    if (przyjety_) przerwa = u_.pierwszaPrzerwa;
    uspienie(przerwa);
    przerwa = std::min(przerwa * 2, u_.ostatniaPrzerwa);
  }
}

int KlientMqtt::publikacja(const std::string &temat, const std::string &tresc, int qos,
                           bool zachowana) {
  if (m_ == nullptr) return 0;
  int mid = 0;
  const int rc = mosquitto_publish(m_, &mid, temat.c_str(), static_cast<int>(tresc.size()),
                                   tresc.data(), qos, zachowana);
  // Not connected: libmosquitto keeps a QoS 1 message queued and sends it when the
  // connection is back; one of QoS 0 is gone.
  if (rc == MOSQ_ERR_SUCCESS || (rc == MOSQ_ERR_NO_CONN && qos > 0)) return mid;
  return 0;
}

void KlientMqtt::subskrypcja(const std::string &wzorzec, int qos) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    subskrypcje_.emplace_back(wzorzec, qos);
  }
  if (polaczony_) mosquitto_subscribe(m_, nullptr, wzorzec.c_str(), qos);
}

void KlientMqtt::NaPolaczenie(mosquitto *m, void *ja, int rc) {
  auto *k = static_cast<KlientMqtt *>(ja);
  if (rc != 0) {
    if (k->z_.blad) k->z_.blad(std::string("broker odmówił połączenia: ") + mosquitto_connack_string(rc));
    return;
  }
  k->przyjety_ = true;
  std::vector<std::pair<std::string, int>> s;
  {
    std::lock_guard<std::mutex> l(k->mutex_);
    s = k->subskrypcje_;
  }
  for (const auto &[wzorzec, qos] : s) mosquitto_subscribe(m, nullptr, wzorzec.c_str(), qos);
  k->polaczony_ = true;
  if (k->z_.polaczono) k->z_.polaczono();
}

void KlientMqtt::NaRozlaczenie(mosquitto *, void *, int) {
  // The loop returns after this; petla() tells the loss once it has.
}

void KlientMqtt::NaPublikacje(mosquitto *, void *ja, int mid) {
  auto *k = static_cast<KlientMqtt *>(ja);
  if (k->z_.potwierdzono) k->z_.potwierdzono(mid);
}

void KlientMqtt::NaWiadomosc(mosquitto *, void *ja, const mosquitto_message *m) {
  auto *k = static_cast<KlientMqtt *>(ja);
  if (!k->z_.wiadomosc || m == nullptr || m->topic == nullptr) return;
  Wiadomosc w;
  w.temat = m->topic;
  if (m->payload != nullptr && m->payloadlen > 0)
    w.tresc.assign(static_cast<const char *>(m->payload), static_cast<size_t>(m->payloadlen));
  w.zachowana = m->retain;
  k->z_.wiadomosc(w);
}

void KlientMqtt::NaLog(mosquitto *, void *ja, int poziom, const char *tekst) {
  // Only the errors: libmosquitto writes TLS failures here (a certificate refused,
  // another host name) and nothing else says why a connection failed.
  auto *k = static_cast<KlientMqtt *>(ja);
  if ((poziom & MOSQ_LOG_ERR) != 0 && tekst != nullptr && k->z_.blad) k->z_.blad(tekst);
}

}  // namespace siec

#include "platform/ports/rfc2217port.h"

#include "platform/rfc2217/rfc2217client.h"

namespace win::detail {
namespace {

class Rfc2217Port : public PortBackend {
 public:
  // The comm layer acknowledges every time WaitFd turns readable: the bytes go from
  // the socket to the port's queue in the thread that waits for them.
  uint32_t Open(const std::string &value) {
    uint32_t error = client_.Open(value);
    if (error == 0) client_.CallerReads();
    return error;
  }

  void Close() override { client_.Close(); }
  int WaitFd() override { return client_.NewsFd(); }
  void Acknowledge() override { client_.Acknowledge(); }
  Clock::time_point NextDue() override { return Clock::time_point::max(); }
  // Every report of the server wakes WaitFd.
  bool NeedsModemPolling() override { return false; }

  LineSettings Settings() override { return client_.CurrentSettings(); }
  // The settings go into the stream behind the bytes already sent, so the server
  // applies them after those bytes have left its line.
  uint32_t Configure(const LineSettings &s) override {
    return client_.Configure(s);
  }

  uint32_t SetRts(bool on) override { return client_.SetRts(on); }
  uint32_t SetDtr(bool on) override { return client_.SetDtr(on); }
  uint32_t SetBreak(bool on) override { return client_.SetBreak(on); }
  uint32_t ModemStatus(uint32_t &status) override { return client_.ModemStatus(status); }

  long Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) override {
    return client_.Receive(data, n, errors, error);
  }
  long Send(const uint8_t *data, size_t n, uint32_t &error) override { return client_.Send(data, n, error); }
  bool OutputEmpty() override { return client_.OutputEmpty(); }
  void Purge(bool rx, bool tx) override { client_.Purge(rx, tx); }
  std::string GoneReason() override { return client_.LostReason(); }

 private:
  rfc2217::Client client_;
};

}  // namespace

std::unique_ptr<PortBackend> OpenRfc2217Port(const std::string &value, uint32_t &error) {
  auto port = std::make_unique<Rfc2217Port>();
  error = port->Open(value);
  if (error != 0) return nullptr;
  return port;
}

}  // namespace win::detail

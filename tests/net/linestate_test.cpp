// Line errors a network serial server reports (NOTIFY-LINESTATE), through the comm
// layer of an rfc2217:// port with fAbortOnError: whenever the report comes against
// the next command's purge, it fails the transfer of its byte or a later one (the next,
// unless a busy machine held the report up past it), and it is in the byte trace.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/win/win32.h"
#include "tests/common/trace_counter.h"
#include "tests/common/wait.h"
#include "tests/net/fakeserver.h"

namespace {

using namespace rfc2217;
using nettest::FakeServer;

struct Port {
  win::HANDLE h = win::INVALID_HANDLE_VALUE;
  explicit Port(const std::string &url) {
    h = win::CreateFileA(url.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING, 0,
                         nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return;
    win::DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    win::GetCommState(h, &dcb);
    dcb.fAbortOnError = 1;
    win::SetCommState(h, &dcb);
    win::COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = 5000;
    t.WriteTotalTimeoutConstant = 5000;
    win::SetCommTimeouts(h, &t);
  }
  ~Port() {
    if (h != win::INVALID_HANDLE_VALUE) win::CloseHandle(h);
  }
  bool Write(uint8_t b) {
    win::DWORD n = 0;
    return win::WriteFile(h, &b, 1, &n, nullptr) && n == 1;
  }
  bool Read() {
    uint8_t b = 0;
    win::DWORD n = 0;
    return win::ReadFile(h, &b, 1, &n, nullptr) && n == 1;
  }
};

Bytes LineState(uint8_t state) {
  Bytes b;
  AppendComPort(b, NOTIFY_LINESTATE + SERVER_OFFSET, state);
  return b;
}

TEST(NetworkLineErrors, AReportIsNeverLostWhateverItsTimingAgainstThePurge) {
  const struct {
    const char *name;
    // What the host does up to the command's purge; the server's report comes meanwhile.
    std::function<bool(FakeServer &, Port &)> before;
  } cases[] = {
      {"just behind its byte",
       [](FakeServer &server, Port &port) {
         Bytes in;
         AppendData(in, reinterpret_cast<const uint8_t *>("A"), 1);
         Bytes report = LineState(LINE_PARITY);
         in.insert(in.end(), report.begin(), report.end());
         server.Push(in);
         return port.Read();
       }},
      {"just before the answer to a DTR change",
       [](FakeServer &server, Port &port) {
         server.SetBeforeAnswer([](uint8_t command, uint8_t value) {
           return command == SET_CONTROL && value == CONTROL_DTR_ON ? LineState(LINE_PARITY) : Bytes{};
         });
         win::DWORD ms = 0;
         win::EscapeCommFunction(port.h, win::CLRDTR);
         win::EscapeCommFunction(port.h, win::SETDTR);
         // Waits for the server's answer to the change, so the report is in.
         win::GetCommModemStatus(port.h, &ms);
         server.SetBeforeAnswer(nullptr);
         return true;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    testcommon::TraceCounter trace;
    int rounds = 0, lost = 0, failed = 0;
    {
      Port port(server.Url());
      ASSERT_NE(port.h, win::INVALID_HANDLE_VALUE);
      for (; rounds < 20; ++rounds) {
        bool ok = c.before(server, port);
        win::PurgeComm(port.h, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR);
        ok = port.Write(0x05) && ok;
        if (!ok) {
          ++failed;
          EXPECT_EQ(win::GetLastError(), win::ERROR_OPERATION_ABORTED);
        }
        // A report that came after that transfer (a busy machine may hold it up) fails
        // a later one: it is never lost.
        win::DWORD errors = 0;
        bool seen = testcommon::WaitUntil([&] {
          win::DWORD e = 0;
          win::ClearCommError(port.h, &e, nullptr);
          errors |= e;
          return errors != 0;
        });
        if (!seen) ++lost;
        EXPECT_EQ(errors, win::CE_RXPARITY);
        EXPECT_TRUE(port.Write(0x05));
      }
    }
    EXPECT_EQ(lost, 0) << "of " << rounds << "; transfers failed: " << failed;
    trace.Stop();
    EXPECT_EQ(trace.Count("error=parity") + trace.Count("line-error parity"), rounds);
  }
}

}  // namespace

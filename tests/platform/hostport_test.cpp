// HOST:PORT as the network port's value and morvidt-sim's --listen take it.
#include "platform/rfc2217/hostport.h"

#include <gtest/gtest.h>

using platform::HostPort;

TEST(HostPort, SplitsAndJoins) {
  struct Case {
    const char *text;
    bool ok;
    const char *host;
    unsigned port;
  } cases[] = {
      {"example.org:2217", true, "example.org", 2217},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"[::1]:65535", true, "::1", 65535},
      {"[fe80::1%eth0]:7000", true, "fe80::1%eth0", 7000},
      {"host:65536", false, "", 0},
      {"host:123456", false, "", 0},
      {"host:-1", false, "", 0},
      {"host:", false, "", 0},
      {":7000", false, "", 0},
      {"2217", false, "", 0},
      {"::1:7000", false, "", 0},
      {"[::1]", false, "", 0},
      {"[::1]7000", false, "", 0},
      {"[]:7000", false, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    HostPort hp;
    ASSERT_EQ(platform::SplitHostPort(c.text, hp), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(hp.host, c.host);
    EXPECT_EQ(hp.port, c.port);
    EXPECT_EQ(hp.bracketed, c.text[0] == '[');
    // Joined again, the address reads back as it was written (brackets for IPv6 only).
    EXPECT_EQ(platform::JoinHostPort(hp.host, std::to_string(hp.port)), c.text);
  }
}

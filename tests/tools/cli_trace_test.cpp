// The byte trace of MORVIDT_TRACE as morvidt-cli writes it: a status read on the
// simulated reader line by line, the same bytes over a network port, and a trace
// file that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "sim/cardimage.h"
#include "tests/editor/card_helpers.h"
#include "tests/common/child.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_process.h"
#include "tests/common/paths.h"

namespace {

using namespace cardtest;
using namespace clitest;

struct Trace {
  std::string header;               // the first line, without its time stamp and writer
  std::vector<std::string> events;  // each line without its time stamp and writer
  std::vector<std::string> writers; // each event's writer, "NAME[PID]"
  // The "sched" lines, apart: what they say depends on who runs the test.
  std::vector<std::string> scheduling;
  bool ordered = true;              // time stamps are numbers that never go back
};

Trace ReadTrace(const std::string &path) {
  Trace t;
  std::istringstream in(ReadFile(path));
  std::string line;
  long long last = -1;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    const std::string stamp = line.substr(0, space);
    if (space == std::string::npos || stamp.empty() || stamp.find_first_not_of("0123456789") != std::string::npos) {
      t.ordered = false;
      continue;
    }
    long long us = std::stoll(stamp);
    if (us < last) t.ordered = false;
    last = us;
    const size_t second = line.find(' ', space + 1);
    std::string writer = line.substr(space + 1, second - space - 1), rest = line.substr(second + 1);
    if (second == std::string::npos || !std::regex_match(writer, std::regex(R"([^ ]+\[\d+\])"))) {
      t.ordered = false;
      continue;
    }
    if (t.header.empty()) {
      t.header = rest;
    } else if (std::regex_match(rest, std::regex(R"(#\d+ sched .*)"))) {
      t.scheduling.push_back(rest);
    } else {
      t.events.push_back(rest);
      t.writers.push_back(writer);
    }
  }
  return t;
}

class CliTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    image_ = dir_.Path() + "/card.img";
    // Random bytes around records of digits, which a card file carries.
    sim::CardMemory card = RandomCard(3);
    for (int i = 0; i < LiczbaRekordow; ++i) PutRecord(card, i, Digits(3, i));
    ASSERT_TRUE(sim::SaveCardImage(image_, card));
    trace_ = dir_.Path() + "/trace.txt";
  }

  testcommon::WorkDir dir_;
  std::string image_;
  std::string trace_;
};

// The opening probe, then the reader link's opening: its settings, the loop-back test
// of the reader's lines (RTS to CTS, DTR to RI), and the status request 0x01 with odd
// parity answered by the status byte.
TEST_F(CliTrace, StatusReadLineByLine) {
  const std::string value = "sim:reader:" + image_;
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", value}, {"MORVIDT_TRACE", trace_}});
  ASSERT_EQ(r.status, 0) << r.err;

  Trace t = ReadTrace(trace_);
  EXPECT_TRUE(t.ordered);
  EXPECT_TRUE(t.header.starts_with("trace started ")) << t.header;
  const std::string open = "open COM1 MORVIDT_COM1=" + value + " -> simulated device reader (argument " + image_ + ")";
  const std::vector<std::string> expected = {
      "#1 " + open,
      "#1 settings 9600 8 none 1 flow=none",
      "#1 out rts=1",
      "#1 out dtr=1",
      "#1 in cts=1 dsr=0 ri=1 dcd=0",
      "#1 close",
      "#2 " + open,
      "#2 settings 9600 8 none 1 flow=none",
      "#2 out rts=1",
      "#2 out dtr=1",
      "#2 in cts=1 dsr=0 ri=1 dcd=0",
      "#2 settings 19200 8 even 1 flow=cts",
      "#2 out dtr=0",
      "#2 in ri=0",
      "#2 out rts=0",
      "#2 in cts=0",
      "#2 out rts=1",
      "#2 in cts=1",
      "#2 out dtr=0",
      "#2 out dtr=1",
      "#2 in ri=1",
      "#2 purge tx-abort rx-abort tx-clear rx-clear",
      "#2 settings 19200 8 odd 1 flow=cts",
      "#2 tx 0x01 odd",
      "#2 rx 0x0F odd",
      "#2 purge tx-abort rx-abort tx-clear rx-clear",
      "#2 close",
  };
  EXPECT_EQ(t.events, expected);
  // The reader link's threads asked for priority; the probe before them did not.
  ASSERT_EQ(t.scheduling.size(), 1u);
  EXPECT_TRUE(t.scheduling[0].starts_with("#2 sched real-time ")) << t.scheduling[0];
}

// write holds the port from its backup's read to its verification's end: the probe and
// one opening, with no gap in which another program could take the reader.
TEST_F(CliTrace, WriteOpensThePortOnceForBackupWriteAndVerification) {
  std::string records[LiczbaRekordow];
  for (int i = 0; i < LiczbaRekordow; ++i) records[i] = Digits(7, i);
  WriteFile("card.txt", CardFile(9, records));
  const std::string value = "sim:reader:" + image_;
  Result r = RunCli({"write", "--backup", "old.txt", "card.txt"}, {{"MORVIDT_COM1", value}, {"MORVIDT_TRACE", trace_}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> openings;
  for (const std::string &e : ReadTrace(trace_).events)
    if (e.find(" open COM1 ") != std::string::npos || e.ends_with(" close")) openings.push_back(e.substr(0, e.find(' ', 3)));
  EXPECT_EQ(openings, (std::vector<std::string>{"#1 open", "#1 close", "#2 open", "#2 close"}));
}

// Two commands append to one trace: a loop-back plug in place of the reader, and a
// port that does not open.
TEST_F(CliTrace, LoopBackAndFailedOpening) {
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", "sim:loop"}, {"MORVIDT_TRACE", trace_}});
  ASSERT_EQ(r.status, 54) << r.err;  // the loop-back plug echoes the request: a wrong card type
  Result missing =
      RunCli({"status"}, {{"MORVIDT_COM1", dir_.Path() + "/ttyUSB9"}, {"MORVIDT_TRACE", trace_}});
  ASSERT_EQ(missing.status, 44);

  Trace t = ReadTrace(trace_);
  EXPECT_TRUE(t.ordered);
  ASSERT_FALSE(t.events.empty());
  EXPECT_EQ(t.events.back(), "#1 open-failed COM1 MORVIDT_COM1=" + dir_.Path() + "/ttyUSB9: no such device");
  // The plug answers the status request with the request itself, with the parity it
  // was sent with.
  auto tx = std::find(t.events.begin(), t.events.end(), "#2 tx 0x01 odd");
  ASSERT_NE(tx, t.events.end());
  EXPECT_EQ(*(tx + 1), "#2 rx 0x01 odd");
  // Each line names the run that wrote it: both runs have a port #1.
  const std::string first = t.writers.front(), second = t.writers.back();
  EXPECT_TRUE(first.starts_with("morvidt-cli[")) << first;
  EXPECT_TRUE(second.starts_with("morvidt-cli[")) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(std::count(t.writers.begin(), t.writers.end(), first) + std::count(t.writers.begin(), t.writers.end(), second),
            static_cast<long>(t.writers.size()));
}

// The same events over a network serial port, through morvidt-sim.
TEST_F(CliTrace, NetworkPort) {
  if (testcommon::BuiltFile("morvidt-sim").empty()) GTEST_SKIP() << "morvidt-sim is not built";
  testcommon::Child server;
  ASSERT_TRUE(server.Start({testcommon::BuiltFile("morvidt-sim"), "--listen", "127.0.0.1:0", "--card", image_}));
  const std::string url = server.ReadLine();
  ASSERT_TRUE(url.starts_with("rfc2217://127.0.0.1:")) << url;

  Result r = RunCli({"status"}, {{"MORVIDT_COM1", url}, {"MORVIDT_TRACE", trace_}});
  ASSERT_EQ(r.status, 0) << r.err;

  Trace t = ReadTrace(trace_);
  EXPECT_TRUE(t.ordered);
  ASSERT_FALSE(t.events.empty());
  EXPECT_EQ(t.events.front(), "#1 open COM1 MORVIDT_COM1=" + url + " -> network serial server " + url.substr(10));
  std::vector<std::string> exchange;
  for (const std::string &e : t.events)
    if (e.starts_with("#2 settings") || e.starts_with("#2 tx") || e.starts_with("#2 rx")) exchange.push_back(e);
  const std::vector<std::string> expected = {"#2 settings 9600 8 none 1 flow=none",
                                             "#2 settings 19200 8 even 1 flow=cts",
                                             "#2 settings 19200 8 odd 1 flow=cts", "#2 tx 0x01 odd", "#2 rx 0x0F odd"};
  EXPECT_EQ(exchange, expected);
  EXPECT_EQ(t.events.back(), "#2 close");
}

// A trace that cannot be written does not stop the command: one warning, nothing else.
TEST_F(CliTrace, UnwritableFileWarnsOnce) {
  const std::string bad = dir_.Path() + "/no/such/dir/trace.txt";
  Result r = RunCli({"read", "-o", "card.txt"}, {{"MORVIDT_COM1", "sim:reader:" + image_}, {"MORVIDT_TRACE", bad}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "morvidt-cli: MORVIDT_TRACE: cannot open " + bad + ": No such file or directory; no trace is recorded\n");
  EXPECT_EQ(ReadFile("card.txt").substr(0, 9), "#\r\n#\r\n#\r\n");
}

// Standard error takes the trace with "-".
TEST_F(CliTrace, StandardError) {
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", "sim:reader:" + image_}, {"MORVIDT_TRACE", "-"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("] #2 tx 0x01 odd\n"), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\d+ morvidt-cli\[\d+\] trace started )"))) << r.err;
}

}  // namespace

// The port map's files: their text, the order in which a port's value is looked up,
// and what a bad line does to an opening.
#include "platform/ports/portmapfile.h"

#include <gtest/gtest.h>

#include "platform/ports/portmap.h"
#include "platform/win/win32.h"
#include "tests/common/env.h"
#include "tests/common/files.h"
#include "tests/common/portmapfiles.h"

namespace {

using portmap::Source;

TEST(PortMapText, EntriesCommentsAndBlanks) {
  const portmap::MapText map = portmap::ParseMapText(
      "# the counter\n"
      "\n"
      "  com1=/dev/serial/by-id/usb-X_Y-if00-port0  \r\n"
      "COM255 = rfc2217://127.0.0.1:4001\n"
      "COM12\t=\tsim:reader:/tmp/card #2.img");
  // Lines count from 1, so 0 means that no line was bad. Both checks are ASSERTs because the code
  // below indexes three entries.
  ASSERT_EQ(map.badLine, 0u) << map.problem;
  ASSERT_EQ(map.entries.size(), 3u);
  EXPECT_EQ(map.entries[0].port, 1u);
  EXPECT_EQ(map.entries[0].value, "/dev/serial/by-id/usb-X_Y-if00-port0");
  EXPECT_EQ(map.entries[0].line, 3u);
  EXPECT_EQ(map.entries[1].port, 255u);
  EXPECT_EQ(map.entries[2].value, "sim:reader:/tmp/card #2.img");
}

TEST(PortMapText, BadLinesAreNamed) {
  struct Case {
    const char *text;
    unsigned line;
    const char *problem;
  } cases[] = {
      {"COM1 /dev/ttyUSB0\n", 1, "expected COMn = VALUE"},
      {"# ok\nCOM0 = /dev/ttyS0\n", 2, "'COM0' is not a port from COM1 to COM255"},
      {"COM256 = x\n", 1, "'COM256' is not a port from COM1 to COM255"},
      {"COM01 = x\n", 1, "'COM01' is not a port from COM1 to COM255"},
      {"PORT1 = x\n", 1, "'PORT1' is not a port from COM1 to COM255"},
      {"COM3 =   \n", 1, "COM3 has no value"},
      {"COM3 = a\x01z\n", 1, "the value of COM3 holds a control character"},
      {"COM2 = a\n\ncom2 = b\n", 3, "COM2 is named already on line 1"},
  };
  for (const Case &c : cases) {
    const portmap::MapText map = portmap::ParseMapText(c.text);
    EXPECT_EQ(map.badLine, c.line) << c.text;
    EXPECT_EQ(map.problem, c.problem) << c.text;
  }
}

// WithEntry works on text alone, without touching a file. Lines for other ports keep their order
// and spelling, here the lower-case com2.
TEST(PortMapText, WithEntryReplacesTheLineOrAddsOne) {
  const std::string text = "# mine\ncom2 = /dev/ttyUSB1\nCOM1 = /dev/ttyUSB0\n";
  EXPECT_EQ(portmap::WithEntry(text, 1, "sim:reader"), "# mine\ncom2 = /dev/ttyUSB1\nCOM1 = sim:reader\n");
  // The text lacks a final newline, so one has to be added first, or the new entry would run on
  // from the comment.
  EXPECT_EQ(portmap::WithEntry("# mine", 4, "/dev/ttyACM0"), "# mine\nCOM4 = /dev/ttyACM0\n");
  EXPECT_EQ(portmap::WithEntry("", 4, "/dev/ttyACM0"), "COM4 = /dev/ttyACM0\n");
  // A commented-out line is the user's note, not the port's line.
  EXPECT_EQ(portmap::WithEntry("#COM1 = old\n", 1, "new"), "#COM1 = old\nCOM1 = new\n");
}

// Port 1 is named in both files, port 2 only in the administrator's and port 3 in neither, so each
// row shows which source wins. The default counts from zero: COM3 becomes /dev/ttyS2.
TEST(PortMapFiles, TheVariableThenTheUserThenTheAdministratorThenTtyS) {
  testcommon::PortMapFiles files;
  testcommon::ScopedEnv unset("MORVIDT_COM1", nullptr);
  files.System("COM1 = /dev/from-etc\nCOM2 = /dev/etc-two\n");
  files.User("# mine\nCOM1 = /dev/from-user\n");
  struct Case {
    unsigned port;
    const char *variable;  // MORVIDT_COM<port>, or null for unset
    const char *value;
    Source source;
    unsigned line;
  } cases[] = {
      {1, "sim:reader", "sim:reader", Source::Variable, 0},
      {1, "", "/dev/from-user", Source::UserFile, 2},
      {1, nullptr, "/dev/from-user", Source::UserFile, 2},
      {2, nullptr, "/dev/etc-two", Source::SystemFile, 2},
      {3, nullptr, "/dev/ttyS2", Source::Default, 0},
  };
  for (const Case &c : cases) {
    testcommon::ScopedEnv var("MORVIDT_COM" + std::to_string(c.port), c.variable);
    const portmap::Entry e = portmap::Lookup(c.port);
    EXPECT_EQ(e.value, c.value) << c.port;
    EXPECT_EQ(e.origin.source, c.source) << c.port;
    // The line is 0 when the value came from no file. For port 1 in the user's file it is 2,
    // because the comment above the entry counts.
    EXPECT_EQ(e.origin.line, c.line) << c.port;
    EXPECT_EQ(e.origin.file, c.source == Source::UserFile     ? files.UserPath()
                             : c.source == Source::SystemFile ? files.SystemPath()
                                                              : "");
    EXPECT_TRUE(e.problem.empty()) << e.problem;
  }
}

// A bad line in either file stops the ports it could concern; the variable still goes
// first, and a port the user's file names never reaches a bad administrator's file.
TEST(PortMapFiles, ABadLineIsReportedWithItsFileAndLine) {
  testcommon::PortMapFiles files;
  // A value inherited from the environment would win over both files and hide what is tested here.
  testcommon::ScopedEnv unset("MORVIDT_COM1", nullptr);
  testcommon::ScopedEnv unset2("MORVIDT_COM2", nullptr);
  files.User("COM1 = /dev/null\n");
  files.System("COM2 = /dev/null\nCOM2 /dev/ttyUSB0\n");
  EXPECT_EQ(portmap::Lookup(1).value, "/dev/null");
  const portmap::Entry bad = portmap::Lookup(2);
  EXPECT_EQ(bad.value, "");
  EXPECT_EQ(bad.origin.file, files.SystemPath());
  EXPECT_EQ(bad.origin.line, 2u);

  // Opening by name goes through the same lookup, so the bad file shows up as a failed opening
  // whose cause LastOpening holds.
  win::HANDLE h = win::CreateFileA("COM2", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING, 0,
                              nullptr);
  EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
  const portmap::Opening o = portmap::LastOpening();
  EXPECT_EQ(o.problem, portmap::Problem::BadValue);
  EXPECT_EQ(portmap::Where(o) + ": " + o.reason,
            files.SystemPath() + " line 2: bad port map file: expected COMn = VALUE");

  // The fault concerns COM7, but it stops COM1 too, though COM1's own line is sound and comes
  // first.
  files.User("COM1 = /dev/null\nCOM7 = \n");
  const portmap::Entry user = portmap::Lookup(1);
  EXPECT_EQ(user.origin.file, files.UserPath());
  EXPECT_EQ(user.origin.line, 2u);
  EXPECT_EQ(user.problem, "COM7 has no value");
  testcommon::PortMapEntry variable(1, "/dev/null");
  EXPECT_EQ(portmap::Lookup(1).origin.source, Source::Variable);
}

TEST(PortMapFiles, WhereSaysWhichFileAndLine) {
  testcommon::PortMapFiles files;
  testcommon::ScopedEnv unset("MORVIDT_COM4", nullptr);
  files.User("\nCOM4 = /nonexistent/ttyUSB9\n");
  // The mixed-case name still finds COM4; the opening fails because the mapped path does not
  // exist.
  EXPECT_EQ(win::CreateFileA("Com4", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING, 0,
                             nullptr),
            win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(portmap::Where(portmap::LastOpening()),
            "/nonexistent/ttyUSB9 (" + files.UserPath() + " line 2)");
  files.User("");
  EXPECT_EQ(win::CreateFileA("Com4", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING, 0,
                             nullptr),
            win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(portmap::Where(portmap::LastOpening()),
            "/dev/ttyS3 (the default: MORVIDT_COM4 is not set and no port map file names COM4)");
}

TEST(PortMapFiles, SaveKeepsTheUsersOtherLinesAndRefusesPastABadOne) {
  testcommon::PortMapFiles files;
  testcommon::ScopedEnv unset("MORVIDT_COM3", nullptr);
  std::string error;
  // No directory yet: the first save makes it.
  testcommon::ScopedEnv fresh("XDG_CONFIG_HOME", files.UserPath() + ".d/deeper");
  ASSERT_TRUE(portmap::SaveUserEntry(3, "/dev/ttyUSB0", error)) << error;
  EXPECT_EQ(testcommon::ReadFile(files.UserPath() + ".d/deeper/morvidt/porty.conf"), "COM3 = /dev/ttyUSB0\n");
  // The saved entry is found by the very next lookup, with no reload step between.
  EXPECT_EQ(portmap::Lookup(3).value, "/dev/ttyUSB0");

  // Lookups and saves follow XDG_CONFIG_HOME, so it must point back before UserPath() names the
  // file in use again.
  testcommon::ScopedEnv back("XDG_CONFIG_HOME", files.ConfigHome());
  files.User("# reader\nCOM3 = /dev/old\n");
  ASSERT_TRUE(portmap::SaveUserEntry(3, "sim:reader", error)) << error;
  EXPECT_EQ(testcommon::ReadFile(files.UserPath()), "# reader\nCOM3 = sim:reader\n");

  // COM3's line could be replaced, but the bad line after it makes the save refuse and leave the
  // text as it was.
  files.User("COM3 = a\nnonsense\n");
  EXPECT_FALSE(portmap::SaveUserEntry(3, "b", error));
  EXPECT_EQ(error, files.UserPath() + " line 2: expected COMn = VALUE (mend it first)");
  EXPECT_EQ(testcommon::ReadFile(files.UserPath()), "COM3 = a\nnonsense\n");
  files.User("");
  // A newline in the value would split the entry into two lines, the second of them not an entry.
  EXPECT_FALSE(portmap::SaveUserEntry(3, "two\nlines", error));
}

}  // namespace

// morvidt-cli ports: the serial devices as udev describes them (an FTDI adapter under
// umockdev), the saved port map, and every program's port found through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/cardimage.h"
#include "tests/common/files.h"
#include "tests/common/paths.h"
#include "tests/common/portmapfiles.h"
#include "tests/common/required_tool.h"
#include "tests/editor/card_helpers.h"
#include "tests/tools/cli_process.h"

namespace {

using namespace clitest;

// The same string must come from the recorded adapter's description: it is what a map line names
// in one test and what a save by device node has to produce in the next.
const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";

// A shell that cannot find the command returns a nonzero status as well, so a missing tool and a
// failing one both count as not there.
bool HaveUmockdev() { return std::system("umockdev-run --version >/dev/null 2>&1") == 0; }

// The words put in front of the program's own command line; the closing "--" ends umockdev-run's
// options, so that "ports" and what follows go to the program.
std::vector<std::string> UnderAdapter() {
  return {"umockdev-run", "-d", testcommon::SourcePath("tests/tools/data/ftdi-adapter.umockdev"), "--"};
}

class CliPorts : public ::testing::Test {
 protected:
  // Entries of `more` are written last and so replace the blanks: passing MORVIDT_COM5 gives that
  // port a value while 1, 2 and 3 stay blank.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const {
    std::map<std::string, std::string> env = files_.Environment();
    env["LC_ALL"] = "C.UTF-8";
    // A blank variable counts as not set. Without these, a value in the developer's own
    // environment would go before the map files under test.
    for (unsigned n : {1u, 2u, 3u, 5u}) env["MORVIDT_COM" + std::to_string(n)] = "";
    for (auto &[k, v] : more) env[k] = v;
    return env;
  }

  // Googletest builds a new fixture for each test, so a map saved by one is not seen by another.
  testcommon::PortMapFiles files_;
};

TEST_F(CliPorts, ListsTheAdapterWithItsNamesAndPorts) {
  MORVIDT_REQUIRE_TOOL(HaveUmockdev(), "umockdev-run");
  files_.User("# counter\nCOM3 = " + kById + "\nCOM2 = sim:reader\n");
  Result r = RunCli({"ports"}, Env({{"MORVIDT_COM5", "/dev/ttyUSB0"}}), false, UnderAdapter());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the part before the first blank line is compared whole; the port map that follows is
  // searched for single lines.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
            "/dev/ttyUSB0\n"
            "    by-id: " + kById + "\n"
            "    link: /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n"
            "    driver: ftdi_sio\n"
            "    usb: 0403:6001\n"
            "    manufacturer: FTDI\n"
            "    product: FT232R USB UART\n"
            "    serial: A10K3XYZ\n"
            "    port: COM3 (" + files_.UserPath() + " line 2), COM5 (MORVIDT_COM5)\n"
            "    access: yes\n"
            "1 serial device");
  // COM2 is a simulated reader, so it appears in the map but not in the adapter's port line.
  EXPECT_NE(r.out.find("  COM2 = sim:reader  (" + files_.UserPath() + " line 3)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  COM5 = /dev/ttyUSB0  (MORVIDT_COM5)\n"), std::string::npos) << r.out;
}

// A device given by its node is saved by its by-id name; the file's other lines stay.
TEST_F(CliPorts, SetSavesTheByIdName) {
  MORVIDT_REQUIRE_TOOL(HaveUmockdev(), "umockdev-run");
  files_.User("# mine\nCOM1 = sim:reader\n");
  Result r = RunCli({"ports", "set", "2", "/dev/ttyUSB0"}, Env(), false, UnderAdapter());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "COM2 = " + kById + "  saved in " + files_.UserPath() + "\n");
  EXPECT_EQ(testcommon::ReadFile(files_.UserPath()), "# mine\nCOM1 = sim:reader\nCOM2 = " + kById + "\n");
  // A second run reads the file afresh and has to lead the saved link back to the node.
  Result list = RunCli({"ports"}, Env(), false, UnderAdapter());
  EXPECT_NE(list.out.find("    port: COM2 (" + files_.UserPath() + " line 3)\n"), std::string::npos) << list.out;
}

// 0 and 256 lie just outside the range of 1 to 255.
TEST_F(CliPorts, SetRefusesWhatIsNoValue) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *err;
  } cases[] = {
      {{"ports", "set", "0", "/dev/ttyUSB0"}, 64, "ports set takes a port number from 1 to 255, not '0'"},
      {{"ports", "set", "256", "/dev/ttyUSB0"}, 64, "ports set takes a port number from 1 to 255, not '256'"},
      {{"ports", "set", "1"}, 64, "ports set takes a port number and a value (ports set N VALUE)"},
      {{"ports", "list"}, 64, "ports takes no 'list' (ports, or ports set N VALUE)"},
      {{"ports", "set", "1", "ttyUSB0"}, 64, "'ttyUSB0' is not a port map value"},
  };
  for (const Case &c : cases) {
    Result r = RunCli(c.args, Env());
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // This has to come before the file is written below: it shows that no refused command created
  // one.
  EXPECT_FALSE(std::filesystem::exists(files_.UserPath()));
  // A user's file with a bad line is not saved past.
  files_.User("COM1 == x\nCOM1 = y\n");
  // COM4 itself is acceptable; the duplicate COM1 already in the file stops the save, with 73
  // instead of the 64 of a wrong command line.
  Result bad = RunCli({"ports", "set", "4", "sim:reader"}, Env());
  EXPECT_EQ(bad.status, 73);
  EXPECT_EQ(bad.err, "morvidt-cli: COM4 was not saved: " + files_.UserPath() +
                         " line 2: COM1 is named already on line 1 (mend it first)\n");
}

// What ports set saved is where every card command finds the reader; the variable
// still goes first, and the status says where the value came from.
TEST_F(CliPorts, CommandsFindTheSavedPortAndTheVariableGoesFirst) {
  const std::string image = files_.UserPath() + ".card.img";
  sim::CardMemory card{};
  cardtest::Cell(card, cardtest::kAdresNumeruSieci) = 3;
  ASSERT_TRUE(sim::SaveCardImage(image, card));
  // This device does not exist, so the status 0 below is possible only if the user's line goes
  // before the administrator's.
  files_.System("COM1 = /nonexistent/etc-tty\n");
  Result set = RunCli({"ports", "set", "1", "sim:reader:" + image}, Env());
  ASSERT_EQ(set.status, 0) << set.err;
  Result s = RunCli({"status"}, Env());
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("port map: sim:reader:" + image + " (" + files_.UserPath() + " line 1)\n"), std::string::npos)
      << s.out;
  // The trace's open line says it too.
  Result t = RunCli({"status"}, Env({{"MORVIDT_TRACE", "-"}}));
  EXPECT_NE(t.err.find(" open COM1 sim:reader:" + image + " (" + files_.UserPath() + " line 1) -> "), std::string::npos)
      << t.err;
  // A variable naming a missing device ends in 44: there is no falling back to the saved line,
  // which would have opened.
  Result v = RunCli({"status"}, Env({{"MORVIDT_COM1", "/nonexistent/var-tty"}}));
  EXPECT_EQ(v.status, 44);
  EXPECT_NE(v.err.find("port 1, MORVIDT_COM1=/nonexistent/var-tty: no such device"), std::string::npos) << v.err;
  // Without the user's line the administrator's counts.
  files_.User("");
  Result e = RunCli({"status"}, Env());
  EXPECT_NE(e.err.find("port 1, /nonexistent/etc-tty (" + files_.SystemPath() + " line 1): no such device"),
            std::string::npos)
      << e.err;
}

TEST_F(CliPorts, ABadLineInEitherFileIsReportedWithFileAndLine) {
  struct Case {
    bool user;
    const char *text;
    const char *reason;
  } cases[] = {
      {true, "COM1 = sim:reader\nCOM2\n", "line 2: bad port map file: expected COMn = VALUE"},
      {false, "\n\nCOM300 = sim:reader\n", "line 3: bad port map file: 'COM300' is not a port from COM1 to COM255"},
  };
  // Both files are emptied first, or the bad user line of the first case would still be there in
  // the second.
  for (const Case &c : cases) {
    files_.User("");
    files_.System("");
    (c.user ? files_.User(c.text) : files_.System(c.text));
    // In the first case COM1 has a good line of its own, yet the bad COM2 line still keeps port 1
    // from opening.
    Result r = RunCli({"status"}, Env());
    EXPECT_EQ(r.status, 44);
    const std::string file = c.user ? files_.UserPath() : files_.SystemPath();
    EXPECT_NE(r.err.find("morvidt-cli: port 1, " + file + " " + c.reason + "\n"), std::string::npos) << r.err;
    Result list = RunCli({"ports"}, Env());
    EXPECT_NE(list.out.find("  " + file + " " + std::string(c.reason).substr(0, 7)), std::string::npos) << list.out;
  }
}

}  // namespace

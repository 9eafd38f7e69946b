// The multiplexer file: what it sets, and errors that name their line.
#include "sim/muxfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "tests/common/tempdir.h"

using namespace sim;
namespace fs = std::filesystem;

namespace {

class MuxFileDir : public ::testing::Test {
 protected:
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a test names it in a channel statement.
  void SetUp() override { std::ofstream(dir / "kasa.txt") << "type 0x16\nidentifier \"ABC\"\n"; }

  testcommon::TempDir tmp{"muxfile_test"};
  // Must stay below tmp, because members are initialised in the order they are declared.
  fs::path dir = tmp.Path();
};

}  // namespace

TEST_F(MuxFileDir, StatementsSetTheMultiplexer) {
  MuxData d;
  std::string error;
  // Channel 8 names its file relative to the directory passed in, channel 1 by its full path; both
  // must be found.
  ASSERT_TRUE(ParseMuxText("# comment\n\ntext \"MX 8\"  # the text\npassword abcdefgh\n"
                           "password-wanted yes\nlate 1500\nstray 0x00,255\nchannel 8 kasa.txt\nchannel 1 " +
                               (dir / "kasa.txt").string() + "\n",
                           dir.string(), d, error))
      << error;
  EXPECT_EQ(d.text, "MX 8");
  EXPECT_EQ(d.password, "abcdefgh");
  EXPECT_TRUE(d.passwordWanted);
  EXPECT_EQ(d.lateMs, 1500);
  EXPECT_EQ(d.stray, (std::vector<uint8_t>{0x00, 0xFF}));
  // Channels count from 1 and the arrays from 0, so channel 8 is at index 7.
  EXPECT_TRUE(d.present[0] && d.present[7]);
  EXPECT_FALSE(d.present[2]);
  EXPECT_EQ(d.registers[7].type, 0x16);
}

TEST_F(MuxFileDir, ErrorsNameTheLine) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"text \"THIRTEEN CHAR\"", "line 1: the text has more than 12"},
      {"\npassword 1234567", "line 2: the password must have exactly 8"},
      {"channel 9 kasa.txt", "line 1: the channel must be 1 ... 8"},
      {"channel 0 kasa.txt", "line 1: the channel must be 1 ... 8"},
      {"channel 2 kasa.txt\nchannel 2 kasa.txt", "line 2: channel 2 is described twice"},
      {"channel 2 missing.txt", "line 1: register file"},
      {"text \"open", "line 1: a quote is not closed"},
      {"password-wanted maybe", "line 1: expected"},
      {"speed 9600", "line 1: expected"},
      {"late soon", "line 1: late takes milliseconds"},
      {"stray 0x100", "line 1: stray takes bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    MuxData d;
    std::string error;
    EXPECT_FALSE(ParseMuxText(c.text, dir.string(), d, error));
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  MuxData d;
  std::string error;
  EXPECT_FALSE(LoadMuxFile((dir / "none.txt").string(), d, error));
  EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

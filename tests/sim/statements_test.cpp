// The statement reader both device files use: words and quoting, comments, the line a
// malformed statement is on, and the file's name in a loader's error.
#include "sim/statements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/tempdir.h"

using namespace sim;
namespace fs = std::filesystem;

TEST(StatementReader, SplitsLinesIntoWords) {
  // A # outside quotes ends the line even inside a word, so a#b c gives only a. Quoted and plain
  // pieces that touch make one word, and an empty pair of quotes makes an empty word.
  struct Case {
    const char *line;
    WordText text;
    Words words;
  } cases[] = {
      {"  type\t0x16  ", WordText::AsWritten, {"type", "0x16"}},
      {"text \"A B\"  # a comment \"x", WordText::AsWritten, {"text", "A B"}},
      {"# only a comment", WordText::AsWritten, {}},
      {"a#b c", WordText::AsWritten, {"a"}},
      {"text \"# kept\"", WordText::AsWritten, {"text", "# kept"}},
      {"say \"a \\\"b\\\" \\\\\"", WordText::AsWritten, {"say", "a \"b\" \\"}},
      {"x=\"a b\"c \"\"", WordText::AsWritten, {"x=a bc", ""}},
      {"crlf ends\r", WordText::AsWritten, {"crlf", "ends"}},
      // UTF-8 becomes Windows-1250 ("Ł" 0xA3) only where asked; \xHH is a raw byte either way.
      {"name \"Ł\\xA3\"", WordText::Cp1250, {"name", "\xA3\xA3"}},
      {"name \"Ł\\xA3\"", WordText::AsWritten, {"name", "\xC5\x81\xA3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The old content must be gone afterwards, also for the comment line that gives no words.
    Words w{"left over"};
    std::string error;
    ASSERT_TRUE(SplitWords(c.line, c.text, w, error)) << error;
    EXPECT_EQ(w, c.words);
  }
}

namespace {

struct Collector {
  std::vector<Words> seen;
  // Keeps the whole statement, its name included as the first word.
  bool Take(const Words &w, std::string &) {
    seen.push_back(w);
    return true;
  }
  bool Refuse(const Words &w, std::string &error) {
    // w[1] exists because the table asks for one value, and the count is checked before the
    // handler is called.
    error = "no " + w[1];
    return false;
  }
};

// Name, fewest and most values without the name itself, handler, and the usage text for Misfit.
const Statement<Collector> kTable[] = {
    {"one", 1, 1, &Collector::Take, "1 value"},
    {"some", 0, 2, &Collector::Take, "up to 2 values"},
    {"never", 1, 1, &Collector::Refuse, "1 value"},
};

// Neither function gives a line number; ReadStatements puts it in front of the message, as it does
// for a handler's own error.
std::string Unknown(const Words &w) { return "unknown '" + w[0] + "'"; }
std::string Misfit(const Statement<Collector> &s) { return std::string(s.name) + " takes " + s.usage; }

}  // namespace

TEST(StatementReader, ErrorsNameTheLine) {
  struct Case {
    const char *text;
    const char *error;  // empty: read whole
  } cases[] = {
      {"one 1\n\n# note\nsome\nsome a \"b c\"\r\n", ""},
      {"one 1\n\ntwo 2\n", "line 3: unknown 'two'"},
      {"one\n", "line 1: one takes 1 value"},
      {"some\nsome a b c\n", "line 2: some takes up to 2 values"},
      {"one 1\nnever x\n", "line 2: no x"},
      {"one 1\r\none \"open\n", "line 2: a quote is not closed"},
      {"one \"a\\qb\"", "line 1: unknown escape \\q"},
      {"one \"a\\", "line 1: a quote is not closed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Collector collector;
    std::string error;
    bool ok = ReadStatements(c.text, WordText::AsWritten, collector, kTable, Unknown, Misfit, error);
    // Success and an empty message must go together.
    EXPECT_EQ(ok, *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
  // A fresh collector, to check that statements arrive in file order and that a quoted "b c" stays
  // one word.
  Collector collector;
  std::string error;
  ASSERT_TRUE(ReadStatements("one 1\nsome\nsome a \"b c\"\n", WordText::AsWritten, collector, kTable, Unknown,
                             Misfit, error));
  EXPECT_EQ(collector.seen, (std::vector<Words>{{"one", "1"}, {"some"}, {"some", "a", "b c"}}));
}

TEST(StatementReader, LoaderNamesTheFile) {
  testcommon::TempDir temp("statements_test");
  fs::path dir = temp.Path();
  std::ofstream(dir / "a.txt") << "one 1\nwrong\n";
  // Gives ReadStatements the two-argument form the loader calls; what was collected is thrown
  // away, as only the error matters here.
  auto parse = [](const std::string &text, std::string &error) {
    Collector collector;
    return ReadStatements(text, WordText::AsWritten, collector, kTable, Unknown, Misfit, error);
  };
  std::string error;
  EXPECT_FALSE(LoadStatementFile((dir / "a.txt").string(), "test file", parse, error));
  // The loader puts the kind of file and its path before the parser's message, joined by a comma.
  // A file that cannot be opened has no line, so a colon and the system's reason follow the path
  // instead.
  EXPECT_EQ(error, "test file " + (dir / "a.txt").string() + ", line 2: unknown 'wrong'");
  EXPECT_FALSE(LoadStatementFile((dir / "none.txt").string(), "test file", parse, error));
  EXPECT_EQ(error, "test file " + (dir / "none.txt").string() + ": No such file or directory");
}

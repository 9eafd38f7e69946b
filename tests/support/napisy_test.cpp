// Text fields and helpers, as tables of cases.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/napisy.h"

namespace {

// A 256-character buffer holding text, the rest filled with a marker so that a helper
// that writes past the text's terminator, or past the buffer, shows.
struct Buffer {
  // The eight extra bytes lie past the size that the helpers may use.
  char b[RozmiarNapisu + 8];
  explicit Buffer(const std::string &text) {
    std::memset(b, '~', sizeof b);
    // The terminator is copied too, so text may have at most RozmiarNapisu - 1 characters if the
    // tail is to keep its markers.
    std::memcpy(b, text.c_str(), text.size() + 1);
  }
  std::string str() const { return b; }
  // Looks only at the bytes past RozmiarNapisu; what a helper leaves inside the buffer is up to
  // each test to compare.
  bool TailIntact() const {
    for (size_t i = RozmiarNapisu; i < sizeof b; ++i)
      if (b[i] != '~') return false;
    return true;
  }
};

struct FieldCase {
  std::string text;
  char separator;
  uint8_t n;
  bool ok;
  std::string field;
};

// Fields count from 1, and number 0 fails. An empty field keeps its number but is reported as
// missing: in "a\t\tc" field 2 fails and field 3 is "c". Spaces belong to the field.
TEST(TextFields, FieldsTable) {
  const std::string digits = "0123456789012";
  const FieldCase cases[] = {
      {"1\t" + digits, '\t', 1, true, "1"},
      {"1\t" + digits, '\t', 2, true, digits},
      {"1\t" + digits, '\t', 3, false, ""},
      {"a\t\tc", '\t', 2, false, ""},
      {"a\t\tc", '\t', 3, true, "c"},
      {"\tb", '\t', 1, false, ""},
      {"\tb", '\t', 2, true, "b"},
      {"a\t", '\t', 2, false, ""},
      {"a", '\t', 0, false, ""},
      {"", '\t', 1, false, ""},
      {" a b ", '\t', 1, true, " a b "},
      {"COM1:9600:MUX0:1", ':', 4, true, "1"},
      {"COM1:9600:MUX0:1", ':', 5, false, ""},
      {"in.txt;out.txt;set.txt", ';', 2, true, "out.txt"},
  };
  for (const FieldCase &c : cases) {
    Buffer field("junk");
    EXPECT_EQ(NapisZawieraDanaRozdzielona(c.text.c_str(), c.n, c.separator, field.b), c.ok) << c.text << " #" << int(c.n);
    EXPECT_EQ(field.str(), c.field) << c.text << " #" << int(c.n);
    // A failed field is cleared whole.
    if (!c.ok) {
      // All RozmiarNapisu bytes are compared, since a single zero at the front would already make
      // str() empty and hide leftover markers.
      EXPECT_EQ(std::string(field.b, RozmiarNapisu), std::string(RozmiarNapisu, '\0'));
    }
  }
}

// The same text holds all three separators, so each function must split at its own and pass the
// other two through as text.
TEST(TextFields, NamedSeparators) {
  char field[RozmiarNapisu];
  EXPECT_TRUE(NapisZawieraDana("a:b\tc;d", 2, field));
  EXPECT_STREQ(field, "c;d");
  EXPECT_TRUE(NapisZawieraDanaDwukropkowa("a:b\tc;d", 2, field));
  EXPECT_STREQ(field, "b\tc;d");
  EXPECT_TRUE(NapisZawieraDanaSrednikowa("a:b\tc;d", 2, field));
  EXPECT_STREQ(field, "d");
}

// Source and destination are one buffer, so the function must not clear or fill the result before
// it is done with the text.
TEST(TextFields, FieldIntoItsOwnText) {
  char text[RozmiarNapisu] = "first\tsecond";
  EXPECT_TRUE(NapisZawieraDana(text, 2, text));
  EXPECT_STREQ(text, "second");
}

// The text is cut to 255 characters before the search. The tab stands after 300, so field 1 is 255
// letters and field 2 does not exist.
TEST(TextFields, OverLongTextIsCut) {
  std::string text = std::string(300, 'a') + "\tb";
  char field[RozmiarNapisu];
  EXPECT_TRUE(NapisZawieraDana(text.c_str(), 1, field));
  EXPECT_EQ(std::string(field), std::string(255, 'a'));
  EXPECT_FALSE(NapisZawieraDana(text.c_str(), 2, field));
}

struct EditCase {
  std::string in;
  std::string out;
};

// Text from a semicolon on goes, as do spaces and tabs at both ends; the rest becomes upper case.
// A text of one character stays as it is: "a" remains "a", while "a;" becomes "A".
TEST(TextHelpers, OczyszczenieNapisu) {
  const EditCase cases[] = {
      {"  com1:9600 ; port", "COM1:9600"},
      {"; only a comment", ""},
      {"a", "a"},
      {";", ""},
      {"a;", "A"},
      {"   ", ""},
      {"\t x y\t ", "X Y"},
      {"", ""},
      {"\xB9z", "\xB9Z"},  // only a to z change case
  };
  for (const EditCase &c : cases) {
    Buffer b(c.in);
    OczyszczenieNapisu(b.b);
    EXPECT_EQ(b.str(), c.out) << '"' << c.in << '"';
  }
}

// Only spaces are trimmed, and a tab stops the trimming: " \t a \t " keeps everything from its
// first tab to its last.
TEST(TextHelpers, ObciecieSpacji) {
  const EditCase cases[] = {
      {"  ab  ", "ab"}, {"\tab\t", "\tab\t"}, {" \t a \t ", "\t a \t"}, {"   ", ""}, {"", ""}, {"a b", "a b"}};
  for (const EditCase &c : cases) {
    Buffer b(c.in);
    ObciecieSpacji(b.b);
    EXPECT_EQ(b.str(), c.out) << '"' << c.in << '"';
  }
}

// Both positions count from 1 and are included, so 2 to 4 of "ABCDE" is "BCD". An end past the
// text is cut back to it; a start of 0, a start past the text or a start after the end leaves
// nothing.
TEST(TextHelpers, WyciecieNapisu) {
  struct Case {
    uint8_t from, to;
    std::string out;
  };
  const Case cases[] = {{2, 99, "BCDE"}, {0, 3, ""}, {1, 1, "A"}, {5, 5, "E"}, {6, 9, ""}, {3, 2, ""}, {2, 4, "BCD"}};
  for (const Case &c : cases) {
    Buffer b("ABCDE");
    WyciecieNapisu(b.b, c.from, c.to);
    EXPECT_EQ(b.str(), c.out) << int(c.from) << ".." << int(c.to);
  }
}

// The text is cut at the last occurrence: the head is returned and the rest stays in the caller's
// buffer. The flag decides which side gets the separator, "a.b" and ".c" or "a.b." and "c".
// Without the character the head is empty and the text stays whole.
TEST(TextHelpers, OdciecieDoZnaku) {
  struct Case {
    std::string text;
    char ch;
    bool withSeparator;
    std::string head;
    std::string rest;
  };
  const Case cases[] = {
      {"a.b.c", '.', false, "a.b", ".c"},
      {"a.b.c", '.', true, "a.b.", "c"},
      {"abc", '.', true, "", "abc"},
      {".abc", '.', false, "", ".abc"},
      {".abc", '.', true, ".", "abc"},
      {"abc.", '.', true, "abc.", ""},
      {"C:\\dir\\name", '\\', true, "C:\\dir\\", "name"},
      {"", '.', true, "", ""},
  };
  for (const Case &c : cases) {
    Buffer b(c.text);
    const char *head = OdciecieDoZnaku(b.b, c.ch, c.withSeparator);
    EXPECT_EQ(std::string(head), c.head) << c.text;
    EXPECT_EQ(b.str(), c.rest) << c.text;
  }
  // One result buffer, overwritten by the next call.
  Buffer first("x.y");
  const char *r1 = OdciecieDoZnaku(first.b, '.', true);
  Buffer second("p:q");
  const char *r2 = OdciecieDoZnaku(second.b, ':', true);
  EXPECT_EQ(r1, r2);
  EXPECT_STREQ(r1, "p:");
}

// The result adds 16 for a drive, 8 for a directory, 4 for a name and 2 for an extension, so
// "D:file" gives 20. Either slash ends a directory, and the last dot starts the extension:
// "mixed.a.b" splits into "mixed.a" and ".b".
TEST(TextHelpers, RozbicieSciezki) {
  struct Case {
    std::string path;
    std::string drive, directory, name, extension;
    uint8_t bits;
  };
  const Case cases[] = {
      {"C:\\dir\\sub\\name.ext", "C:", "\\dir\\sub\\", "name", ".ext", 30},
      {"name", "", "", "name", "", 4},
      {".hidden", "", "", "", ".hidden", 2},
      {"/home/user/data/in.txt", "", "/home/user/data/", "in", ".txt", 14},
      {"dir\\sub/mixed.a.b", "", "dir\\sub/", "mixed.a", ".b", 14},
      {"D:file", "D:", "", "file", "", 20},
      {"dir/", "", "dir/", "", "", 8},
      {"", "", "", "", "", 0},
  };
  for (const Case &c : cases) {
    // The outputs start with "j", so a part that the path lacks must be emptied, not skipped.
    Buffer path(c.path), drive("j"), directory("j"), name("j"), extension("j");
    EXPECT_EQ(RozbicieSciezki(path.b, drive.b, directory.b, name.b, extension.b), c.bits) << c.path;
    EXPECT_EQ(drive.str(), c.drive) << c.path;
    EXPECT_EQ(directory.str(), c.directory) << c.path;
    EXPECT_EQ(name.str(), c.name) << c.path;
    EXPECT_EQ(extension.str(), c.extension) << c.path;
    EXPECT_EQ(path.str(), c.name + c.extension) << c.path;
  }
}

TEST(TextHelpers, AppendAndInsertStopAt255) {
  const std::string full(255, 'x');
  Buffer b(full);
  DopisanieZnaku(b.b, 'y');
  EXPECT_EQ(b.str(), full);
  // A full text makes room at the front by losing its last character, whereas appending to it
  // changes nothing.
  WstawienieZnakuNaPoczatek('y', b.b);
  EXPECT_EQ(b.str(), "y" + std::string(254, 'x'));
  DopisanieTrzechNapisow(b.b, "a", "b", "c");
  EXPECT_EQ(b.str(), "y" + std::string(254, 'x'));
  EXPECT_TRUE(b.TailIntact());

  Buffer c(std::string(250, 'x'));
  // Five places are left for six characters, so the last piece is cut after "e" instead of being
  // refused whole.
  DopisanieTrzechNapisow(c.b, "ab", "cd", "ef");
  EXPECT_EQ(c.str(), std::string(250, 'x') + "abcde");
  EXPECT_TRUE(c.TailIntact());

  Buffer d("bc");
  WstawienieZnakuNaPoczatek('a', d.b);
  DopisanieZnaku(d.b, 'd');
  DopisanieTrzechNapisow(d.b, "", "e", "fg");
  EXPECT_EQ(d.str(), "abcdefg");
}

TEST(TextHelpers, SmallOnes) {
  EXPECT_TRUE(NapisyRowne("Ab", "Ab"));
  EXPECT_FALSE(NapisyRowne("Ab", "ab"));
  EXPECT_TRUE(NapisZawieraZnak("a:b", ':'));
  EXPECT_FALSE(NapisZawieraZnak("a:b", ';'));
  // The terminator does not count as part of the text, although a plain strchr would find it.
  EXPECT_FALSE(NapisZawieraZnak("a:b", '\0'));
  Buffer b("text");
  ZerowanieNapisu(b.b);
  EXPECT_EQ(std::string(b.b, RozmiarNapisu), std::string(RozmiarNapisu, '\0'));
  EXPECT_TRUE(b.TailIntact());
}

}  // namespace

/*
 * Reads statement files for parsers that supply their own handlers. LoadStatementFile reads the
 * whole file and passes the text to a callback; ReadStatements cuts a text into lines, has
 * SplitWords turn each into words and calls the handler for those that have any. The first failure
 * stops the reading, and the line number and the file's name are put before its reason on the way
 * out.
 */
#include "sim/statements.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/text/cp1250.h"

namespace sim {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// CR counts as a blank, so CR LF files need no step of their own; inside quotes it stays part of
// the word.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One word's bytes: plain text gathered and converted as a piece, raw bytes put in as
// they are.
class Word {
 public:
  explicit Word(WordText text) : text_(text) {}
  void Plain(char c) { plain_ += c; }
  void Raw(char c) {
    // The text so far is converted first, which keeps the order and leaves the raw byte
    // unconverted.
    Flush();
    word_ += c;
  }
  std::string Take() {
    Flush();
    // Moves the bytes out, so a Word is good for one Take; SplitWords makes a new one for each
    // word.
    return std::move(word_);
  }

 private:
  void Flush() {
    word_ += text_ == WordText::Cp1250 ? cp1250::FromUtf8(plain_) : plain_;
    plain_.clear();
  }
  WordText text_;
  std::string word_, plain_;
};

// The quoted part that starts after the quote at line[i - 1]; i ends past its closing
// quote.
bool Quoted(const std::string &line, size_t &i, Word &word, std::string &error) {
  while (i < line.size()) {
    char c = line[i++];
    if (c == '"') return true;
    if (c != '\\') {
      word.Plain(c);
      continue;
    }
    // A backslash at the end of the line falls through to the unclosed quote error.
    if (i >= line.size()) break;
    char e = line[i++];
    if (e == '"' || e == '\\') {
      word.Plain(e);
    } else if (e == 'x' && i + 1 < line.size() && HexDigit(line[i]) >= 0 && HexDigit(line[i + 1]) >= 0) {
      word.Raw(static_cast<char>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
      i += 2;
    } else {
      error = std::string("unknown escape \\") + e;
      return false;
    }
  }
  error = "a quote is not closed";
  return false;
}

}  // namespace

bool SplitWords(const std::string &line, WordText text, Words &words, std::string &error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    Word word(text);
    while (i < line.size() && !Blank(line[i]) && line[i] != '#') {
      // Quoted needs i already past the opening quote, hence the ++i in its call; it leaves i
      // behind the closing one, where the same word goes on.
      if (line[i] != '"') {
        word.Plain(line[i++]);
      } else if (!Quoted(line, ++i, word, error)) {
        return false;
      }
    }
    // An empty quoted part still makes a word, so "" can stand for an empty value.
    words.push_back(word.Take());
  }
  return true;
}

bool ReadStatements(const std::string &text, WordText wordText,
                    const std::function<bool(const Words &, std::string &)> &line, std::string &error) {
  std::istringstream in(text);
  std::string content;
  Words words;
  for (int n = 1; std::getline(in, content); ++n) {
    std::string why;
    // The handler may rely on words[0], because lines without words do not reach it.
    if (!SplitWords(content, wordText, words, why) || (!words.empty() && !line(words, why))) {
      error = "line " + std::to_string(n) + ": " + why;
      return false;
    }
  }
  return true;
}

bool LoadStatementFile(const std::string &path, const char *kind,
                       const std::function<bool(const std::string &text, std::string &error)> &parse,
                       std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string(kind) + " " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = std::string(kind) + " " + path + ": cannot be read";
    return false;
  }
  if (!parse(text.str(), error)) {
    error = std::string(kind) + " " + path + ", " + error;
    return false;
  }
  return true;
}

}  // namespace sim

/*
 * Builds a RegisterData from text, one statement a line. ParseRegisterText cuts a line into words
 * and hands a non-empty list to Parser::Statement, which picks a branch by the first word and
 * writes straight into the data. Finish has to run after the last line, because it checks the
 * required statements and takes the default capacity from the finished articles. All this happens
 * on a local RegisterData that is moved to the caller's only on success, so a failed parse leaves
 * the caller's data as it was. The inner functions say what is wrong; the outer ones put the line
 * number and the path in front.
 */
#include "sim/registerfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text/cp1250.h"

namespace sim {

namespace {

// Splits a line into words: whitespace apart, quoted parts kept whole (the quotes
// dropped, escapes resolved, UTF-8 turned into Windows-1250), "#" ending the line.
bool Words(const std::string &line, std::vector<std::string> &words, std::string &error) {
  size_t i = 0;
  // Gives -1 for a character that is no hex digit, so that both digits of a \xHH can be tested
  // before they are used.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word, plain;
    // UTF-8 text is gathered in plain and converted as a piece, because a character of several
    // bytes has to reach the conversion whole. word holds only finished bytes.
    auto flush = [&] {
      word += cp1250::FromUtf8(plain);
      plain.clear();
    };
    // A quote may open in the middle of a word, so a"b c"d is one word. A "#" outside quotes ends
    // the word as well as the line.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
      if (line[i] != '"') {
        plain += line[i++];
        continue;
      }
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          plain += c;
          continue;
        }
        // A backslash as the last character leaves closed false, so it is reported as an unclosed
        // quote.
        if (i >= line.size()) break;
        char e = line[i++];
        if (e == '"' || e == '\\') {
          plain += e;
        } else if (e == 'x' && i + 1 < line.size() && hex(line[i]) >= 0 && hex(line[i + 1]) >= 0) {
          // The text before the raw byte is converted first: this keeps the order and keeps the
          // byte itself out of the conversion. \x41 becomes 4 * 16 + 1 = 65.
          flush();
          word += static_cast<char>(hex(line[i]) * 16 + hex(line[i + 1]));
          i += 2;
        } else {
          error = std::string("unknown escape \\") + e;
          return false;
        }
      }
      if (!closed) {
        error = "a quote is not closed";
        return false;
      }
    }
    flush();
    // An empty word is kept too: "" counts as a value, for example as the text of a text
    // statement.
    words.push_back(word);
  }
  return true;
}

// Reads an unsigned number, decimal or 0x hexadecimal. The limit is checked after each digit, so v
// is at most highest before the next multiplication; with the largest limit used here, 2^48 - 1,
// nothing overflows 64 bits. Signs, blanks and an empty text are refused, as is a bare "0x", which
// is too short for the prefix and fails at the x. value is written only on success.
bool Number(const std::string &text, uint64_t highest, uint64_t &value) {
  if (text.empty()) return false;
  int base = 10;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
    if (d < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > highest) return false;
  }
  value = v;
  return true;
}

// "A-B" or "A", both 1 ... 65535, A <= B.
bool Range(const std::string &text, uint32_t &from, uint32_t &to) {
  // Without a dash, find gives npos, the first substr takes the whole text and b stays equal to a.
  // "10-259" gives 10 and 259, "5" gives 5 and 5, and "5-" fails because Number refuses an empty
  // text.
  size_t dash = text.find('-');
  uint64_t a = 0, b = 0;
  if (!Number(text.substr(0, dash), 0xFFFF, a)) return false;
  b = a;
  if (dash != std::string::npos && !Number(text.substr(dash + 1), 0xFFFF, b)) return false;
  if (a < 1 || b < a) return false;
  from = static_cast<uint32_t>(a);
  to = static_cast<uint32_t>(b);
  return true;
}

// An empty text is a valid empty list, so "reply=" means no bytes. On failure out keeps the items
// read before the bad one.
bool ByteList(const std::string &text, std::vector<uint8_t> &out) {
  out.clear();
  if (text.empty()) return true;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    uint64_t v = 0;
    if (!Number(item, 0xFF, v)) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Replaces each {n} with the number in decimal: "TOWAR {n}" with 12 becomes "TOWAR 12". The search
// goes on behind the inserted digits.
std::string Substitute(const std::string &pattern, uint32_t n) {
  std::string out = pattern;
  for (size_t at = out.find("{n}"); at != std::string::npos; at = out.find("{n}", at)) {
    std::string digits = std::to_string(n);
    out.replace(at, 3, digits);
    at += digits.size();
  }
  return out;
}

// Carries what has to be remembered between lines: the data being filled, which it refers to but
// does not own, and which of the statements that matter to Finish have been seen.
class Parser {
 public:
  explicit Parser(RegisterData &out) : out_(out) {}

  bool Statement(const std::vector<std::string> &w, std::string &error);
  bool Finish(std::string &error);

 private:
  // Reads a number of 0 ... 255; what names the value in the error. value stays untouched when the
  // text is refused.
  bool Byte(const std::string &text, const char *what, uint8_t &value, std::string &error) {
    uint64_t v = 0;
    if (!Number(text, 0xFF, v)) {
      error = std::string("bad ") + what + " '" + text + "' (0 ... 255)";
      return false;
    }
    value = static_cast<uint8_t>(v);
    return true;
  }
  bool Articles(const std::vector<std::string> &w, bool run, std::string &error);

  RegisterData &out_;
  bool type_ = false, identifier_ = false, capacity_ = false;
};

// Needs at least one word, since w[0] is read at once. A false return ends the whole parse, so a
// branch may leave the data half changed when it fails.
bool Parser::Statement(const std::vector<std::string> &w, std::string &error) {
  const std::string &key = w[0];
  // n counts the statement's name too, hence n - 1 in the message.
  auto want = [&](size_t n) {
    if (w.size() == n) return true;
    error = "'" + key + "' takes " + std::to_string(n - 1) + (n == 2 ? " value" : " values");
    return false;
  };
  uint64_t v = 0;
  if (key == "type") {
    // Set before the value is checked, which does no harm: a bad value stops the parse before
    // Finish looks at the flag.
    type_ = true;
    return want(2) && Byte(w[1], "type", out_.type, error);
  }
  if (key == "version") return want(2) && Byte(w[1], "version", out_.version, error);
  if (key == "letter") {
    if (!want(2)) return false;
    // Lengths here and in the branches below count Windows-1250 bytes, because Words has already
    // converted the text. An accented letter of that set is therefore one character, not two.
    if (w[1] == "none") {
      out_.letter = 0;
    } else if (w[1].size() == 1) {
      out_.letter = static_cast<uint8_t>(w[1][0]);
    } else {
      error = "a letter is one character or none";
      return false;
    }
    return true;
  }
  if (key == "identifier") {
    if (!want(2)) return false;
    if (w[1].empty() || w[1].size() > 254) {
      error = "an identifier has 1 ... 254 characters";
      return false;
    }
    out_.identifier = w[1];
    identifier_ = true;
    return true;
  }
  if (key == "number") {
    if (!want(2)) return false;
    if (w[1].size() != 2) {
      error = "a device number is two characters, as 07";
      return false;
    }
    out_.number = w[1];
    return true;
  }
  if (key == "speed") {
    if (!want(2)) return false;
    if (!Number(w[1], 4000000, v) || v < 50) {
      error = "bad speed '" + w[1] + "'";
      return false;
    }
    out_.speed = static_cast<uint32_t>(v);
    return true;
  }
  if (key == "refuse-fe") {
    if (!want(2)) return false;
    if (w[1] != "yes" && w[1] != "no") {
      error = "refuse-fe is yes or no";
      return false;
    }
    out_.refuseFE = w[1] == "yes";
    return true;
  }
  if (key == "capacity") {
    if (!want(2)) return false;
    if (!Number(w[1], 0xFFFF, v)) {
      error = "bad capacity '" + w[1] + "' (0 ... 65535)";
      return false;
    }
    out_.capacity = static_cast<uint32_t>(v);
    capacity_ = true;
    return true;
  }
  if (key == "article" || key == "articles") return Articles(w, key == "articles", error);
  if (key == "gap") {
    uint32_t from = 0, to = 0;
    if (!want(2)) return false;
    if (!Range(w[1], from, to)) {
      error = "bad range '" + w[1] + "'";
      return false;
    }
    // n is wider than the 16-bit key so that the loop can end when to is 65535. Only articles
    // defined so far are removed; a later article statement can fill the gap again.
    for (uint32_t n = from; n <= to; ++n) out_.articles.erase(static_cast<uint16_t>(n));
    return true;
  }
  if (key == "text") {
    if (w.size() != 3 && !(w.size() == 4 && w[3] == "narrow")) {
      error = "'text' takes a number, a text and perhaps narrow";
      return false;
    }
    uint8_t n = 0;
    if (!Byte(w[1], "text number", n, error)) return false;
    // A fourth word can only be "narrow" at this point, so the count of words alone tells the
    // width.
    RegisterText t{w[2], w.size() == 4};
    if (t.text.size() > (t.narrow ? 20u : 40u)) {
      error = std::string("text longer than ") + (t.narrow ? "20" : "40") + " characters";
      return false;
    }
    out_.texts[n] = t;
    return true;
  }
  if (key == "status" || key == "figure") {
    if (!want(3)) return false;
    uint8_t c = 0;
    if (!Byte(w[1], "command", c, error)) return false;
    if (key == "status") {
      if (c != 0x9B && c != 0x94 && c != 0x95 && c != 0x96) {
        error = "status is for 0x9B, 0x94, 0x95 and 0x96";
        return false;
      }
      return Byte(w[2], "status", out_.statuses[c], error);
    }
    if (c != 0x05 && c != 0x15 && c != 0x91) {
      error = "figure is for 0x05, 0x15 and 0x91";
      return false;
    }
    if (!Number(w[2], 0xFFFF, v)) {
      error = "bad figure '" + w[2] + "' (0 ... 65535)";
      return false;
    }
    out_.figures[c] = static_cast<uint16_t>(v);
    return true;
  }
  if (key == "reply04") {
    if (!want(2)) return false;
    if (w[1] != "1" && w[1] != "3") {
      error = "reply04 is 1 or 3";
      return false;
    }
    out_.reply04 = static_cast<uint8_t>(w[1][0] - '0');
    return true;
  }
  if (key == "think") {
    if (w.size() < 2) {
      error = "'think' takes answer=MS and/or reply=MS";
      return false;
    }
    for (size_t i = 1; i < w.size(); ++i) {
      // "answer=600" is cut into "answer" and "600". Without a "=" the name takes the whole word
      // and ok becomes false.
      size_t eq = w[i].find('=');
      std::string name = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
      bool ok = eq != std::string::npos && (name == "answer" || name == "reply") && Number(value, 600000, v);
      if (!ok) {
        error = "bad '" + w[i] + "' (answer=MS reply=MS, up to 600000)";
        return false;
      }
      (name == "answer" ? out_.thinkAnswer : out_.thinkReply) = std::chrono::milliseconds(v);
    }
    return true;
  }
  if (key == "fickle") {
    if (w.size() != 2 && w.size() != 3) {
      error = "'fickle' takes a number and perhaps present=N";
      return false;
    }
    uint32_t from = 0, to = 0;
    // Range also checks the limits 1 ... 65535; comparing its two ends then leaves only a single
    // number.
    if (!Range(w[1], from, to) || from != to) {
      error = "bad article number '" + w[1] + "' (1 ... 65535)";
      return false;
    }
    // The default has to be set before the optional word is read. 8 is the length of "present=",
    // and substr(8) runs only once that prefix has matched, so it cannot start past the end of the
    // word.
    v = 1;
    if (w.size() == 3 && (w[2].compare(0, 8, "present=") != 0 || !Number(w[2].substr(8), 1000000, v))) {
      error = "bad '" + w[2] + "' (present=N)";
      return false;
    }
    out_.fickle[static_cast<uint16_t>(from)] = static_cast<int>(v);
    return true;
  }
  if (key == "command") {
    if (w.size() < 2) {
      error = "'command' takes a command byte";
      return false;
    }
    uint8_t c = 0;
    if (!Byte(w[1], "command", c, error)) return false;
    // Gathered apart and stored only when all fields are good. A second statement for the same
    // command replaces the first one whole, without merging their fields.
    CannedCommand canned;
    for (size_t i = 2; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      std::string name = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
      bool ok = eq != std::string::npos;
      if (ok && name == "answer") {
        ok = ByteList(value, canned.answer);
      } else if (ok && name == "reply") {
        ok = ByteList(value, canned.reply);
      } else if (ok && name == "data") {
        ok = Number(value, 0xFF, v);
        // If Number failed, v may hold an older value, but the check of ok below returns before
        // canned is stored.
        canned.dataCount = static_cast<uint8_t>(v);
      } else {
        ok = false;
      }
      if (!ok) {
        error = "bad '" + w[i] + "' (answer=B,B... data=N reply=B,B...)";
        return false;
      }
    }
    out_.canned[c] = canned;
    return true;
  }
  error = "unknown statement '" + key + "'";
  return false;
}

// Serves both article and articles: run allows a range, the step field and the article's number as
// its code. The fields are read once into a pattern, which is then copied for each number.
bool Parser::Articles(const std::vector<std::string> &w, bool run, std::string &error) {
  if (w.size() < 3) {
    error = std::string("'") + w[0] + "' takes " + (run ? "a range" : "a number") + " and a name";
    return false;
  }
  uint32_t from = 0, to = 0;
  if (!Range(w[1], from, to) || (!run && from != to)) {
    error = "bad article number '" + w[1] + "' (1 ... 65535" + (run ? ", as 10-259)" : ")");
    return false;
  }
  Article a;
  uint64_t step = 0;
  bool code = false;
  for (size_t i = 3; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    std::string name = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    uint64_t v = 0;
    bool ok = true;
    if (eq == std::string::npos) {
      ok = false;
    } else if (name == "amount" || (run && name == "step")) {
      // The conditional picks the variable itself, so Number writes straight into a.amount or
      // step.
      ok = Number(value, 0xFFFFFFFFFFFFull, name == "amount" ? a.amount : step);
    } else if (name == "code") {
      ok = Number(value, 0xFFFFFFFFull, v);
      a.code = static_cast<uint32_t>(v);
      code = true;
    } else {
      // Maps the name to the byte it sets; null stands for an unknown name and is tested before
      // Number runs.
      uint8_t *field = name == "group" ? &a.group
                       : name == "dept"  ? &a.dept
                       : name == "rate"  ? &a.rate
                       : name == "unit"  ? &a.unit
                       : name == "flag"  ? &a.flag
                       : name == "flag2" ? &a.flag2
                                         : nullptr;
      ok = field != nullptr && Number(value, 0xFF, v);
      if (ok) *field = static_cast<uint8_t>(v);
    }
    if (!ok) {
      error = "bad article field '" + w[i] +
              "' (group dept rate unit flag flag2: 0 ... 255; amount" + (run ? ", step" : "") +
              ": below 2^48; code: 32 bits)";
      return false;
    }
  }
  for (uint32_t n = from; n <= to; ++n) {
    Article one = a;
    one.name = Substitute(w[2], n);
    // Checked for each number, since the name grows with the digits: a pattern that fits at 99 may
    // be too long at 100.
    if (one.name.size() > 20) {
      error = "article name longer than 20 characters: '" + one.name + "'";
      return false;
    }
    // With amount=100 step=5 from 10 on, article 12 gets 100 + 5 * 2 = 110. Both values are below
    // 2^48 and n - from is below 2^16 - 1, so the sum fits 64 bits before it is cut to 48.
    one.amount = (a.amount + step * (n - from)) & 0xFFFFFFFFFFFFull;
    if (run && !code) one.code = n;
    out_.articles[static_cast<uint16_t>(n)] = one;
  }
  return true;
}

bool Parser::Finish(std::string &error) {
  if (!type_ || !identifier_) {
    error = !type_ ? "no 'type' statement" : "no 'identifier' statement";
    return false;
  }
  // The map's last key is the highest article number: articles 10-259 alone give 259. The flag,
  // not the value, decides, so an explicit capacity of 0 is kept.
  if (!capacity_) out_.capacity = out_.articles.empty() ? 0 : out_.articles.rbegin()->first;
  return true;
}

}  // namespace

bool ParseRegisterText(const std::string &text, RegisterData &out, std::string &error) {
  RegisterData data;
  Parser parser(data);
  std::stringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // Words takes only spaces and tabs as blanks, so the CR of a CR LF line end would stick to the
    // last word and "yes" would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string why;
    // Lines without words are skipped here, which gives Statement the first word it relies on.
    // They still count in n, so the number matches the file.
    if (!Words(line, words, why) || (!words.empty() && !parser.Statement(words, why))) {
      error = "line " + std::to_string(n) + ": " + why;
      return false;
    }
  }
  if (!parser.Finish(error)) return false;
  out = std::move(data);
  return true;
}

bool LoadRegisterFile(const std::string &path, RegisterData &out, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "register file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "register file " + path + ": cannot be read";
    return false;
  }
  // An empty file gets this far as an empty text and is refused by Finish for its missing type
  // statement.
  if (!ParseRegisterText(text.str(), out, error)) {
    error = "register file " + path + ", " + error;
    return false;
  }
  return true;
}

}  // namespace sim

#include "sim/registerfile.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "sim/statements.h"

namespace sim {

namespace {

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

std::string Substitute(const std::string &pattern, uint32_t n) {
  std::string out = pattern;
  for (size_t at = out.find("{n}"); at != std::string::npos; at = out.find("{n}", at)) {
    std::string digits = std::to_string(n);
    out.replace(at, 3, digits);
    at += digits.size();
  }
  return out;
}

class Parser {
 public:
  explicit Parser(RegisterData &out) : out_(out) {}

  bool Type(const Words &w, std::string &error) {
    type_ = true;
    return Byte(w[1], "type", out_.type, error);
  }
  bool Version(const Words &w, std::string &error) { return Byte(w[1], "version", out_.version, error); }
  bool Letter(const Words &w, std::string &error);
  bool Identifier(const Words &w, std::string &error);
  bool Number(const Words &w, std::string &error);
  bool Speed(const Words &w, std::string &error);
  bool RefuseFe(const Words &w, std::string &error);
  bool Capacity(const Words &w, std::string &error);
  bool Article(const Words &w, std::string &error) { return Articles(w, false, error); }
  bool ArticleRun(const Words &w, std::string &error) { return Articles(w, true, error); }
  bool Gap(const Words &w, std::string &error);
  bool Text(const Words &w, std::string &error);
  bool Status(const Words &w, std::string &error);
  bool Figure(const Words &w, std::string &error);
  bool Reply04(const Words &w, std::string &error);
  bool Think(const Words &w, std::string &error);
  bool Fickle(const Words &w, std::string &error);
  bool Command(const Words &w, std::string &error);
  bool Finish(std::string &error);

 private:
  bool Byte(const std::string &text, const char *what, uint8_t &value, std::string &error) {
    uint64_t v = 0;
    if (!sim::Number(text, 0xFF, v)) {
      error = std::string("bad ") + what + " '" + text + "' (0 ... 255)";
      return false;
    }
    value = static_cast<uint8_t>(v);
    return true;
  }
  bool Articles(const Words &w, bool run, std::string &error);

  RegisterData &out_;
  bool type_ = false, identifier_ = false, capacity_ = false;
};

constexpr size_t kAny = SIZE_MAX;
constexpr const char *kTextUsage = "a number, a text and perhaps narrow";

const Statement<Parser> kStatements[] = {
    {"type", 1, 1, &Parser::Type, "1 value"},
    {"version", 1, 1, &Parser::Version, "1 value"},
    {"letter", 1, 1, &Parser::Letter, "1 value"},
    {"identifier", 1, 1, &Parser::Identifier, "1 value"},
    {"number", 1, 1, &Parser::Number, "1 value"},
    {"speed", 1, 1, &Parser::Speed, "1 value"},
    {"refuse-fe", 1, 1, &Parser::RefuseFe, "1 value"},
    {"capacity", 1, 1, &Parser::Capacity, "1 value"},
    {"article", 2, kAny, &Parser::Article, "a number and a name"},
    {"articles", 2, kAny, &Parser::ArticleRun, "a range and a name"},
    {"gap", 1, 1, &Parser::Gap, "1 value"},
    {"text", 2, 3, &Parser::Text, kTextUsage},
    {"status", 2, 2, &Parser::Status, "2 values"},
    {"figure", 2, 2, &Parser::Figure, "2 values"},
    {"reply04", 1, 1, &Parser::Reply04, "1 value"},
    {"think", 1, kAny, &Parser::Think, "answer=MS and/or reply=MS"},
    {"fickle", 1, 2, &Parser::Fickle, "a number and perhaps present=N"},
    {"command", 1, kAny, &Parser::Command, "a command byte"},
};

std::string Unknown(const Words &w) { return "unknown statement '" + w[0] + "'"; }

std::string Misfit(const Statement<Parser> &s) { return std::string("'") + s.name + "' takes " + s.usage; }

bool Parser::Letter(const Words &w, std::string &error) {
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

bool Parser::Identifier(const Words &w, std::string &error) {
  if (w[1].empty() || w[1].size() > 254) {
    error = "an identifier has 1 ... 254 characters";
    return false;
  }
  out_.identifier = w[1];
  identifier_ = true;
  return true;
}

bool Parser::Number(const Words &w, std::string &error) {
  if (w[1].size() != 2) {
    error = "a device number is two characters, as 07";
    return false;
  }
  out_.number = w[1];
  return true;
}

bool Parser::Speed(const Words &w, std::string &error) {
  uint64_t v = 0;
  if (!sim::Number(w[1], 4000000, v) || v < 50) {
    error = "bad speed '" + w[1] + "'";
    return false;
  }
  out_.speed = static_cast<uint32_t>(v);
  return true;
}

bool Parser::RefuseFe(const Words &w, std::string &error) {
  if (w[1] != "yes" && w[1] != "no") {
    error = "refuse-fe is yes or no";
    return false;
  }
  out_.refuseFE = w[1] == "yes";
  return true;
}

bool Parser::Capacity(const Words &w, std::string &error) {
  uint64_t v = 0;
  if (!sim::Number(w[1], 0xFFFF, v)) {
    error = "bad capacity '" + w[1] + "' (0 ... 65535)";
    return false;
  }
  out_.capacity = static_cast<uint32_t>(v);
  capacity_ = true;
  return true;
}

bool Parser::Gap(const Words &w, std::string &error) {
  uint32_t from = 0, to = 0;
  if (!Range(w[1], from, to)) {
    error = "bad range '" + w[1] + "'";
    return false;
  }
  for (uint32_t n = from; n <= to; ++n) out_.articles.erase(static_cast<uint16_t>(n));
  return true;
}

bool Parser::Text(const Words &w, std::string &error) {
  if (w.size() == 4 && w[3] != "narrow") {
    error = std::string("'text' takes ") + kTextUsage;
    return false;
  }
  uint8_t n = 0;
  if (!Byte(w[1], "text number", n, error)) return false;
  RegisterText t{w[2], w.size() == 4};
  if (t.text.size() > (t.narrow ? 20u : 40u)) {
    error = std::string("text longer than ") + (t.narrow ? "20" : "40") + " characters";
    return false;
  }
  out_.texts[n] = t;
  return true;
}

bool Parser::Status(const Words &w, std::string &error) {
  uint8_t c = 0;
  if (!Byte(w[1], "command", c, error)) return false;
  if (c != 0x9B && c != 0x94 && c != 0x95 && c != 0x96) {
    error = "status is for 0x9B, 0x94, 0x95 and 0x96";
    return false;
  }
  return Byte(w[2], "status", out_.statuses[c], error);
}

bool Parser::Figure(const Words &w, std::string &error) {
  uint8_t c = 0;
  if (!Byte(w[1], "command", c, error)) return false;
  if (c != 0x05 && c != 0x15 && c != 0x91) {
    error = "figure is for 0x05, 0x15 and 0x91";
    return false;
  }
  uint64_t v = 0;
  if (!sim::Number(w[2], 0xFFFF, v)) {
    error = "bad figure '" + w[2] + "' (0 ... 65535)";
    return false;
  }
  out_.figures[c] = static_cast<uint16_t>(v);
  return true;
}

bool Parser::Reply04(const Words &w, std::string &error) {
  if (w[1] != "1" && w[1] != "3") {
    error = "reply04 is 1 or 3";
    return false;
  }
  out_.reply04 = static_cast<uint8_t>(w[1][0] - '0');
  return true;
}

// "name=value" split at its first "=", false without one.
bool Field(const std::string &word, std::string &name, std::string &value) {
  size_t eq = word.find('=');
  name = word.substr(0, eq);
  value = eq == std::string::npos ? "" : word.substr(eq + 1);
  return eq != std::string::npos;
}

bool Parser::Think(const Words &w, std::string &error) {
  for (size_t i = 1; i < w.size(); ++i) {
    std::string name, value;
    uint64_t v = 0;
    bool ok = Field(w[i], name, value) && (name == "answer" || name == "reply") && sim::Number(value, 600000, v);
    if (!ok) {
      error = "bad '" + w[i] + "' (answer=MS reply=MS, up to 600000)";
      return false;
    }
    (name == "answer" ? out_.thinkAnswer : out_.thinkReply) = std::chrono::milliseconds(v);
  }
  return true;
}

bool Parser::Fickle(const Words &w, std::string &error) {
  uint32_t from = 0, to = 0;
  if (!Range(w[1], from, to) || from != to) {
    error = "bad article number '" + w[1] + "' (1 ... 65535)";
    return false;
  }
  uint64_t v = 1;
  if (w.size() == 3 && (w[2].compare(0, 8, "present=") != 0 || !sim::Number(w[2].substr(8), 1000000, v))) {
    error = "bad '" + w[2] + "' (present=N)";
    return false;
  }
  out_.fickle[static_cast<uint16_t>(from)] = static_cast<int>(v);
  return true;
}

bool Parser::Command(const Words &w, std::string &error) {
  uint8_t c = 0;
  if (!Byte(w[1], "command", c, error)) return false;
  CannedCommand canned;
  for (size_t i = 2; i < w.size(); ++i) {
    std::string name, value;
    uint64_t v = 0;
    bool ok = Field(w[i], name, value);
    if (ok && name == "answer") {
      ok = ByteList(value, canned.answer);
    } else if (ok && name == "reply") {
      ok = ByteList(value, canned.reply);
    } else if (ok && name == "data") {
      ok = sim::Number(value, 0xFF, v);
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

bool Parser::Articles(const Words &w, bool run, std::string &error) {
  uint32_t from = 0, to = 0;
  if (!Range(w[1], from, to) || (!run && from != to)) {
    error = "bad article number '" + w[1] + "' (1 ... 65535" + (run ? ", as 10-259)" : ")");
    return false;
  }
  sim::Article a;
  uint64_t step = 0;
  bool code = false;
  for (size_t i = 3; i < w.size(); ++i) {
    std::string name, value;
    uint64_t v = 0;
    bool ok = true;
    if (!Field(w[i], name, value)) {
      ok = false;
    } else if (name == "amount" || (run && name == "step")) {
      ok = sim::Number(value, 0xFFFFFFFFFFFFull, name == "amount" ? a.amount : step);
    } else if (name == "code") {
      ok = sim::Number(value, 0xFFFFFFFFull, v);
      a.code = static_cast<uint32_t>(v);
      code = true;
    } else {
      uint8_t *field = name == "group" ? &a.group
                       : name == "dept"  ? &a.dept
                       : name == "rate"  ? &a.rate
                       : name == "unit"  ? &a.unit
                       : name == "flag"  ? &a.flag
                       : name == "flag2" ? &a.flag2
                                         : nullptr;
      ok = field != nullptr && sim::Number(value, 0xFF, v);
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
    sim::Article one = a;
    one.name = Substitute(w[2], n);
    if (one.name.size() > 20) {
      error = "article name longer than 20 characters: '" + one.name + "'";
      return false;
    }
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
  if (!capacity_) out_.capacity = out_.articles.empty() ? 0 : out_.articles.rbegin()->first;
  return true;
}

}  // namespace

bool ParseRegisterText(const std::string &text, RegisterData &out, std::string &error) {
  RegisterData data;
  Parser parser(data);
  if (!ReadStatements(text, WordText::Cp1250, parser, kStatements, Unknown, Misfit, error) ||
      !parser.Finish(error)) {
    return false;
  }
  out = std::move(data);
  return true;
}

bool LoadRegisterFile(const std::string &path, RegisterData &out, std::string &error) {
  return LoadStatementFile(
      path, "register file", [&](const std::string &text, std::string &why) { return ParseRegisterText(text, out, why); },
      error);
}

}  // namespace sim

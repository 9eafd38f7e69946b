/*
 * Turns the text of a multiplexer file into a MuxData. LoadMuxFile works out the file's directory
 * and passes the text to ParseMuxText, which lets ReadStatements match the lines against
 * kStatements and call the Parser method named there. Each method checks its words and either
 * stores the value in out_ or sets error and returns false.
 */
#include "sim/muxfile.h"

#include <cstdlib>
#include <sstream>

#include "sim/registerfile.h"
#include "sim/statements.h"

namespace sim {

namespace {

class Parser {
 public:
  Parser(const std::string &directory, MuxData &out) : directory_(directory), out_(out) {}

  bool Text(const Words &w, std::string &error);
  bool Password(const Words &w, std::string &error);
  bool PasswordWanted(const Words &w, std::string &error);
  bool Late(const Words &w, std::string &error);
  bool Stray(const Words &w, std::string &error);
  bool Channel(const Words &w, std::string &error);

 private:
  // Both are references, so a Parser must not outlive the arguments of ParseMuxText, where it is a
  // local.
  const std::string &directory_;
  MuxData &out_;
};

// The methods index w[1], and Channel w[2], without checking the size; they rely on the word
// counts given here.
const Statement<Parser> kStatements[] = {
    {"text", 1, 1, &Parser::Text, "\"...\""},
    {"password", 1, 1, &Parser::Password, "XXXXXXXX"},
    {"password-wanted", 1, 1, &Parser::PasswordWanted, "yes|no"},
    {"late", 1, 1, &Parser::Late, "MS"},
    {"stray", 1, 1, &Parser::Stray, "B,B..."},
    {"channel", 2, 2, &Parser::Channel, "N FILE"},
};

// Any statement that is not one of these, or has the wrong words, gets the whole list.
std::string Expected() {
  return "expected text \"...\", password XXXXXXXX, password-wanted yes|no, late MS, stray B,B... or "
         "channel N FILE";
}
std::string Unknown(const Words &) { return Expected(); }
std::string Misfit(const Statement<Parser> &) { return Expected(); }

bool Parser::Text(const Words &w, std::string &error) {
  // Counted in bytes, as the 12-byte answer to control frame 1 is: a UTF-8 letter of two bytes
  // takes two.
  if (w[1].size() > 12) {
    error = "the text has more than 12 characters";
    return false;
  }
  out_.text = w[1];
  return true;
}

bool Parser::Password(const Words &w, std::string &error) {
  if (w[1].size() != 8) {
    error = "the password must have exactly 8 characters";
    return false;
  }
  out_.password = w[1];
  return true;
}

bool Parser::PasswordWanted(const Words &w, std::string &error) {
  if (w[1] != "yes" && w[1] != "no") {
    error = Expected();
    return false;
  }
  out_.passwordWanted = w[1] == "yes";
  return true;
}

bool Parser::Late(const Words &w, std::string &error) {
  char *end = nullptr;
  long ms = std::strtol(w[1].c_str(), &end, 10);
  // The empty word needs its own test, since strtol stops at its terminator as after a good
  // number. "15x" stops at the x, and a number too big for long comes back as the largest long,
  // which the upper limit refuses.
  if (w[1].empty() || *end != '\0' || ms < 0 || ms > 600000) {
    error = "late takes milliseconds, 0 ... 600000";
    return false;
  }
  out_.lateMs = static_cast<int>(ms);
  return true;
}

bool Parser::Stray(const Words &w, std::string &error) {
  // A second stray line replaces the bytes of the first instead of adding to them.
  out_.stray.clear();
  std::stringstream list(w[1]);
  std::string item;
  while (std::getline(list, item, ',')) {
    char *end = nullptr;
    // Base 0 takes 0xFF as hexadecimal, 255 as decimal and 010 as octal 8. An empty item, as in
    // "1,,2", is refused.
    long b = std::strtol(item.c_str(), &end, 0);
    if (item.empty() || *end != '\0' || b < 0 || b > 255) {
      error = "stray takes bytes, as 0x00,0xFF";
      return false;
    }
    out_.stray.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

bool Parser::Channel(const Words &w, std::string &error) {
  if (w[1].size() != 1 || w[1][0] < '1' || w[1][0] > '8') {
    error = "the channel must be 1 ... 8";
    return false;
  }
  // Channels count from 1 and the arrays from 0: channel "3" is index 2.
  int k = w[1][0] - '1';
  if (out_.present[k]) {
    error = "channel " + w[1] + " is described twice";
    return false;
  }
  std::string path = w[2];
  // An absolute name stays as it is; with an empty directory a relative one is left to the working
  // directory.
  if (path[0] != '/' && !directory_.empty()) path = directory_ + "/" + path;
  if (!LoadRegisterFile(path, out_.registers[k], error)) return false;
  // Set only after the register file loaded, so a channel marked present has its data complete.
  out_.present[k] = true;
  return true;
}

}  // namespace

bool ParseMuxText(const std::string &text, const std::string &directory, MuxData &out,
                  std::string &error) {
  Parser parser(directory, out);
  return ReadStatements(text, WordText::AsWritten, parser, kStatements, Unknown, Misfit, error);
}

bool LoadMuxFile(const std::string &path, MuxData &out, std::string &error) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
  // For "/mux.txt" the part before the slash is empty, which would make the channel files relative
  // to the working directory instead of the root.
  if (slash == 0) directory = "/";
  return LoadStatementFile(
      path, "multiplexer file",
      [&](const std::string &text, std::string &why) { return ParseMuxText(text, directory, out, why); }, error);
}

}  // namespace sim

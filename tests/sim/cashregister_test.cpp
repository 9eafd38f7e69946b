// The simulated cash register and its register file, driven byte by byte without a
// port.
#include "sim/cashregister.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/registerfile.h"
#include "tests/common/paths.h"

using namespace sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Escape, the command and its data as the host sends them; everything the register
// answers, in order.
Bytes Exchange(CashRegister &r, uint8_t command, const Bytes &data = {}) {
  Bytes all;
  Bytes in{RegisterEscape, command};
  in.insert(in.end(), data.begin(), data.end());
  // Data bytes go out whatever the register answered to the command, so a test that gets a refusal
  // has still sent the rest. The answers are joined without boundaries.
  for (uint8_t b : in) {
    Bytes out = r.HostByte(b);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

// EXPECT_TRUE reports the parser's message but does not stop the test, so after a failed parse the
// caller goes on with whatever d holds.
RegisterData Parsed(const std::string &text) {
  RegisterData d;
  std::string error;
  EXPECT_TRUE(ParseRegisterText(text, d, error)) << error;
  return d;
}

// The text ends in a newline so that a test can append its own statements, each on a line of its
// own.
const char *const kBase = "type 0x16\nversion 3\nletter B\nidentifier ABC12345678\nnumber 07\n";

TEST(RegisterFile, ExampleFileDescribesAWholeRegister) {
  RegisterData d;
  std::string error;
  // ASSERT rather than EXPECT: the at() calls below would throw if the file had not been read.
  ASSERT_TRUE(LoadRegisterFile(testcommon::SourcePath("examples/kasa.txt"), d, error)) << error;
  EXPECT_EQ(d.type, 0x16);
  EXPECT_EQ(d.identifier, "ZUM04511873");
  EXPECT_EQ(d.number, "07");
  EXPECT_EQ(d.capacity, 1000u);
  EXPECT_EQ(d.articles.size(), 250u);
  // Numbers may have gaps: 105 is absent although 519, checked below, is present.
  EXPECT_EQ(d.articles.count(105), 0u);
  // UTF-8 in the file, Windows-1250 on the wire: "Ł" is 0xA3.
  EXPECT_EQ(d.articles.at(1).name, "CHLEB ZWYK\xA3Y 500G");
  EXPECT_EQ(d.articles.at(7).name, "ARTYKUL 7");
  // 150 plus six steps of 25, so 300 for article 7.
  EXPECT_EQ(d.articles.at(7).amount, 150u + 6 * 25);
  EXPECT_EQ(d.articles.at(7).code, 7u);
  EXPECT_EQ(d.articles.at(519).flag2, 1);
  EXPECT_TRUE(d.texts.at(3).narrow);
  // A \x escape takes in every hex digit after it. Here Y and an escaped quote follow, so each
  // escape stays one byte.
  EXPECT_EQ(d.texts.at(1).text, "SKLEP SPO\xAFYWCZY \"POD LIP\xA5\"");
}

// A missing statement belongs to no line, so the first two messages carry no number; a statement
// that is present but wrong is named by its line, counted from 1.
TEST(RegisterFile, MalformedFilesNameTheLine) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"version 3\nidentifier X\n", "no 'type' statement"},
      {"type 0x16\n", "no 'identifier' statement"},
      {"type 256\n", "line 1: bad type '256' (0 ... 255)"},
      {"type 0x16\nidentifier X\nfoo 1\n", "line 3: unknown statement 'foo'"},
      {"type 0x16\nidentifier \"X\n", "line 2: a quote is not closed"},
      {"type 0x16\nidentifier X\nnumber 7\n", "line 3: a device number is two characters, as 07"},
      {"type 1\nidentifier X\narticle 0 A\n", "line 3: bad article number '0' (1 ... 65535)"},
      {"type 1\nidentifier X\narticles 9-3 A\n", "line 3: bad article number '9-3' (1 ... 65535, as 10-259)"},
      {"type 1\nidentifier X\narticle 1 \"123456789012345678901\"\n",
       "line 3: article name longer than 20 characters: '123456789012345678901'"},
      {"type 1\nidentifier X\narticle 1 A price=3\n", "line 3: bad article field 'price=3'"},
      {"type 1\nidentifier X\ntext 1 \"123456789012345678901\" narrow\n",
       "line 3: text longer than 20 characters"},
      {"type 1\nidentifier X\ncommand 0x47 answer=0x06,300\n", "line 3: bad 'answer=0x06,300'"},
  };
  for (const Case &c : cases) {
    RegisterData d;
    std::string error;
    EXPECT_FALSE(ParseRegisterText(c.text, d, error)) << c.text;
    // Only the start of the message is compared, as far as the expected text reaches, so the
    // parser may add detail after it.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
  }
  RegisterData d;
  std::string error;
  // A file that cannot be opened has no line to name: the message gives the path and the system's
  // reason, and is compared whole.
  EXPECT_FALSE(LoadRegisterFile("/nonexistent/kasa.txt", d, error));
  EXPECT_EQ(error, "register file /nonexistent/kasa.txt: No such file or directory");
}

TEST(CashRegister, Identification) {
  CashRegister r(Parsed(kBase));
  // ACK, then the type, version and letter that kBase sets.
  EXPECT_EQ(Exchange(r, 0xFE), (Bytes{0x06, 0x16, 3, 'B'}));
  EXPECT_EQ(Exchange(r, 0x71), (Bytes{0x06, 'A', 'B', 'C', '1', '2', '3', '4', '5', '6', '7', '8'}));
  EXPECT_EQ(Exchange(r, 0xC0), (Bytes{0x06, '0', '7'}));

  // With refuse-fe the register answers 0xFE with NAK (0x15), and the type has to be asked for
  // with 0xFF, which returns it without version and letter.
  CashRegister old(Parsed(std::string(kBase) + "refuse-fe yes\n"));
  EXPECT_EQ(Exchange(old, 0xFE), Bytes{0x15});
  EXPECT_EQ(Exchange(old, 0xFF), (Bytes{0x06, 0x16}));
  EXPECT_EQ(Exchange(old, 0x5B), (Bytes{0x06, 0x30}));
}

TEST(CashRegister, ArticlesByNumber) {
  CashRegister r(Parsed(std::string(kBase) +
                        "capacity 10\narticle 3 \"SER\" group=2 dept=5 rate=1 unit=4 flag=1 "
                        "amount=0x010203040506 code=0x0A0B0C0D flag2=1\n"));
  // Article numbers travel low byte first: {3, 0} is 3.
  Bytes a = Exchange(r, 0xAC, {3, 0});
  ASSERT_EQ(a.size(), 37u);  // ACK and the 36-byte reply
  EXPECT_EQ(a[0], 0x06);
  EXPECT_EQ(a[1], 0);  // status
  // The name field is 19 characters here, filled up with spaces.
  EXPECT_EQ(std::string(a.begin() + 2, a.begin() + 21), "SER                ");
  // Group, dept, rate, unit and flag take a byte each, then come six bytes of amount, four of
  // code, and flag2. Both numbers go low byte first, so code 0x0A0B0C0D arrives as 0D 0C 0B 0A.
  EXPECT_EQ(Bytes(a.begin() + 21, a.end()),
            (Bytes{2, 5, 1, 4, 1, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1}));
  // Number 4 is within the capacity of 10 but has no article; 11 is beyond the capacity. The two
  // give different statuses.
  EXPECT_EQ(Exchange(r, 0xAC, {4, 0}), (Bytes{0x06, StatusNoRecord}));
  EXPECT_EQ(Exchange(r, 0xAC, {11, 0}), (Bytes{0x06, StatusPastEnd}));
  // Unlike 0xAC, 0xE6 does not report the missing article 4: up to the capacity it answers 0, and
  // only past it StatusPastEnd.
  EXPECT_EQ(Exchange(r, 0xE6, {4, 0}), (Bytes{0x06, 0, 0}));
  EXPECT_EQ(Exchange(r, 0xE6, {10, 0}), (Bytes{0x06, 0, 0}));
  EXPECT_EQ(Exchange(r, 0xE6, {11, 0}), (Bytes{0x06, StatusPastEnd}));
  // Low byte first this is 0x010B, number 267.
  EXPECT_EQ(Exchange(r, 0xE6, {0x0B, 0x01}), (Bytes{0x06, StatusPastEnd}));
}

TEST(CashRegister, ArticleRepliesOf03ByFamily) {
  const std::string articles = "article 2 \"KAWA\" group=3 dept=4 unit=5 amount=1234 code=99\narticle 8 X\n";
  struct Case {
    uint8_t type;
    // The length stands for the layout: 32 packs group and dept into one byte and ends with the
    // next number, 31 has no next number, 33 has a 20-character name and the next number.
    size_t length;
  } cases[] = {{0x75, 32}, {0x76, 32}, {0x27, 31}, {0x6E, 31}, {0x16, 33}, {0x66, 33}};
  for (const Case &c : cases) {
    RegisterData d = Parsed(std::string(kBase) + articles);
    // Replaces the type 0x16 from kBase before the register is built, so one text serves all the
    // rows.
    d.type = c.type;
    CashRegister r(d);
    Bytes b = Exchange(r, 0x03, {2, 0});
    ASSERT_EQ(b.size(), c.length) << int(c.type);
    // There is no ACK in front of this reply; its first byte is the status.
    EXPECT_EQ(b[0], 0);
    if (c.length == 32) {
      // Group 3 in the top four bits and dept 4 in the low four give 0x34.
      EXPECT_EQ(b[19], 0x34);                          // group and dept
      // Amount 1234 is 0x04D2, sent low byte first.
      EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 22), (Bytes{0xD2, 0x04}));
      EXPECT_EQ(Bytes(b.end() - 2, b.end()), (Bytes{8, 0}));  // the next article
    } else {
      EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 21), "KAWA                ");
      // Unit 5 gives (5 - 1) << 4 = 0x40 in the 31-byte reply; the 33-byte reply has 0 at this
      // place.
      EXPECT_EQ(b[26], c.length == 31 ? 0x40 : 0x00);  // unit - 1 in the top four bits
      if (c.length == 33) {
        EXPECT_EQ(Bytes(b.end() - 2, b.end()), (Bytes{8, 0}));
      }
    }
    // After the last article the next number is the first past the table.
    Bytes last = Exchange(r, 0x03, {8, 0});
    // The 31-byte reply is left out because it carries no next number to check.
    if (c.length != 31) {
      EXPECT_EQ(Bytes(last.end() - 2, last.end()), (Bytes{9, 0})) << int(c.type);
    }
  }
}

TEST(CashRegister, KeysTextsStatusesAndOtherCommands) {
  CashRegister r(Parsed(std::string(kBase) +
                        "text 1 \"AB\"\ntext 2 \"CD\" narrow\nstatus 0x95 0x21\nfigure 0x15 0x0102\n"
                        "reply04 3\n"));
  // The second data byte must be the complement of the first: 0x0B and 0xF4. In the next call the
  // key is sent twice instead, which gives status 1 and is not recorded.
  EXPECT_EQ(Exchange(r, 0xF9, {0x0B, 0xF4}), (Bytes{0x06, 0}));
  EXPECT_EQ(Exchange(r, 0xF9, {0x0B, 0x0B}), (Bytes{0x06, 1}));
  EXPECT_EQ(r.Keys(), Bytes{0x0B});

  Bytes t = Exchange(r, 0x9D, {1});
  // ACK, status, the narrow mark and 40 bytes for the text, with a zero right after its last
  // character.
  ASSERT_EQ(t.size(), 43u);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 6), (Bytes{0x06, 0, 0, 'A', 'B', 0}));
  t = Exchange(r, 0x9D, {2});
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 6), (Bytes{0x06, 0, 1, 'C', 'D', 0}));

  EXPECT_EQ(Exchange(r, 0x95), Bytes{0x21});
  // No status statement describes 0x96, so it reads as zero.
  EXPECT_EQ(Exchange(r, 0x96), Bytes{0x00});
  // A zero comes first, without ACK, then the figure 0x0102 low byte first.
  EXPECT_EQ(Exchange(r, 0x15), (Bytes{0, 0x02, 0x01}));
  // The statement reply04 3 sets the length of this reply: three bytes.
  EXPECT_EQ(Exchange(r, 0x04, {1, 0}), (Bytes{0, 0, 0}));
  EXPECT_EQ(Exchange(r, 0x66), (Bytes{0x06, 0, 0}));
  EXPECT_EQ(Exchange(r, 0x9F, {1, 0}), (Bytes{0x06, 0}));
  EXPECT_EQ(Exchange(r, 0x47), Bytes{0x15});  // not a command this register knows

  // The canned command sends 06 FF, takes one data byte and then sends 0 9. It also makes 0x47,
  // refused just above, a known command.
  r.SetCanned(0x47, {{0x06, 0xFF}, 1, {0, 9}});
  EXPECT_EQ(Exchange(r, 0x47, {5}), (Bytes{0x06, 0xFF, 0, 9}));
  EXPECT_EQ(r.Commands().back(), (RegisterCommand{0x47, {5}}));
}

TEST(CashRegister, FaultsStrikeAtTheirByte) {
  CashRegister r(Parsed(std::string(kBase) + "article 1 A\n"));
  // The last field ties the fault to command 0xAC; the faults below that leave it out strike at
  // the next exchange.
  r.Inject({RegisterPhase::Answer, 0, RegisterFaultKind::Replace, {0xC8}, 0xAC});
  EXPECT_EQ(Exchange(r, 0xAC, {1, 0}), Bytes{0xC8});
  // The refused command is over: the data bytes that still come are not a command.
  EXPECT_EQ(Exchange(r, 0xFE), (Bytes{0x06, 0x16, 3, 'B'}));

  // In the reply phase the ACK still goes out as usual, and the three bytes stand in for the whole
  // 36-byte reply.
  r.Inject({RegisterPhase::Reply, 0, RegisterFaultKind::Replace, {122, 7, 8}});
  EXPECT_EQ(Exchange(r, 0xAC, {1, 0}), (Bytes{0x06, 122, 7, 8}));

  // The offset counts from the ACK, so byte 2 is the second character of the identifier, 'B'. The
  // length stays 12.
  r.Inject({RegisterPhase::Answer, 2, RegisterFaultKind::WrongByte, {0x55}, 0x71});
  Bytes id = Exchange(r, 0x71);
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id[2], 0x55);

  r.Inject({RegisterPhase::Reply, 10, RegisterFaultKind::Silence, {}});
  // The ACK and ten reply bytes, numbers 0 to 9, get out before the silence.
  EXPECT_EQ(Exchange(r, 0xAC, {1, 0}).size(), 11u);
  EXPECT_EQ(Exchange(r, 0xAC, {1, 0}).size(), 37u);  // struck once

  std::vector<RegisterWireByte> c = r.Conversation();
  ASSERT_GE(c.size(), 3u);
  // Both directions are kept in the order they passed; true marks a byte from the host. The
  // refusal follows the command directly, before the data bytes.
  EXPECT_EQ(c[0], (RegisterWireByte{true, 0x1B}));
  EXPECT_EQ(c[1], (RegisterWireByte{true, 0xAC}));
  EXPECT_EQ(c[2], (RegisterWireByte{false, 0xC8}));
}

TEST(CashRegister, AnUnfinishedCommandIsDroppedAfterAPause) {
  CashRegister r(Parsed(std::string(kBase) + "article 1 A\n"));
  r.SetCommandTimeout(std::chrono::milliseconds(1));
  EXPECT_EQ(Exchange(r, 0xAC, {1}), Bytes{0x06});  // one data byte of two
  // Well over the 1 ms limit. Were the command still open, the next escape would be taken as its
  // second data byte.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Exchange(r, 0xC0), (Bytes{0x06, '0', '7'}));
}

}  // namespace

TEST(CashRegister, ThinkTimePerPhaseAndAFickleNumber) {
  RegisterData d = Parsed(std::string(kBase) + "articles 1-3 \"A{n}\"\nthink answer=600 reply=250\nfickle 2\n");
  EXPECT_EQ(d.thinkAnswer, std::chrono::milliseconds(600));
  EXPECT_EQ(d.thinkReply, std::chrono::milliseconds(250));
  CashRegister r(d);
  std::vector<std::chrono::milliseconds> pauses;
  using ms = std::chrono::milliseconds;
  EXPECT_EQ(r.HostByte(RegisterEscape, &pauses), Bytes{});
  EXPECT_EQ(r.HostByte(0xE6, &pauses), Bytes{RegisterAck});
  // One pause for each byte returned by this call, not a running list.
  EXPECT_EQ(pauses, std::vector<ms>{ms(600)});
  EXPECT_EQ(r.HostByte(2, &pauses), Bytes{});
  EXPECT_EQ(r.HostByte(0, &pauses), (Bytes{0, 0}));
  // The wait stands before the first byte of the reply; the second follows at once.
  EXPECT_EQ(pauses, (std::vector<ms>{ms(250), ms(0)}));
  // Number 2 was present once; from now on it is past the end, 3 still present.
  EXPECT_EQ(Exchange(r, 0xE6, {2, 0}), (Bytes{RegisterAck, StatusPastEnd}));
  EXPECT_EQ(Exchange(r, 0xE6, {3, 0}), (Bytes{RegisterAck, 0, 0}));

  std::string error;
  RegisterData bad;
  for (const char *line : {"think answer=x\n", "think later=5\n", "fickle 0\n", "fickle 2 present=q\n"}) {
    EXPECT_FALSE(ParseRegisterText(std::string(kBase) + line, bad, error)) << line;
  }
}

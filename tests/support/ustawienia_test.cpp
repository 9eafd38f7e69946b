// The settings file by name: what a reader takes from a hand-written file, that a
// rewrite changes only the settings it was told to, and that nothing is written that a
// driver could not read back.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/plikiliniowe.h"
#include "support/ustawienia.h"
#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace {

using testcommon::ReadFile;
using testcommon::WriteFile;

// Thirteen settings as a person writes them: comments, an empty line, a comment behind
// a TAB.
const std::string Reczny =
    "; line end\r\n$13:10\r\n$/k/KONFIG.TXT\t; the register's line\r\n$/k/RAPORT.TXT\r\n\r\n"
    "$/k/KOMENT.TXT\r\n$/k/MODKONF.TXT\r\n$/k/ECRTBUF.TXT\r\n$0\r\n$1\r\n$0\r\n$1\r\n$5\r\n$6\r\n$7\r\n";

class UstawieniaTest : public ::testing::Test {
 protected:
  std::string Plik(const char *nazwa) const { return (std::filesystem::path(tmp_.Path()) / nazwa).string(); }
  testcommon::TempDir tmp_;
};

TEST_F(UstawieniaTest, RewriteChangesOnlyTheNamedSettings) {
  const std::string zadania = Plik("JOB.TXT"), przebiegu = Plik("USTAW.TXT");
  WriteFile(zadania, Reczny);
  PlikUstawien u;
  ASSERT_EQ(OdczytaniePlikuUstawien(zadania.c_str(), u), OdczytUstawien::Przeczytany);
  ASSERT_TRUE(u.pelny());
  EXPECT_FALSE(u.ma(UstawienieWspoldzieleniaWyjscia));
  EXPECT_EQ(u.pole(UstawienieKonfiguracji), "/k/KONFIG.TXT");
  EXPECT_EQ(u.pole(UstawienieSladu), "1");
  u.ustawienie(UstawienieRaportu, "/run/RAPORT.TXT");
  u.ustawienie(UstawienieStartuWstrzymanego, "0");
  u.ustawienie(UstawienieWspoldzieleniaWyjscia, "2");
  ASSERT_EQ(ZapisaniePlikuUstawien(przebiegu.c_str(), u), ZapisUstawien::Zapisany);
  EXPECT_EQ(ReadFile(przebiegu),
            "$13:10\r\n$/k/KONFIG.TXT\r\n$/run/RAPORT.TXT\r\n$/k/KOMENT.TXT\r\n$/k/MODKONF.TXT\r\n"
            "$/k/ECRTBUF.TXT\r\n$0\r\n$1\r\n$0\r\n$1\r\n$5\r\n$6\r\n$7\r\n$2\r\n");
}

TEST_F(UstawieniaTest, ReadingTellsWhatTheFileLacks) {
  const struct {
    const char *nazwa;
    std::string tresc;
    KonceLiniiUstawien konce;
    OdczytUstawien wynik;
    size_t pola;
    const char *pierwsze;
  } przypadki[] = {
      {"twelve lines", "$13:10\r\n$a\r\n$b\r\n$c\r\n$d\r\n$e\r\n$0\r\n$0\r\n$0\r\n$1\r\n$1\r\n$1\r\n",
       KonceLiniiUstawien::JakSterownik, OdczytUstawien::Przeczytany, 12, "13:10"},
      {"a header line is passed over", "#x\r\n$13:10\r\n", KonceLiniiUstawien::JakSterownik,
       OdczytUstawien::Przeczytany, 1, "13:10"},
      {"lines past the fourteenth are not settings", Reczny + "$1\r\n$extra\r\n", KonceLiniiUstawien::JakSterownik,
       OdczytUstawien::Przeczytany, 14, "13:10"},
      {"an over-long line", "$13:10\r\n$" + std::string(300, 'p') + "\r\n", KonceLiniiUstawien::JakSterownik,
       OdczytUstawien::ZaDlugaLinia, 1, "13:10"},
      // A driver reads LF alone as no line end at all; a person's file may have either.
      {"LF alone, as a driver reads it", "$10\n$a\n$b\n", KonceLiniiUstawien::JakSterownik,
       OdczytUstawien::Przeczytany, 1, "10"},
      {"LF alone in a person's file", "$10\n$a\n$b\n", KonceLiniiUstawien::Dowolne, OdczytUstawien::Przeczytany, 3,
       "10"},
      {"CR LF in a person's file", "$13:10\r\n$a\r\n", KonceLiniiUstawien::Dowolne, OdczytUstawien::Przeczytany, 2,
       "13:10"},
  };
  for (const auto &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const std::string plik = Plik("S.TXT");
    WriteFile(plik, p.tresc);
    PlikUstawien u;
    EXPECT_EQ(OdczytaniePlikuUstawien(plik.c_str(), u, p.konce), p.wynik);
    ASSERT_EQ(u.pola.size(), p.pola);
    EXPECT_EQ(u.pole(UstawienieKoncaLinii).substr(0, std::strlen(p.pierwsze)), p.pierwsze);
    if (p.konce == KonceLiniiUstawien::Dowolne) {
      EXPECT_EQ(u.pola[1], "a");  // no CR left behind
    }
  }
  // The reading leaves the line end a driver reads its other files with as it was.
  EXPECT_STREQ(KoniecLinii, "\r\n");
  PlikUstawien u;
  EXPECT_EQ(OdczytaniePlikuUstawien(Plik("NONE.TXT").c_str(), u), OdczytUstawien::BrakPliku);
}

// A line a driver reads holds 255 characters with its "$": a field one longer is refused
// before the file is touched, and the longest one allowed reads back whole.
TEST_F(UstawieniaTest, NoFieldIsWrittenThatCannotBeReadBack) {
  const std::string plik = Plik("USTAW.TXT");
  PlikUstawien u;
  u.ustawienie(UstawienieBufora, std::string(255, 'b'));
  EXPECT_EQ(ZapisaniePlikuUstawien(plik.c_str(), u), ZapisUstawien::ZaDlugiePole);
  EXPECT_FALSE(std::filesystem::exists(plik));
  u.ustawienie(UstawienieBufora, std::string(254, 'b'));
  ASSERT_EQ(ZapisaniePlikuUstawien(plik.c_str(), u), ZapisUstawien::Zapisany);
  PlikUstawien z;
  ASSERT_EQ(OdczytaniePlikuUstawien(plik.c_str(), z), OdczytUstawien::Przeczytany);
  EXPECT_EQ(z.pola, u.pola);
}

}  // namespace

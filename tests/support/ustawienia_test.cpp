// The settings file by name: what a reader takes from a hand-written file, that a
// rewrite changes only the settings it was told to, and that nothing is written that a
// driver could not read back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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
    OdczytUstawien wynik;
    size_t pola;
  } przypadki[] = {
      {"twelve lines", "$13:10\r\n$a\r\n$b\r\n$c\r\n$d\r\n$e\r\n$0\r\n$0\r\n$0\r\n$1\r\n$1\r\n$1\r\n",
       OdczytUstawien::Przeczytany, 12},
      {"a header line is passed over", "#x\r\n$13:10\r\n", OdczytUstawien::Przeczytany, 1},
      {"lines past the fourteenth are not settings", Reczny + "$1\r\n$extra\r\n", OdczytUstawien::Przeczytany, 14},
      {"an over-long line", "$13:10\r\n$" + std::string(300, 'p') + "\r\n", OdczytUstawien::ZaDlugaLinia, 1},
  };
  for (const auto &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const std::string plik = Plik("S.TXT");
    WriteFile(plik, p.tresc);
    PlikUstawien u;
    EXPECT_EQ(OdczytaniePlikuUstawien(plik.c_str(), u), p.wynik);
    EXPECT_EQ(u.pola.size(), p.pola);
  }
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

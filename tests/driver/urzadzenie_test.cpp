// Device identification against the simulated register: type and identifier, the
// description, the buffer file of known devices and the record count search.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/urzadzenie.h"
#include "tests/driver/rejestr.h"

using namespace drivertest;

namespace {

using Bytes = std::vector<uint8_t>;

struct IdCase {
  const char *name;
  const char *text;  // register statements
  uint8_t typ, wersja, litera;
  const char *literaTekst, *wersjaTekst, *identyfikator, *rodzina, *generacjaTekst;
  uint8_t cechaA, cechaB;
  Bytes commands;
};

class Identification : public RegisterTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(Identification, ReadsTypeVersionLetterAndIdentifier) {
  const IdCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Register(std::string(c.text) + "\nnumber 07\n"));
  ASSERT_TRUE(OdczytanieTypuIIdentyfikatora()) << int(KodWyniku);
  const TDaneUrzadzenia &d = DaneUrzadzenia;
  EXPECT_EQ(d.typ, c.typ);
  EXPECT_EQ(TypUrzadzenia, c.typ);
  EXPECT_EQ(d.wersja, c.wersja);
  EXPECT_EQ(d.litera, c.litera);
  EXPECT_STREQ(d.literaTekst, c.literaTekst);
  EXPECT_STREQ(d.wersjaTekst, c.wersjaTekst);
  EXPECT_STREQ(d.typTekst, std::to_string(c.typ).c_str());
  EXPECT_STREQ(d.identyfikator, c.identyfikator);
  EXPECT_STREQ(d.rodzina, c.rodzina);
  EXPECT_STREQ(d.generacjaTekst, c.generacjaTekst);
  EXPECT_EQ(d.generacja, std::string(c.generacjaTekst) == "II" ? 2 : 1);
  EXPECT_EQ(d.cechaA, c.cechaA);
  EXPECT_EQ(d.cechaB, c.cechaB);
  EXPECT_EQ(CommandBytes(Reg()), c.commands);
  // The identifier's answer was read to its end: the next exchange is clean.
  ASSERT_TRUE(OdczytanieNumeruUrzadzenia()) << int(KodWyniku);
  EXPECT_STREQ(d.numerTekst, "07");
  EXPECT_EQ(d.numer, 7);
}

const Bytes kFe71 = {0xFE, 0x71};

INSTANTIATE_TEST_SUITE_P(
    Types, Identification,
    ::testing::Values(
        // 0xFE refused with NAK: the type from 0xFF, the version from the high half of 0x5B.
        IdCase{"NakOnFE", "type 0x16\nversion 3\nletter B\nrefuse-fe yes\nidentifier ABC12345678", 0x16,
               3, 0, "", "03", "ABC12345678", "Wilga", "I", 4, 40, {0xFF, 0x5B, 0x71}},
        IdCase{"FirstGeneration", "type 0x1C\nversion 12\nletter C\nidentifier ABC12345678", 0x1C, 12,
               'C', "C", "12", "ABC12345678", "Sikora", "I", 4, 40, kFe71},
        IdCase{"Type65Version1LetterA", "type 0x65\nversion 1\nletter A\nidentifier ABCDEFGHIJKL", 0x65,
               1, 'A', "A", "01", "ABCDEFGHIJKL", "Wilga", "II", 4, 40, kFe71},
        IdCase{"Type65Version1LetterB", "type 0x65\nversion 1\nletter B\nidentifier ABCDEFGHIJK", 0x65,
               1, 'B', "B", "01", "ABC DEFGHIJK", "Wilga", "II", 4, 40, kFe71},
        IdCase{"Type66Version2", "type 0x66\nversion 2\nletter A\nidentifier ABCDEFGHIJK", 0x66, 2, 'A',
               "A", "02", "ABC DEFGHIJK", "Sowa", "II", 6, 18, kFe71},
        IdCase{"Type6B", "type 0x6B\nversion 4\nidentifier ABCDEFGHIJK", 0x6B, 4, 0, "", "04",
               "ABC DEFGHIJK", "Mewa", "II", 5, 18, kFe71},
        IdCase{"Type72", "type 0x72\nversion 1\nidentifier ABCDEFGHIJK", 0x72, 1, 0, "", "01",
               "ABCDEFGHIJK", "Zumra", "II", 4, 40, kFe71},
        IdCase{"Type6FIsFirstGeneration", "type 0x6F\nversion 1\nidentifier ABCDEFGHIJK", 0x6F, 1, 0, "",
               "01", "ABCDEFGHIJK", "Zumra", "I", 4, 40, kFe71},
        IdCase{"Type75KeepsNine", "type 0x75\nversion 1\nidentifier ABCDEFGHIJK", 0x75, 1, 0, "", "01",
               "ABCDEFGHI", "Jerzyk", "II", 6, 24, kFe71},
        IdCase{"Type76KeepsNine", "type 0x76\nversion 1\nidentifier ABCDEFGHIJK", 0x76, 1, 0, "", "01",
               "ABCDEFGHI", "Gil", "II", 6, 24, kFe71},
        IdCase{"PriceChecker", "type 0x6D\nversion 1\nidentifier ABCDEFGHIJK", 0x6D, 1, 0, "", "01",
               "ABC DEFGHIJK", "Czapla", "II", 0, 0, kFe71},
        IdCase{"Type3D", "type 0x3D\nversion 7\nidentifier ABCDEFGHIJK", 0x3D, 7, 0, "", "07",
               "ABCDEFGHIJK", "Kania", "I", 0, 0, kFe71}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(TypeGroups, EveryTypeOfTheTablesAndNoOther) {
  const std::vector<std::vector<uint8_t>> grupy = {
      {0x1C, 0x1F, 0x67, 0x68}, {0x16, 0x17, 0x1D, 0x20, 0x23, 0x26, 0x64, 0x65}, {0x2B, 0x66}, {0x6B},
      {0x27, 0x39, 0x6D, 0x6E, 0x77, 0x78}, {0x25, 0x3D}, {0x75, 0x76}};
  for (int typ = 0; typ < 256; ++typ) {
    for (int g = 1; g <= 7; ++g) {
      const auto &lista = grupy[static_cast<size_t>(g - 1)];
      const bool w = std::find(lista.begin(), lista.end(), typ) != lista.end();
      EXPECT_EQ(TypWGrupie(static_cast<uint8_t>(typ), g), w) << "type " << typ << " group " << g;
    }
    EXPECT_EQ(TypNowejGeneracji(static_cast<uint8_t>(typ)), typ > 99 && typ != 0x6F && typ != 0x70) << typ;
  }
}

// ---- The description, header text 2 and the buffer file line of a new device.

struct DescriptionCase {
  const char *name;
  const char *text;
  bool liczbaWOpisie;
  const char *opis;
  const char *bufor;  // the buffer file afterwards ("" when none is written)
  uint8_t probe;      // the command of the record count search, 0 when none
};

class Description : public RegisterTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(Description, ComposedFromFamilyCountGenerationAndVersion) {
  const DescriptionCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Register(c.text));
  LiczbaRekordowWOpisie = c.liczbaWOpisie;
  std::strcpy(TekstyNaglowka[2], "Zumra (identyfikator domyslny)");
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_STREQ(DaneUrzadzenia.opis, c.opis);
  EXPECT_EQ(std::string(TekstyNaglowka[2]), std::string(c.opis) + " (identyfikator odczytany z urzadzenia)");
  EXPECT_STREQ(DaneUrzadzenia.liczbaTekst, c.liczbaWOpisie ? "1000" : "?????");
  EXPECT_EQ(DaneUrzadzenia.liczbaRekordow, c.liczbaWOpisie ? 1000u : 0xFFFFu);
  EXPECT_FALSE(UrzadzenieZnalezioneWBuforze);
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), c.bufor);
  for (uint8_t k : CommandBytes(Reg())) {
    if (k == 0xAC || k == 0xE6) {
      EXPECT_EQ(k, c.probe);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, Description,
    ::testing::Values(
        DescriptionCase{"CountOn", "type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 1000", true,
                        "Wilga 1000 PLU I gen. ver. 03",
                        "$ZUM04511873\txx\t22\tWilga\t1000\tI\t03\tWilga 1000 PLU I gen. ver. 03\r\n", 0xE6},
        DescriptionCase{"CountOff", "type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 1000", false,
                        "Wilga I gen. ver. 03",
                        "$ZUM04511873\txx\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n", 0},
        // Price checkers (G5, G6) have no generation and are never noted in the file.
        DescriptionCase{"PriceChecker", "type 0x27\nversion 1\nidentifier ABCDEFGHIJK\ncapacity 1000", true,
                        "Czapla 1000 PLU ver. 01", "", 0xAC},
        DescriptionCase{"G6", "type 0x3D\nversion 2\nidentifier ABCDEFGHIJK\ncapacity 1000", false,
                        "Kania ver. 02", "", 0},
        DescriptionCase{"G7", "type 0x75\nversion 1\nidentifier ABCDEFGHIJK\ncapacity 1000", true,
                        "Jerzyk 1000 PLU ver. 01",
                        "$ABCDEFGHI\txx\t117\tJerzyk\t1000\tII\t01\tJerzyk 1000 PLU ver. 01\r\n", 0xE6}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(RegisterTest, HeaderText2KeepsTheFramedLinkField) {
  ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 10"));
  std::strcpy(TekstyNaglowka[2], "KASA7 (identyfikator z pliku KONFIG.TXT)\tP:HASLO123:1:2:3");
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_STREQ(TekstyNaglowka[2], "Wilga I gen. ver. 03 (identyfikator odczytany z urzadzenia)\tP:HASLO123:1:2:3");
}

TEST_F(RegisterTest, HeaderTextsGoToTheOutputFile) {
  ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 10"));
  ASSERT_NO_FATAL_FAILURE(OutputFile());
  std::strcpy(TekstyNaglowka[0], "run");
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_EQ(Output(), "#run\r\n#\r\n#Wilga I gen. ver. 03 (identyfikator odczytany z urzadzenia)\r\n");
}

TEST_F(RegisterTest, ExchangeFailureStopsIdentification) {
  ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 10"));
  Reg().Inject({sim::RegisterPhase::Answer, 0, sim::RegisterFaultKind::WrongByte, {0x01}, 0x71, 1});
  EXPECT_FALSE(OdczytanieTypuUrzadzenia());
  EXPECT_EQ(KodWyniku, 101);
  EXPECT_FALSE(Exists("ECRTBUF.TXT"));
}

// ---- The buffer file.

const char *const kKasa = "type 0x16\nversion 3\nidentifier ZUM04511873\nnumber 07\ncapacity 1000\n";
const char *const kLiniaKasy = "$ZUM04511873\t07\t22\tWilga\t777\tI\t03\tWilga 777 PLU I gen. ver. 03\r\n";
const char *const kInnaKasa = "$ABC12345678\txx\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01\r\n";

TEST_F(RegisterTest, DeviceFoundInBufferFileTakesItsCountWithoutSearch) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  LiczbaRekordowWOpisie = true;
  const std::string bufor = std::string(";devices met so far\r\n") + kInnaKasa + "\r\n" + kLiniaKasy;
  WriteFile("ECRTBUF.TXT", bufor);
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  EXPECT_EQ(DaneUrzadzenia.liczbaRekordow, 777u);
  EXPECT_STREQ(DaneUrzadzenia.opis, "Wilga 777 PLU I gen. ver. 03");
  EXPECT_STREQ(DaneUrzadzenia.zrodlo, "identyfikator odczytany z urzadzenia i pliku ECRTBUF.TXT");
  EXPECT_EQ(CommandBytes(Reg()), (Bytes{0xFE, 0x71}));
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
}

// A device noted without its record count is found again by the next run of the same
// profile.
TEST_F(RegisterTest, LineWithoutCountIsFoundByTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  ASSERT_FALSE(UrzadzenieZnalezioneWBuforze);
  const std::string bufor = ReadFile("ECRTBUF.TXT");
  ZerowanieStanuUrzadzenia();
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  EXPECT_EQ(DaneUrzadzenia.liczbaRekordow, 0xFFFFu);
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
}

struct BadLineCase {
  const char *name;
  std::string line;
};

class BadBufferLine : public RegisterTest, public ::testing::WithParamInterface<BadLineCase> {};

TEST_P(BadBufferLine, Gives60AndLeavesTheFile) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  LiczbaRekordowWOpisie = true;
  const std::string bufor = GetParam().line + kLiniaKasy;
  WriteFile("ECRTBUF.TXT", bufor);
  EXPECT_FALSE(OdczytanieTypuUrzadzenia());
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawneDaneBufora);
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
  EXPECT_EQ(CommandBytes(Reg()), (Bytes{0xFE, 0x71}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadBufferLine,
    ::testing::Values(
        BadLineCase{"NumberNotAByte", "$ABC12345678\t7x\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01\r\n"},
        BadLineCase{"TypeNotAByte", "$ABC12345678\txx\t256\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01\r\n"},
        BadLineCase{"CountNot16Bits", "$ABC12345678\txx\t28\tSikora\t65536\tI\t01\tSikora\r\n"},
        BadLineCase{"VersionNotAByte", "$ABC12345678\txx\t28\tSikora\t5\tI\tv1\tSikora 5 PLU I gen.\r\n"},
        BadLineCase{"SevenFields", "$ABC12345678\txx\t28\tSikora\t5\tI\t01\r\n"},
        BadLineCase{"EmptyField", "$ABC12345678\t\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01\r\n"},
        BadLineCase{"HeaderLine", "#ECRTBUF\r\n"},
        BadLineCase{"TooLong", "$" + std::string(300, 'A') + "\r\n"},
        BadLineCase{"DescriptionMismatch",
                    "$ZUM04511873\t07\t22\tWilga\t777\tII\t03\tWilga 777 PLU I gen. ver. 03\r\n"}),
    [](const auto &p) { return std::string(p.param.name); });

// A whole line that lacks its line end, or the LF of it, keeps its place and is ended.
TEST_F(RegisterTest, MissingLineEndIsWrittenBeforeTheNewDevice) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  for (size_t brakuje : {2, 1}) {
    SCOPED_TRACE(brakuje);
    ZerowanieStanuUrzadzenia();
    LiczbaRekordowWOpisie = true;
    std::string bez(kInnaKasa);
    bez.resize(bez.size() - brakuje);
    WriteFile("ECRTBUF.TXT", bez);
    ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
    EXPECT_EQ(ReadFile("ECRTBUF.TXT"),
              std::string(kInnaKasa) +
                  "$ZUM04511873\txx\t22\tWilga\t1000\tI\t03\tWilga 1000 PLU I gen. ver. 03\r\n");
    EXPECT_FALSE(Exists("ECRTBUF.TXT.uciete"));
  }
}

// A last line without its line end that is no whole device's line was cut short (a
// run that died while appending, a full disk). It never blocks a run: the search passes
// over it, and the device's line moves it to ECRTBUF.TXT.uciete, so that the next run
// finds the device. The same holds for a line whose end the line reader does not read
// as one (CR CR LF: the matcher does not look back).
TEST_F(RegisterTest, ACutLastLineIsMovedAsideAndTheDeviceFoundNextTime) {
  const std::string linia = "$ZUM04511873\txx\t22\tWilga\t1000\tI\t03\tWilga 1000 PLU I gen. ver. 03\r\n";
  std::string crcrlf(kInnaKasa);
  crcrlf.insert(crcrlf.size() - 2, "\r");
  const struct {
    const char *nazwa;
    std::string uciete;      // the cut line, the last of the file
    const char *koncowLinii;  // what ends it in ECRTBUF.TXT.uciete, as the line reader reads it
  } przypadki[] = {
      {"in the description", "$ZUM04511873\t07\t22\tWilga\t1000\tI\t03\tW", "\r\n"},
      {"in the identifier", "$ZUM045", "\r\n"},
      {"the mark alone", "$", "\r\n"},
      {"CR CR LF", crcrlf, "\r\n"},
  };
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  for (const auto &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    std::filesystem::remove("ECRTBUF.TXT.uciete");
    WriteFile("ECRTBUF.TXT", kInnaKasa + p.uciete);
    ZerowanieStanuUrzadzenia();
    LiczbaRekordowWOpisie = true;
    ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
    EXPECT_FALSE(UrzadzenieZnalezioneWBuforze);
    EXPECT_EQ(ReadFile("ECRTBUF.TXT"), kInnaKasa + linia);
    EXPECT_EQ(ReadFile("ECRTBUF.TXT.uciete"), p.uciete + p.koncowLinii);
    ZerowanieStanuUrzadzenia();
    LiczbaRekordowWOpisie = true;
    ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
    EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  }
}

// Drivers with and without the record count in their description share one buffer
// file: each line is checked as its writer composed it. A driver that needs the count
// passes over a line without one, searches once and notes the device with its count.
TEST_F(RegisterTest, BothProfilesShareOneBufferFile) {
  const char *const bezLiczby = "$ZUM04511873\txx\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n";
  const char *const zLiczba = "$ZUM04511873\txx\t22\tWilga\t1000\tI\t03\tWilga 1000 PLU I gen. ver. 03\r\n";
  const Bytes bezSzukania = {0xFE, 0x71};
  struct Krok {
    bool liczba;       // the driver's profile
    bool znalezione;   // found in the buffer file
    uint32_t rekordy;  // its record count afterwards
    bool szukal;       // the record count was searched
    std::string bufor;  // the buffer file afterwards
  };
  const struct {
    const char *name;
    std::string bufor;
    std::vector<Krok> kroki;
  } sequences[] = {
      {"CountFirst", zLiczba, {{false, true, 1000, false, zLiczba}, {true, true, 1000, false, zLiczba}}},
      {"NoCountFirst",
       bezLiczby,
       {{true, false, 1000, true, std::string(bezLiczby) + zLiczba},
        {true, true, 1000, false, std::string(bezLiczby) + zLiczba},
        {false, true, 0xFFFF, false, std::string(bezLiczby) + zLiczba}}},
  };
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  for (const auto &seq : sequences) {
    WriteFile("ECRTBUF.TXT", seq.bufor);
    for (size_t i = 0; i < seq.kroki.size(); ++i) {
      const Krok &k = seq.kroki[i];
      SCOPED_TRACE(std::string(seq.name) + " run " + std::to_string(i + 1));
      ZerowanieStanuUrzadzenia();
      KodWyniku = Wynik::Sukces;
      LiczbaRekordowWOpisie = k.liczba;
      Reg().ClearConversation();
      ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
      EXPECT_EQ(UrzadzenieZnalezioneWBuforze, k.znalezione);
      EXPECT_EQ(DaneUrzadzenia.liczbaRekordow, k.rekordy);
      EXPECT_EQ(CommandBytes(Reg()) != bezSzukania, k.szukal);
      EXPECT_EQ(ReadFile("ECRTBUF.TXT"), k.bufor);
    }
  }
}

// Bytes of the identifier that would split a buffer file line, or end its text, are
// written as spaces; the next run finds the register.
TEST_F(RegisterTest, IdentifierBytesThatWouldSplitALineAreSpaces) {
  ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier \"Z\\x09M\\x0d\\x0a\\x0045118\"\ncapacity 5\n"));
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_STREQ(DaneUrzadzenia.identyfikator, "Z M   45118");
  const std::string bufor = "$Z M   45118\txx\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n";
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
  ZerowanieStanuUrzadzenia();
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), bufor);
}

// A stored identifier goes through the same rule when compared: a line written with a
// lone CR and a lone LF in it (with CR LF line ends they split nothing) still names the
// register.
TEST_F(RegisterTest, StoredIdentifierIsComparedByTheSameRule) {
  ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier \"Z M\\x0d \\x0a45118\"\ncapacity 5\n"));
  const std::string zapisana = "$Z M\r \n45118\txx\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n";
  WriteFile("ECRTBUF.TXT", zapisana);
  ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
  EXPECT_TRUE(UrzadzenieZnalezioneWBuforze);
  EXPECT_EQ(ReadFile("ECRTBUF.TXT"), zapisana);
}

// With the number read at start-up, start-up appends the device with its number.
class AppendAfterNumber : public RegisterTest {
 protected:
  void Run(const std::string &numer, const std::string &wBuforze) {
    ASSERT_NO_FATAL_FAILURE(Register("type 0x16\nversion 3\nidentifier ZUM04511873\ncapacity 5\nnumber " + numer));
    OdczytNumeruNaStarcie = true;
    ASSERT_TRUE(OdczytanieTypuUrzadzenia()) << int(KodWyniku);
    EXPECT_FALSE(Exists("ECRTBUF.TXT"));
    ASSERT_TRUE(OdczytanieNumeruUrzadzenia()) << int(KodWyniku);
    ASSERT_TRUE(DopisanieUrzadzeniaDoBufora()) << int(KodWyniku);
    EXPECT_EQ(ReadFile("ECRTBUF.TXT"),
              "$ZUM04511873\t" + wBuforze + "\t22\tWilga\t?????\tI\t03\tWilga I gen. ver. 03\r\n");
  }
};

TEST_F(AppendAfterNumber, ValidNumber) { Run("07", "07"); }
TEST_F(AppendAfterNumber, NumberNotAByteIsXx) { Run("x7", "xx"); }

TEST_F(RegisterTest, BufferFileThatCannotBeOpenedGives59) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  std::filesystem::create_directory("ECRTBUF.TXT");
  EXPECT_FALSE(OdczytanieTypuUrzadzenia());
  EXPECT_EQ(KodWyniku, Wynik::BladOtwarciaBufora);
}

TEST_F(RegisterTest, FailedWriteToBufferFileGives61) {
  ASSERT_NO_FATAL_FAILURE(Register(kKasa));
  HakZapisu = [](int, uint32_t) -> long { return 3; };
  EXPECT_FALSE(OdczytanieTypuUrzadzenia());
  EXPECT_EQ(KodWyniku, Wynik::BladZapisuBufora);
}

// ---- The record count search.

struct CountCase {
  const char *name;
  const char *text;
  uint32_t liczba;
  size_t maxProbes;
};

class RecordCount : public RegisterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RecordCount, BisectionFindsTheHighestNumber) {
  const CountCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Identified(c.text));
  uint32_t liczba = 12345;
  ASSERT_TRUE(WyszukanieLiczbyRekordow(&liczba)) << int(KodWyniku);
  EXPECT_EQ(liczba, c.liczba);
  const auto commands = Reg().Commands();
  EXPECT_LE(commands.size(), c.maxProbes);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().data, (Bytes{0xFF, 0xFF}));  // the first probe is 0xFFFF
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RecordCount,
    ::testing::Values(
        CountCase{"Empty", "type 0x16\nidentifier ZUM04511873\ncapacity 0", 0, 20},
        CountCase{"One", "type 0x16\nidentifier ZUM04511873\ncapacity 1", 1, 20},
        // Numbers within the table without an article (status 102) exist.
        CountCase{"Thousand", "type 0x16\nidentifier ZUM04511873\ncapacity 1000\narticle 3 \"X\"", 1000, 20},
        CountCase{"Full", "type 0x16\nidentifier ZUM04511873\ncapacity 65535", 65535, 1},
        CountCase{"PriceChecker", "type 0x6D\nidentifier ABCDEFGHIJK\ncapacity 300", 300, 20}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(RegisterTest, RecordCountSearchStopsAtAnotherFailure) {
  ASSERT_NO_FATAL_FAILURE(Identified("type 0x16\nidentifier ZUM04511873\ncapacity 1000"));
  Reg().SetCanned(0xE6, {{0x06}, 2, {7}});  // status 7: register error 107
  uint32_t liczba = 0;
  EXPECT_FALSE(WyszukanieLiczbyRekordow(&liczba));
  EXPECT_EQ(KodWyniku, 107);
  EXPECT_EQ(Reg().Commands().size(), 1u);
}

TEST_F(RegisterTest, RegisterThatContradictsItselfEndsTheSearchWith23) {
  // Article 2 is present at the first probe and past the end at the next: the search
  // must not probe it for ever.
  ASSERT_NO_FATAL_FAILURE(Identified("type 0x16\nidentifier ZUM04511873\ncapacity 2\nfickle 2"));
  uint32_t liczba = 12345;
  EXPECT_FALSE(WyszukanieLiczbyRekordow(&liczba));
  EXPECT_EQ(KodWyniku, Wynik::NiepoprawnaOdpowiedz);
  EXPECT_EQ(liczba, 12345u);
  EXPECT_LE(Reg().Commands().size(), 18u);
}

TEST(DeviceRecord, ResetClearsEveryField) {
  TDaneUrzadzenia d;
  std::memset(&d, 0x5A, sizeof d);
  ZerowanieSzczegolowychDanychOTypieUrzadzenia(&d);
  TDaneUrzadzenia zero{};
  EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
}

}  // namespace

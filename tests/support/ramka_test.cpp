// The multiplexer frame codec against frames worked out by hand.
#include "support/ramka.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Zbudowana(const Bytes &cialo) {
  TKoderRamki k;
  EXPECT_TRUE(ZbudowanieRamki(k, cialo.data(), static_cast<int>(cialo.size())));
  return Bytes(k.bufor, k.bufor + k.dlugosc);
}

// Feeds bytes until the receiver ends a frame; the state it ended in and the bytes used.
StanOdbioru Odebrana(TOdbiorRamki &o, const Bytes &linia, size_t *zuzyte = nullptr) {
  ZerowanieOdbioru(o);
  StanOdbioru s = StanOdbioru::Dalej;
  size_t i = 0;
  while (i < linia.size() && s == StanOdbioru::Dalej) s = PrzyjecieBajtu(o, linia[i++]);
  if (zuzyte != nullptr) *zuzyte = i;
  return s;
}

Bytes Z(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 0xFE for channel 1 at a written speed of 9600: flags 0x20 alone, answer count 4, no
// reply, no record length, no data. Body 0B 20 04 00 00 1B FE + CRC 0x10C7 (9 bytes),
// 11 on the line: one full group (0xFE sets prefix bit 0) and one of the CRC (0xC7 sets
// prefix bit 6).
const Bytes RozkazFE = Z("ZUMRA") + Bytes{0x81, 0x8B, 0xA0, 0x84, 0x80, 0x80, 0x9B, 0xFE,
                                          0xC0, 0xC7, 0x90};
// Its answer: status 0, ACK, type 0x75, version 2, letter "A"; CRC 0xA8D0.
const Bytes OdpowiedzFE = Z("ZUMRA") + Bytes{0x81, 0x8A, 0x80, 0x86, 0xF5, 0x82, 0xC1, 0xD0,
                                             0xC0, 0xA8};

}  // namespace

TEST(Crc, CheckValueAndResidue) {
  const Bytes wzorzec = Z("123456789");
  EXPECT_EQ(CrcBajtow(wzorzec.data(), wzorzec.size()), 0xBB3D);
  // The CRC appended low byte first brings the running CRC to 0.
  Bytes zCrc = wzorzec + Bytes{0x3D, 0xBB};
  EXPECT_EQ(CrcBajtow(zCrc.data(), zCrc.size()), 0);
  EXPECT_EQ(CrcBajtow(nullptr, 0), 0);
}

TEST(Kodowanie, CommandFrameWorkedOutByHand) {
  EXPECT_EQ(Zbudowana({0x20, 0x04, 0x00, 0x00, 0x1B, 0xFE}), RozkazFE);
  EXPECT_EQ(DlugoscNaLinii(9), 11);
}

TEST(Kodowanie, PrefixBitsFollowBit7OfEachByte) {
  TKoderRamki k;
  PoczatekRamki(k);
  // 0x1B goes as 0x9B with its prefix bit clear, 0xFF as 0xFF with it set; the eighth
  // byte opens a second group.
  const Bytes cialo = {0x1B, 0xFF, 0x00, 0x80, 0x7F, 0x01, 0xFE, 0x9B};
  for (uint8_t b : cialo) ASSERT_TRUE(KodowanieBajtu(k, b, true));
  EXPECT_EQ(Bytes(k.bufor + 5, k.bufor + k.dlugosc),
            (Bytes{0xA9, 0x9B, 0xFF, 0x80, 0x80, 0xFF, 0x81, 0xFE, 0xC0, 0x9B}));
  EXPECT_EQ(k.crc, CrcBajtow(cialo.data(), cialo.size()));
}

TEST(Kodowanie, LongestBodyFitsAndOneMoreIsRefused) {
  TKoderRamki k;
  Bytes dane(NajdluzszeCialo - 3, 0xFF);
  ASSERT_TRUE(ZbudowanieRamki(k, dane.data(), static_cast<int>(dane.size())));
  EXPECT_EQ(k.dlugosc, DlugoscNaglowka + NajdluzszeCialoNaLinii);
  dane.push_back(0);
  EXPECT_FALSE(ZbudowanieRamki(k, dane.data(), static_cast<int>(dane.size())));
  EXPECT_EQ(k.dlugosc, DlugoscNaglowka);

  // Byte by byte the buffer refuses what would not fit and stays whole.
  PoczatekRamki(k);
  int ile = 0;
  while (KodowanieBajtu(k, 0x55, true)) ++ile;
  EXPECT_EQ(k.dlugosc, RozmiarRamki);
  EXPECT_EQ(ile, 219);
}

TEST(Odbior, AnswerFrameWorkedOutByHand) {
  TOdbiorRamki o;
  ASSERT_EQ(Odebrana(o, OdpowiedzFE), StanOdbioru::Kompletna);
  EXPECT_EQ(o.dlugoscNaLinii, 10);
  TCialoRamki c;
  DekodowanieRamki(o, c);
  EXPECT_EQ(Bytes(c.bajty, c.bajty + c.dlugosc),
            (Bytes{0x0A, 0x00, 0x06, 0x75, 0x02, 0x41, 0xD0, 0xA8}));
  EXPECT_EQ(c.crc, 0);
  EXPECT_TRUE(c.kodowaniePoprawne);
}

TEST(Odbior, HeaderIsFoundAfterGarbage) {
  struct Przypadek {
    const char *nazwa;
    Bytes przed;
  } przypadki[] = {
      {"nothing", {}},
      {"garbage", {0x00, 0xFF, 0x41, 0x55, 0x0D, 0x0A}},
      {"a stray Z", Z("Z")},
      {"a broken header", Z("ZUMZUMRZZU")},
      {"bytes of another frame", Bytes(RozkazFE.begin() + 7, RozkazFE.end())},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    TOdbiorRamki o;
    size_t zuzyte = 0;
    ASSERT_EQ(Odebrana(o, p.przed + OdpowiedzFE, &zuzyte), StanOdbioru::Kompletna);
    EXPECT_EQ(zuzyte, p.przed.size() + OdpowiedzFE.size());
    EXPECT_EQ(Bytes(o.surowe, o.surowe + o.dlugosc), OdpowiedzFE);
  }
}

TEST(Odbior, LengthFieldOutsideTheFrameEndsTheFrameAtOnce) {
  struct Przypadek {
    uint8_t prefiks, dlugosc;
    StanOdbioru stan;
  } przypadki[] = {
      {0xC0, 0xFB, StanOdbioru::Kompletna},  // 251: the most a frame holds
      {0xC0, 0xFC, StanOdbioru::ZaDluga},    // 252
      {0xC0, 0xFF, StanOdbioru::ZaDluga},
      {0x80, 0x84, StanOdbioru::ZaKrotka},  // 4: no room for status and CRC
      {0x80, 0x80, StanOdbioru::ZaKrotka},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.dlugosc);
    TOdbiorRamki o;
    Bytes linia = Z("ZUMRA") + Bytes{p.prefiks, p.dlugosc} + Bytes(300, 0x80);
    size_t zuzyte = 0;
    EXPECT_EQ(Odebrana(o, linia, &zuzyte), p.stan);
    if (p.stan == StanOdbioru::Kompletna) {
      EXPECT_EQ(zuzyte, 5u + 251u);
    } else {
      EXPECT_EQ(zuzyte, 7u);
    }
  }
}

TEST(Odbior, DamageShowsInTheCrcOrTheEncoding) {
  TOdbiorRamki o;
  TCialoRamki c;
  Bytes zla = OdpowiedzFE;
  zla[9] ^= 0x01;  // a data bit
  ASSERT_EQ(Odebrana(o, zla), StanOdbioru::Kompletna);
  DekodowanieRamki(o, c);
  EXPECT_NE(c.crc, 0);
  EXPECT_TRUE(c.kodowaniePoprawne);

  zla = OdpowiedzFE;
  zla[9] &= 0x7F;  // bit 7 missing on the line: the CRC still holds, the encoding not
  ASSERT_EQ(Odebrana(o, zla), StanOdbioru::Kompletna);
  DekodowanieRamki(o, c);
  EXPECT_EQ(c.crc, 0);
  EXPECT_FALSE(c.kodowaniePoprawne);

  zla = OdpowiedzFE;
  zla[13] |= 0x01;  // the last prefix claims a byte its group does not have
  ASSERT_EQ(Odebrana(o, zla), StanOdbioru::Kompletna);
  DekodowanieRamki(o, c);
  EXPECT_FALSE(c.kodowaniePoprawne);
}

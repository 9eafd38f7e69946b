// The shared numbering of results: the card editor's KodBledu and the driver
// framework's KodWyniku use one table of numbers (1 ... 25 share their texts). A few
// numbers carry a second meaning in one of the two users; both names are given.
#pragma once

#include <cstdint>

namespace Wynik {

constexpr uint8_t Sukces = 0;

// Files of a driver run, and the editor's data file (6, 8, 11, 12).
constexpr uint8_t BrakNazwyWe = 1;
constexpr uint8_t ZastrzezonaNazwaWe = 2;
constexpr uint8_t BrakNazwyWy = 3;
constexpr uint8_t ZastrzezonaNazwaWy = 4;
constexpr uint8_t JednakoweNazwyWeWy = 5;
constexpr uint8_t BladOtwarciaWe = 6;
constexpr uint8_t BladOtwarciaKonf = 7;
constexpr uint8_t BladOtwarciaWy = 8;
constexpr uint8_t BladOtwarciaRap = 9;
constexpr uint8_t NiekompletneDaneWe = 10;
constexpr uint8_t NiepoprawnyFormatWe = 11;
constexpr uint8_t NiepoprawneDaneWe = 12;
constexpr uint8_t NiekompletneDaneKonf = 13;
constexpr uint8_t BrakSkojarzeniaKonf = 14;
constexpr uint8_t NiepoprawneDaneKonf = 15;
constexpr uint8_t NiepoprawnyFormatKonf = 16;
constexpr uint8_t BladZapisuWy = 17;
constexpr uint8_t BladZapisuRap = 18;
constexpr uint8_t NrKasyPozaZakresem = 19;

// The register.
constexpr uint8_t TimeoutNadawania = 20;
constexpr uint8_t TimeoutOdbierania = 21;
constexpr uint8_t KasaOInnymNumerze = 22;
constexpr uint8_t NiepoprawnaOdpowiedz = 23;
constexpr uint8_t Nak = 24;
constexpr uint8_t RozkazNiedostepny = 25;
constexpr uint8_t OdpowiedzC8 = 26;
constexpr uint8_t BladModkonf = 27;
constexpr uint8_t BladModkonf2 = 28;
constexpr uint8_t Kod30 = 30;  // part of the numbering; nothing here produces it
constexpr uint8_t Kod32 = 32;  // part of the numbering; nothing here produces it

// The framed multiplexer link.
constexpr uint8_t BrakRamki = 33;          // no complete answer frame in time
constexpr uint8_t BladCrcRamki = 34;
constexpr uint8_t StatusMultipleksera1 = 35;
constexpr uint8_t StatusMultipleksera2 = 36;  // also: unknown control code
constexpr uint8_t StatusMultipleksera3 = 37;
constexpr uint8_t StatusMultipleksera4 = 38;
constexpr uint8_t HasloWymagane = 39;         // status bit 4
constexpr uint8_t StatusBit5 = 40;
constexpr uint8_t StatusBit6 = 41;
constexpr uint8_t StatusMultipleksera7 = 42;
constexpr uint8_t InnyStatusMultipleksera = 43;

// The card reader's and card's messages (reader status + 43, card status + 43).
constexpr uint8_t NiezainicjowanyPortCzytnika = 44;
constexpr uint8_t CzytnikNiepodlaczony = 45;
constexpr uint8_t TimeoutNadawaniaCzytnika = 46;
constexpr uint8_t TimeoutOdbieraniaCzytnika = 47;
constexpr uint8_t NakCzytnikaRozkaz = 48;
constexpr uint8_t NakCzytnikaAdres = 49;
constexpr uint8_t NakCzytnikaDane = 50;
constexpr uint8_t NiepoprawnaOdpowiedzCzytnika = 51;
constexpr uint8_t AdresPozaZakresemKarty = 52;
constexpr uint8_t BrakKarty = 53;
constexpr uint8_t NiewlasciwyTypKarty = 54;
constexpr uint8_t NiewlasciwyTypKarty2 = 55;
constexpr uint8_t DostepDoKartyZablokowany = 56;
constexpr uint8_t PrzesuniecieKoduCzytnika = 43;  // reader or card status -> message
// The reader's port lost its device mid-command: a number of the editor's own, since
// the reader's status codes (a failed transfer is a time-out there) cannot tell it.
constexpr uint8_t UtraconyCzytnik = 58;

// The same numbers as the driver framework uses them.
constexpr uint8_t OdpowiedzZbytKrotka = 45;      // fewer data bytes than the exchange reads
constexpr uint8_t PierwszaCzescOdpowiedzi = 53;  // first part of a two-part answer
constexpr uint8_t BladUstawien = 54;             // settings file; unknown server command
constexpr uint8_t NieznanyRozkazSerwera = 54;
constexpr uint8_t PrzerwanieSerwera = 56;        // break ordered by the server
constexpr uint8_t Kod47 = 47, Kod48 = 48, Kod52 = 52, Kod57 = 57;

constexpr uint8_t BladOtwarciaBufora = 59;
constexpr uint8_t NiepoprawneDaneBufora = 60;
constexpr uint8_t BladZapisuBufora = 61;
constexpr uint8_t PortKasyNieOtwarty = 62;
// A run that did all its work, but whose copies could not all be appended to the archive
// directory: the archive is a record that must not miss a run unnoticed.
constexpr uint8_t BladZapisuArchiwum = 63;

// Register errors: status s of the error set gives 100 + s.
constexpr uint8_t PierwszyBajt01 = 101;
constexpr uint8_t PierwszyBajt65 = 201;
constexpr uint8_t BladKasy(uint8_t status) { return static_cast<uint8_t>(100 + status); }
constexpr uint8_t BrakRekordu = 202;       // register error 102: no such record
constexpr uint8_t KoniecRekordow = 105;    // register error 5: past the last record
constexpr uint8_t StatusDodatkowy = 222;   // register error 122: two more bytes follow

// The highest number of the numbering; a program's own exit statuses lie above it.
constexpr uint8_t Najwyzszy = 232;

}  // namespace Wynik

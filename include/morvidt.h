/*
 * morvidt: the functions that libmorvidt.so exports, with C linkage.
 *
 * Texts are zero-terminated 8-bit strings in the Windows-1250 code page. Buffers
 * named "line", "field" or "text" that a function fills are 256 bytes long.
 * Boolean results are one byte: 1 for true, 0 for false.
 */
#ifndef MORVIDT_H
#define MORVIDT_H

#include <stdbool.h>
#include <stdint.h>

#define MORVIDT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Program entry: the card editor's window. */
MORVIDT_API int UruchomienieEdytora(int argc, char **argv);

/* Card reader link. Status codes: 0 success, 1 port not initialised, 2 reader absent,
 * 3 send time-out, 4 receive time-out, 5/6/7 NAK on command/address/data,
 * 8 unexpected reply, 9 card address out of range. Blocks are 30 bytes.
 * A line error fails the transfer of its byte or the next one (3 or 4); a call that
 * fails clears the port's line errors on its way out, so the caller may try again
 * without running a message loop. */
MORVIDT_API bool ZainicjowanoPortSzeregowyDlaDKW(uint8_t port);
MORVIDT_API bool OdinicjowanoPortSzeregowyDlaDKW(void);
MORVIDT_API uint8_t OdczytanieBajtuStatusuDKW(uint8_t *status);
MORVIDT_API uint8_t OdczytanieBajtowZDKW(uint16_t address, uint8_t *buffer);
MORVIDT_API uint8_t OdczytanieBajtowZDKWirga(uint16_t address, uint8_t *buffer);
MORVIDT_API uint8_t ZapisanieBajtowDoDKW(uint16_t address, const uint8_t *data);

/* Line files. A handle is a file descriptor, -1 for no file. Open modes: 0 read,
 * 1 write (emptied), 2 append, 3 read and write. */
MORVIDT_API bool OtwartoPlik(int *handle, const char *name, uint8_t mode);
MORVIDT_API void ZamknieciePliku(int *handle);
MORVIDT_API bool OdczytanoZPlikuKonkretnaLinie(int handle, char mark, char *line, uint8_t *wrongLine);
MORVIDT_API bool OdczytanoZPlikuLinieDanych(int handle, char *line, uint8_t *wrongLine);
MORVIDT_API bool ZapisanoDoPlikuLinie(int handle, const char *text);
MORVIDT_API bool ZapisanoDoPlikuLinieDanych(int handle, const char *text);
MORVIDT_API bool Moje_feof(int handle);

/* Text fields. */
MORVIDT_API bool NapisZawieraDana(const char *text, uint8_t n, char *field);
MORVIDT_API void ZerowanieNapisu(char *text);

/* Numeric text validators. Six-byte values are least significant byte first. */
MORVIDT_API bool ZnakJestCyfra(char ch, uint8_t *digit);
MORVIDT_API bool ZnakJestKropkaLubPrzecinkiem(char ch);
MORVIDT_API bool PoprawnyNapisOpisujacyParzystosc(const char *text, uint8_t *parity);
MORVIDT_API bool PoprawnaLiczbaSzesciobajtowaDec(const char *text, uint8_t *value6);
MORVIDT_API bool PoprawnaLiczbaSzesciobajtowaHex(const char *text, uint8_t *value6);
MORVIDT_API bool PoprawnaLiczbaSzesciobajtowaWCudzyslowie(const char *text, uint8_t *value6);
MORVIDT_API bool PoprawnaLiczbaSzesciobajtowa(const char *text, uint8_t *value6);
MORVIDT_API bool PoprawnaLiczbaTypuLong(const char *text, uint32_t *value);
MORVIDT_API bool PoprawnaLiczbaZPodanegoZakresu(const char *text, uint32_t low, uint32_t high, uint32_t *value);
MORVIDT_API bool PoprawnaLiczbaTypuWord(const char *text, uint32_t *value);
MORVIDT_API bool PoprawnaLiczbaTypuByte(const char *text, uint8_t *value);
MORVIDT_API bool PoprawnaLiczbaTypuBoolean(const char *text, uint8_t *value);
MORVIDT_API bool PoprawnaLiczbaHEXTypuByte(const char *text, uint8_t *value);
MORVIDT_API bool PoprawnaLiczbaZmiennoprzecinkowa(const char *text, uint32_t *value, uint8_t *decimals);
MORVIDT_API bool PoprawnaLiczbaOsmiobajtowa(const char *text);

/* Register driver framework. */
MORVIDT_API void UstawieniePozostawiacOtwartyPortSzeregowy(bool flag);

/* The device record of a register, as identification fills it. */
typedef struct TDaneUrzadzenia {
  uint8_t numer, typ, wersja, litera, generacja, cechaA, cechaB;
  uint32_t liczbaRekordow; /* 0xFFFF when not determined */
  char identyfikator[256], numerTekst[256], typTekst[256], opis[256], rodzina[256],
      wersjaTekst[256], literaTekst[256], generacjaTekst[256], liczbaTekst[256],
      zrodlo[256];
} TDaneUrzadzenia;

MORVIDT_API void ZerowanieSzczegolowychDanychOTypieUrzadzenia(TDaneUrzadzenia *dane);
MORVIDT_API bool OdczytanieTypuUrzadzenia(void);
MORVIDT_API bool OdczytanieNumeruUrzadzenia(void);
MORVIDT_API void SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(bool flag);

#ifdef __cplusplus
}
#endif

#endif

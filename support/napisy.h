// Text fields and helpers. Every text lives in a buffer of RozmiarNapisu (256)
// characters: at most 255 characters and the terminating zero. The helpers work in
// place; none of them writes past the 256th character, and a result that would pass
// 255 characters is cut at 255. Not re-entrant: OdciecieDoZnaku returns one
// process-wide buffer.
#pragma once

#include <cstdint>

#include "morvidt.h"  // NapisZawieraDana, ZerowanieNapisu (exported)

constexpr int RozmiarNapisu = 256;
constexpr int NajdluzszyNapis = RozmiarNapisu - 1;

// Field separators.
constexpr char SeparatorPol = '\t';
constexpr char SeparatorPodpol = ':';
constexpr char SeparatorListy = ';';

// Bits of the result of RozbicieSciezki: which parts of the path are present.
constexpr uint8_t SciezkaMaNaped = 16;
constexpr uint8_t SciezkaMaKatalog = 8;
constexpr uint8_t SciezkaMaNazwe = 4;
constexpr uint8_t SciezkaMaRozszerzenie = 2;

// True if both texts are equal character for character (case matters).
bool NapisyRowne(const char *a, const char *b);

// Appends ch; a text of 255 characters stays as it is.
void DopisanieZnaku(char *text, char ch);

// Inserts ch in front; a text of 255 characters loses its last character.
void WstawienieZnakuNaPoczatek(char ch, char *text);

// Appends a, b and c in this order, cut at 255 characters.
void DopisanieTrzechNapisow(char *text, const char *a, const char *b, const char *c);

// True if ch (not the terminator) occurs in the text.
bool NapisZawieraZnak(const char *text, char ch);

// Keeps the characters from..to (counted from 1, inclusive); an empty text when from is 0,
// beyond the end, or greater than to. to is lowered to the text's length.
void WyciecieNapisu(char *text, uint8_t from, uint8_t to);

// Removes spaces (not TABs) from both ends.
void ObciecieSpacji(char *text);

// Cleans a configuration text: drops a ";" comment, trims spaces and TABs, upper-cases
// a to z. A text of one character (not ";") stays as it is.
void OczyszczenieNapisu(char *text);

// Cuts the text at its last ch. Returns the head (in a process-wide buffer that the
// next call overwrites): up to and including ch with withSeparator, before ch without
// it. The text keeps the rest (after ch, or from ch on). No ch, or ch first without
// separator: an empty result and the text unchanged.
char *OdciecieDoZnaku(char *text, char ch, bool withSeparator);

// Splits a path into drive (with its ":"), directory (with its final "\" or "/"), file
// name and extension (with its "."), each into a 256-character buffer; path keeps the
// file name with its extension. Returns the Sciezka* bits of the parts present.
uint8_t RozbicieSciezki(char *path, char *drive, char *directory, char *fileName, char *extension);

// Field n (from 1) of text, fields separated by separator: true and the field, or false
// and an empty field when there is none or it is empty. text is not changed; field may be
// the same buffer as text.
bool NapisZawieraDanaRozdzielona(const char *text, uint8_t n, char separator, char *field);
bool NapisZawieraDanaDwukropkowa(const char *text, uint8_t n, char *field);
bool NapisZawieraDanaSrednikowa(const char *text, uint8_t n, char *field);

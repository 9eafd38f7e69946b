// Article (PLU) records of a register as data lines of the output file: one record per
// call, read with the exchange of its layout and written as TAB-separated fields. The
// caller holds the record number; each call leaves in it the number to read next.
#pragma once

#include <cstdint>

// Layout A (0xAC; 0x03 rearranged for the G7 types). A record the register does not
// have (202) is skipped; a byte out of its range ends the run with 23, a failed write
// with 17, each with the exit report. True when KodWyniku is 0.
bool OdczytanieRekorduA(uint32_t &numer, uint32_t najnizszy, uint32_t najwyzszy);

// Layout B (0x03), for price checkers and registers like them. No range checks; a NAK
// in the reply is 24 for types outside G5.
bool OdczytanieRekorduB(uint32_t &numer, uint32_t najnizszy, uint32_t najwyzszy);

// Turns a register error of a single record (200, 209, 221 ... 227, 232) into the line
// "numer TAB error": `blad` gets the error and KodWyniku is cleared (17 if the line
// cannot be written). Other results stay. True when KodWyniku is 0.
bool ZapisanieBleduRekordu(uint32_t numer, uint8_t &blad);

// Whether the last OdczytanieRekorduA or OdczytanieRekorduB ended the run with the
// exit report (23 or 17): the caller must not run it again.
extern bool RekordZakonczylPrace;

// Line files: plain text files of lines, each ended by the line end (CR LF unless the
// driver framework sets another), read and written one line at a time through the C
// library's file descriptors. Column 1 gives a line's kind: ";" comment, "#" header
// line, "$" data line.
//
// A handle is a descriptor, -1 for no file. Open and close handles only through
// OtwartoPlik and ZamknieciePliku, and move their position only through this layer:
// the line reader reads ahead into a buffer of the handle's own and keeps the position
// that the caller sees exactly where reading one byte at a time would leave it.
//
// Lines read hold at most 255 characters; a line written is refused (false, nothing
// written) when its text with its mark passes 255 characters, so that every line this
// layer writes can be read back. Names hold at most 255 characters.
//
// Not re-entrant: LiniaZakonczona and the settings below are process-wide, and all
// callers run on one thread.
#pragma once

#include <cstdint>

#include "morvidt.h"  // the exported functions of this layer

// Open modes of OtwartoPlik.
constexpr uint8_t TrybOdczyt = 0;     // read only; the file must exist
constexpr uint8_t TrybNowy = 1;       // write only; created or emptied
constexpr uint8_t TrybDopisanie = 2;  // write only; created or kept, every write at the end
constexpr uint8_t TrybOdczytZapis = 3;  // read and write; created or kept

// Share modes: what other openers of the file may do while it is open. Between
// programs that use this library they are enforced with advisory locks; programs that
// do not use it are not held back.
constexpr uint8_t WspoldzielenieBrak = 0;     // exclusive use
constexpr uint8_t WspoldzielenieOdczyt = 1;   // others may read
constexpr uint8_t WspoldzielenieCalkowite = 2;  // others may read and write

// Marks in column 1.
constexpr char ZnakKomentarza = ';';
constexpr char ZnakNaglowka = '#';
constexpr char ZnakDanych = '$';

// Whether the last line read ended with its line end. The raw reader clears it before
// every byte it reads and sets it when a line end completes; end of file leaves it.
extern bool LiniaZakonczona;

// Settings that the driver framework fills in; the card editor leaves them unset.
extern char KoniecLinii[256];            // line end, zero-terminated; "\r\n" at start
extern int UchwytPlikuWyjscia;           // the framework's output file, -1 when none
extern bool NadpisywanieWyjscia;         // output opened in mode 1 (else 2: commit each line)
extern uint8_t WspoldzielenieWyjscia;    // share mode of the output file, Wspoldzielenie*
extern const char *NazwaPlikuWyjscia;    // the output file's name; null or empty: none
extern const char *SciezkaPlikuBufora;   // the buffer file's path; null or empty: none
extern char TekstyNaglowka[3][256];      // written by ZapisanoDoPlikuNaglowek

// The line-count report: called with the handle after every successful data-line read
// (kierunek 0) and write (kierunek 1). Null does nothing. The server link sets it.
constexpr uint8_t KierunekWejscie = 0;
constexpr uint8_t KierunekWyjscie = 1;
extern void (*RaportLiczbyLiniiHak)(int handle, uint8_t kierunek);

// Test hook on every write of the layer: returns how many of the count bytes the write
// may move (fewer make it fail after moving them, like a full disk); negative: all.
// Null: no limit.
extern long (*HakZapisu)(int handle, uint32_t count);

// Bytes from outside (a register's identifier, article names, file names) in a field
// of a line that this layer writes: TAB, CR, LF, a zero byte and every byte of the line
// end would split the field or the line, or end the text, and are written as a space
// (ZnakPola). Every other byte stays as it is. A stored field compared with such text
// goes through the same rule (ZamianaZnakowPodzialu), so that text written before the
// rule still compares equal.
char ZnakPola(char c);
// ZnakPola for each character of a zero-terminated text, in place.
void ZamianaZnakowPodzialu(char *text);

// Opens the file in the mode and closes it again at once; true if the open succeeded.
bool MoznaOtworzycPlik(const char *name, uint8_t mode);

// Reads the next raw line (line end removed) into a 256-character buffer. True when a
// line end completed it (it may be empty) or it holds text; false with an empty line at
// end of file, on a read error or when the line passes 255 characters.
bool OdczytanoZPlikuLinie(int handle, char *line);

// How many lines OdczytanoZPlikuLinie has taken from the handle since it was opened
// (every line, comments and empty ones too, and the one a failed read stopped in), so
// that a message can name the line of a file that was wrong: the number of the line
// read last. A move of the position starts the count again; 0 for a handle that does
// not read through a buffer of its own (not opened by OtwartoPlik).
uint32_t PrzeczytaneLinie(int handle);

// The next "#" line without its mark, skipping empty and comment lines.
bool OdczytanoZPlikuLinieNaglowka(int handle, char *line, uint8_t *wrongLine);

// Writes the three TekstyNaglowka as "#" lines; false at the first failed write.
bool ZapisanoDoPlikuNaglowek(int handle);

// Origins of UstawieniePozycjiWPliku.
constexpr uint8_t OdPoczatku = 0;
constexpr uint8_t OdBiezacej = 1;
constexpr uint8_t OdKonca = 2;

// Moves the position; position gets the new position or -1; true if not -1.
bool UstawieniePozycjiWPliku(int handle, uint8_t origin, int32_t offset, int32_t *position);

// Deletes the file; true on success.
bool UsunietoPlik(const char *name);

// Commits what was written so far to the disk; true if the system confirmed it.
bool UtrwaleniePliku(int handle);
// Commits the directory entry of the file `name` (its directory, synced), so that a file
// just created is found after a power cut; true if the system confirmed it.
bool UtrwalenieKatalogu(const char *name);

// Direction 0 reads, 1 writes count bytes; true only if exactly count bytes moved.
bool PrzeslanoBajty(uint8_t direction, int handle, void *bytes, uint32_t count);

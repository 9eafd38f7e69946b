// Why a run failed, in words for a person: the result code says what kind of failure it
// was, the reason says what and where (the file and its line, the field, the value, the
// system's reason, the command byte and the port). One record, replaced at each failure
// by the step that sets KodWyniku, next to where it sets it; a driver program prints it
// under its result line. The report file never carries it: its format is fixed.
//
// Reasons are English, one line, without the line's end.
#pragma once

#include <cstdint>
#include <string>

// Replaces the reason (printf format); it belongs to the result KodWyniku holds now, so
// the step sets KodWyniku first.
void UstawieniePowodu(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Puts words before the reason already there ("article 5: "), as a caller that knows
// more of the context than the failing step adds it.
void PoprzedzeniePowodu(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Adds words at the end of the reason.
void DopisanieDoPowodu(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A reason or notice made fit for a terminal: TAB, CR and LF written as \t, \r and \n,
// other control bytes (ESC among them) as \xHH, as `morvidt-cli read` shows a card's.
// Other bytes from files and names pass as they are.
std::string WidocznyTekst(const char *tekst);
// A report's result line for a terminal: its text comes from the comment file, so every
// control byte but the TAB after the code goes as \xHH; then in the terminal's encoding.
std::string WidocznaLiniaWyniku(const char *linia);

// The reason of the failure KodWyniku holds; empty when its step gave none.
const char *PowodBledu();
// Forgets the reason (a new run, or a failure that a step cleared again).
void ZerowaniePowodu();

// A notice for the person who started the driver, while the run goes on (a record
// written as its error line, a wait for the server): one line on standard error,
// "driver name: text". The report file never carries it.
void Zawiadomienie(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The system's reason why the file `nazwa` did not open, for errno `blad`: its text,
// and for a file that another run holds (EBUSY from the line files' share modes) the
// processes that have it open, where the system lets us see them.
const char *PowodOtwarcia(int blad, const char *nazwa);

// The system's reason why a write failed, for errno `blad` that the caller cleared
// before the write: its text, or "the write failed" when the system gave none.
const char *PowodZapisu(int blad);

// When the file `nazwa` has lines but no line of it ends in the line end that the
// framework reads (a file with LF alone read with CR LF, which the framework then reads
// as one long line), a sentence that says so; empty otherwise.
const char *UwagaOKoncachLinii(const char *nazwa);

// "port N (where the port map pointed)" of the register's port, for a reason.
const char *OpisPortu();
// Why the register's port did not open, as the port map recorded it: "port N, where
// the port map pointed: the system's reason" (the code alone does not tell a missing
// adapter from one that another program holds). Empty when nothing was recorded.
const char *PowodPortu();

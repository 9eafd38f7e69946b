// Append-only files of lines (the driver framework's buffer of known devices and its
// archive, a log): one rule for every appender, so that neither a full disk nor a
// crash nor a second appender at the same moment leaves a file that the next run
// cannot read.
//
// - A line goes into the file whole, in one write. When the file does not end with a
//   line end (as the line reader reads it: after CR CR LF the line goes on), the line
//   starts on a fresh one: the write begins with the line ends that end the last line.
// - A last line without its line end (a run that died, a disk that was full) is judged
//   by the caller's test of a whole line: a whole one is kept and ended; one that is
//   not is moved aside, to the file's name with ".uciete" added (appended there by this
//   same rule), and cut off the file. Either way the append goes on; the result names
//   the line so that the caller can warn.
// - What one append writes (one line, or a banner and a copy of a file) is in the file
//   entire or not at all: a failed write cuts the file back to where the append began.
// - An append that matters asks for its lines to reach the disk (fdatasync; a file it
//   created gets its directory synced as well) before it counts as done.
// - Appenders of this library take turns: each holds a lock of the file (an OFD lock,
//   apart from the share-mode locks of the line files) from the look at its end to the
//   last write, and waits for a few seconds at most for another's. Readers are never
//   held back; they may meet a last line that is still being written, and pass over
//   it as over a cut one.
//
// Writes go through the line files' write hook (HakZapisu), so that a test can make
// one fail part-way.
//
//   TDopisywanie d;
//   if (RozpoczetoDopisywanie(d, "issue.log", "\n", nullptr)) DopisanoLinie(d, tekst);
//   if (!ZakonczonoDopisywanie(d, true)) ... d.blad, d.krok say why
//   if (d.ucietaLinia) ... warn: OpisUcietejLinii(d, ...)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The caller's test of a last line found without its line end: true when it is whole
// (it only lacks its end), false when it was cut short. `tekst` holds the line's bytes
// as they stand in the file, mark included, without a terminating zero, and without
// the first bytes of a line end that it may end in (a CR cut from its LF).
using TestCalejLinii = bool (*)(const char *tekst, size_t dlugosc);

struct TDopisywanie {
  int fd = -1;
  int64_t poczatek = -1;  // the file's size when the append began; a failure cuts back to it
  char nazwa[272] = {};
  char koniecLinii[256] = {};
  char przedLinia[256] = {};  // what ends the file's last line, written before the first line
  bool utworzony = false;    // the file did not exist before this append
  bool nieudane = false;     // a step failed: nothing of this append stays
  bool nieotwarty = false;   // ...and it was the open (or the lock): nothing was even looked at
  int blad = 0;              // the system's reason (errno) of the first failure, 0 when none
  const char *krok = "";     // what failed, in words for a reason ("cannot be written")
  // The file's last line had no line end: its number (from 1), else 0. `odlozona`: it
  // was cut short and moved to `odlozonaDo`; otherwise it was kept and ended.
  uint32_t ucietaLinia = 0;
  bool odlozona = false;
  char odlozonaDo[272] = {};
  // Set after RozpoczetoDopisywanie: the lines wait and go to the file in one write at
  // the end (or whenever a megabyte is waiting), so that a crash in the middle of the
  // append leaves none of them rather than a part.
  bool naRaz = false;
  std::string czekajace;
};

// The suffix of the file that takes the cut lines of `nazwa`.
extern const char *const RozszerzenieUcietych;  // ".uciete"

// Opens `nazwa` for appending (created when missing), takes the appenders' lock and
// looks at the file's end (see above; `calaLinia` null: every last line counts as
// whole). `koniecLinii` null or empty: CR LF. False when the file cannot be opened,
// locked or put right: d.blad and d.krok tell why, and nothing was written.
bool RozpoczetoDopisywanie(TDopisywanie &d, const char *nazwa, const char *koniecLinii, TestCalejLinii calaLinia);

// Writes `tekst` (zero-terminated, no line end in it) and the line end in one write,
// after the line ends the file still needs. False (and nothing more is written by this
// append) once a write failed.
bool DopisanoLinie(TDopisywanie &d, const char *tekst);

// Ends the append: with `utrwalenie`, its lines reach the disk first. On a failure of
// any step (also an earlier one) the file is cut back to where the append began. Closes
// the file and drops the lock; true when everything was written (and synced).
bool ZakonczonoDopisywanie(TDopisywanie &d, bool utrwalenie);

// One line, from the open to the close.
bool DopisanoDoPliku(TDopisywanie &d, const char *nazwa, const char *tekst, const char *koniecLinii,
                     TestCalejLinii calaLinia, bool utrwalenie);

// The warning about a last line found without its line end, in English for a
// terminal: "FILE, line N: ...". Empty when there was none.
void OpisUcietejLinii(const TDopisywanie &d, char *tekst, size_t rozmiar);

// Whether the reader of line files reads the last line of the open file `fd` as ended
// by `koniecLinii` (true for an empty file); false also when the file cannot be read.
bool OstatniaLiniaZakonczona(int fd, const char *koniecLinii);

// How many bytes at the end of a line's text (as the line reader delivered the file's
// last line, without its line end) are the first bytes of a line end that was cut
// short: the reader keeps them in the text, the line ended reads without them.
size_t CzescKoncaLinii(const char *tekst, size_t dlugosc, const char *koniecLinii);

// For a file that is appended to through a handle of its own (a driver's output in
// mode 2): what ends its last line, as the line reader reads it, into a buffer of 256
// characters; empty when the file ends with a line end, is empty or is missing.
void DokonczenieOstatniejLinii(const char *nazwa, const char *koniecLinii, char *dokonczenie);

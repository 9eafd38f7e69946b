// Driver start-up: the command-line slots, the profile, the configuration paths, the
// settings file, the start sequence, and the register's port.
//
// A driver program calls PrzechwycenieSygnalowZakonczenia once, then
// ZerowanieStanuSterownika, fills the slots and its profile, calls UstalenieNazwPlikow
// and StartSterownika, does its own work while KodWyniku is 0, and ends with
// RaportKoncowy (driver/raport.h) whatever KodWyniku holds.
#pragma once

#include <cstdint>

// Slot 0 the driver name, 1 input, 2 output, 3 settings file. Empty: absent.
extern char Sloty[4][256];

// The driver's profile (off unless the driver sets it). Whether the output file is
// overwritten is support's NadpisywanieWyjscia.
extern bool UzywaPlikuWyjscia;
extern bool OdczytTypuNaStarcie;
extern bool OdczytNumeruNaStarcie;
extern bool WeryfikacjaNumeru;

// The five configuration paths in their fixed order, and the reserved names.
constexpr int SciezkaKonfiguracji = 0, SciezkaRaportu = 1, SciezkaKomentarzy = 2,
              SciezkaModkonf = 3, SciezkaBufora = 4;
extern char Sciezki[5][256];
extern char NazwyZastrzezone[5][256];
// Their bare names: "KONFIG.TXT", "RAPORT.TXT", "KOMENT.TXT", "MODKONF.TXT", "ECRTBUF.TXT".
extern const char *const NazwyPlikowKonfiguracji[5];

// File handles, -1 when closed (the output file is support's UchwytPlikuWyjscia).
extern int UchwytWejscia, UchwytKonfiguracji, UchwytRaportu, UchwytBufora, UchwytUstawien;

extern bool NazywaniePlikuWRaporcie;  // the report names the file concerned
extern uint8_t NumerKasy;             // 1 ... 99, from the input file

// Port settings of the register's configuration line.
extern unsigned NumerPortu;           // 1 ... 255
extern uint32_t PredkoscLinii;        // bit/s on the line
extern uint8_t RodzajMultipleksera;   // 0 ... 4
extern uint8_t KanalLinii;            // channel as written

// The device as the configuration line describes it (device identification may
// describe it anew in header text 2).
extern char OpisUrzadzenia[256];

extern bool PortOtwarty;
extern bool PortPozostawiacOtwarty;

extern const char *const WersjaSterownika;  // "WIN 8.53"

// Back to the state of a new run: slots, profile, paths, header texts, the settings of
// every piece of the framework and of the line files. Files and a port that an earlier
// run left open are closed, and the port is no longer to stay open.
void ZerowanieStanuSterownika();
// Splits slot 1 at ";", fixes the five paths and reads the settings file (54 when it is
// missing or wrong).
void UstalenieNazwPlikow();
// The start sequence from the name checks to the AVAILABLE report and the device
// readings of the profile; does nothing unless KodWyniku is 0.
void StartSterownika();
// Opens the register's port with the port settings, unless it is open and to stay open.
void OtwarciePortu();
// Releases the register's port unless it is to stay open.
void ZwolnieniePortu();

// The slot of the settings file: 3 for a driver with an output file, else 2.
int NumerSlotuUstawien();

// Today's date as "YYYY.MM.DD" and the time as "HH:MM", in local time, into buffers of
// at least 11 and 6 characters.
void DataICzas(char *data, char *czas);

// The longest header text: "#", the text and the line end still make one line that the
// line-file layer writes (it refuses a mark and text of more than 255 characters).
constexpr unsigned NajdluzszyTekstNaglowka = 254;
// Appends to a header text, cut at NajdluzszyTekstNaglowka characters.
void DopisanieDoNaglowka(char *tekst, const char *czesc);

// Stop signals: SIGTERM (a supervising process or the service manager stopping the
// driver), SIGINT (Ctrl-C) and SIGHUP (its terminal gone). The first of them ends the
// run as the server's BREAK does: the next register exchange is not made, the result is
// 56, and the driver's steps end with the whole exit report and its archive. An exchange
// already on the line finishes first, so no byte is cut in the middle. A second stop
// signal ends the process at once. A signal that the driver was started with ignored
// (nohup) stays ignored. The handler only notes the signal; the run looks at it before
// every exchange and while it waits suspended.
void PrzechwycenieSygnalowZakonczenia();
// True once a stop signal came; then also sets KodWyniku to 56.
bool PrzerwanieSygnalem();

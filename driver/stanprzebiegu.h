// The state of a driver's run: the command-line slots, the profile, the configuration
// paths, the file handles, the register's number and port settings, the device as the
// configuration describes it, and the helpers of the header texts. Start-up fills it;
// the server link, identification, the report and the driver's own steps read it.
// Nothing here calls another piece of the framework.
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

extern uint32_t LicznikWymian;  // register exchanges made in this run

extern const char *const WersjaSterownika;  // "WIN 8.53"

// Back to the state of a new run: slots, profile, paths, reserved names, the device
// description and the port settings (part of ZerowanieStanuSterownika, which also
// closes the files and the port).
void ZerowanieStanuPrzebiegu();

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

// Driver start-up: the reset of the whole framework, the names of the files and the
// settings file, and the start sequence up to the register's port and the AVAILABLE
// report. The state it fills lives in driver/stanprzebiegu.h, the port in driver/laczekasy.h.
//
// A driver program calls PrzechwycenieSygnalowZakonczenia once, then
// ZerowanieStanuSterownika, fills the slots and its profile, calls UstalenieNazwPlikow
// and StartSterownika, does its own work while KodWyniku is 0, and ends with
// RaportKoncowy (driver/raport.h) whatever KodWyniku holds.
#pragma once

// The run's state, the register's port and the stop signals, which a driver program
// uses beside the start sequence.
#include "driver/laczekasy.h"
#include "driver/stanprzebiegu.h"
#include "driver/sygnaly.h"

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

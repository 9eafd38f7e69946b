// What the supervisor says when its window has no display (platform/qt/display.h finds
// that out): Qt would abort then (status 134), advising to reinstall the program.
#pragma once

// The words for a person, then the reason, on standard error; `flota` for the head
// office's window. The supervisor then ends with StatusBrakEkranu.
void ZgloszenieBrakuEkranu(const char *powod, bool flota = false);

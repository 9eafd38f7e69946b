// The exit report: closes the run's files, writes the result line with its message
// text from the comment file into the report file, and appends copies of the run's
// files to the archive directory "$$$" when there is one.
#pragma once

#include <cstdint>

// Called once as a driver's last step, whatever KodWyniku holds (also by a step that
// gives up on a fatal data error). May change KodWyniku only to 18.
void RaportKoncowy();

// The file a result concerns (slot 1, slot 2 or one of the configuration paths), or
// null when it concerns none.
const char *PlikDotyczacyWyniku(uint8_t kod);

// The archive directory, under the current directory.
extern const char *const KatalogArchiwum;  // "$$$"

// The work of morvidt-plu between start-up and the exit report: the ranges of the
// input file, then every article of them as a line of the output file.
#pragma once

// Reads the ranges from the input file's data lines (none: 1 to the record count) and
// dumps them, layout B for the groups G5 and G6, layout A otherwise. Result in
// KodWyniku. Returns false when a record step has already run the exit report.
bool ZrzutArtykulow();

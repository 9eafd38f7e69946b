// Inside start-up: the step that reads the register's configuration line.
#pragma once

// Finds the register's line in the configuration file and takes its port, link word,
// device description and framed-link settings; builds header texts 0 and 2 and, with an
// output file (unless the device type is read at start-up), writes the header texts to
// it. Result in KodWyniku: 13, 14, 16 or 17 on failure.
void OdczytanieLiniiKonfiguracji();

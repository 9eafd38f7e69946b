// The supervisor's faces (window, headless run, service) join the chain here, so that
// each needs two calls: one after its supervisor is made, one before it goes.
#pragma once

#include <memory>

#include "tools/supervisor/sklep.h"

struct PlikZadan;

// How long a headless run waits at its end for the broker to take its run ends.
constexpr int CzasOproznianiaMs = 30000;

constexpr int StatusBladLancucha = 78;  // the chain's settings cannot be used (EX_CONFIG)

// A shop on the chain when --broker was given (its name from --shop or the job file);
// null otherwise, and null with `ok` false when the settings cannot be used (told
// through the log).
std::unique_ptr<Sklep> DolaczenieSklepu(Nadzorca &n, const PlikZadan &plik, const Sklep::Dziennik &dziennik,
                                        bool &ok);
// Waits, at most `limitMs`, until the broker has taken every run end, then goes
// offline. What it has not taken by then goes at the next start.
void OdlaczenieSklepu(Sklep *s, int limitMs);

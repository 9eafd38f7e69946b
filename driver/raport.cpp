#include "driver/raport.h"

// Placeholder until the exit report lands.
void RaportKoncowy() {}

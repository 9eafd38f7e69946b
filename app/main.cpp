#include "morvidt.h"

int main(int argc, char **argv) { return UruchomienieEdytora(argc, argv); }

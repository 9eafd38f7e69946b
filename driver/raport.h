// The exit report: result line, report file, archive.
#pragma once

void RaportKoncowy();

// A tree for the layering test: the platform's lowest room at the bottom.
#pragma once

// A tree for the layering test: the platform at the bottom.
#pragma once

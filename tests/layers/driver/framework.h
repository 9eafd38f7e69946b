// The driver reaches past its layers: into a room of the platform it does not declare,
// and into the editor. The check must catch both.
#pragma once

#include "platform/win/base.h"
#include "platform/ports/port.h"
#include "editor/card.h"

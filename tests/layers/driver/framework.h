// The driver reaches past its layers into the editor: the check must catch it.
#pragma once

#include "platform/base.h"
#include "editor/card.h"

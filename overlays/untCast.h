// The lineup panel's unit: the lineup text that a page pinned last.
#pragma once

#include <string>

// Script source of the pinned lineup, inserted unquoted into the panel's page call.
extern std::wstring CurrentCast;

void untCastUnitStart();
void untCastUnitStop();

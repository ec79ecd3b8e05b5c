#include "overlays/untCast.h"

std::wstring CurrentCast;

void untCastUnitStart() {}

void untCastUnitStop() { CurrentCast.clear(); }

// Pellium, the project's own browser engine library: every entry of the list,
// exported from the implementations in api/ (neutral where README.md says so).
#include "engine/api/PelliumEngine.h"

WKE_DEFINE_EXPORTS(PelliumEngine)

// A test engine for the loader: every entry is neutral; the module-definition
// file of each build decides which names it exports and under which names.
#include "engine/EngineExports.h"

struct NamesEngine : NeutralEngine {};

WKE_DEFINE_EXPORTS(NamesEngine)

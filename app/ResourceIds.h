// Identifiers of the program's string resources.
#pragma once

#define IDS_QUORVEX_HOST 100

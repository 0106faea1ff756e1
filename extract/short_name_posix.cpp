// File systems here have no short aliases.
#include "extract/extractor.h"

bool FreeShortNameAlias(const char*, const WChar*) { return false; }

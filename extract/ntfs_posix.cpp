// Security descriptors and alternate data streams exist only on NTFS under
// Windows; here the subheaders are skipped silently, as on a system that is
// not of the NT family.
#include "extract/extractor.h"

void ApplyServiceBlock(const ExtractOptions*, Archive*, const char*, const WChar*) {}

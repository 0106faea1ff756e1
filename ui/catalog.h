// The message catalog's dialog hook: every dialog procedure passes each
// message to it first, with its template name.  It lets every message
// through unchanged until translated catalogs are read.
#pragma once

void CatalogDialogHook(void* window, unsigned message, const char* templateName);

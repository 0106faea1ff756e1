#include "ui/catalog.h"

void CatalogDialogHook(void* window, unsigned message, const char* templateName) {
  (void)window;
  (void)message;
  (void)templateName;
}

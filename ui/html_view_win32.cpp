#include <windows.h>

#include <cstring>

#include "base/memory.h"
#include "ui/html_view.h"
#include "ui/text_convert.h"

void ShowHtmlText(HtmlView* view, void* instance, void* textBox, const char* text) {
  (void)instance;
  HWND box = static_cast<HWND>(textBox);
  view->documentLoaded = false;
  DestroyHtmlWindow(view);
  ShowWindow(box, SW_SHOW);
  // The plain form: a text without closing tags is first made HTML so that
  // its blank lines and runs of spaces come out the same way.
  size_t length = std::strlen(text);
  char* buffer = static_cast<char*>(MemAlloc(6 * length + 256));
  if (buffer == nullptr) return;
  std::memcpy(buffer, text, length + 1);
  if (!HasClosingTag(buffer)) TextToHtml(buffer);
  char* plain = HtmlToText(buffer);
  if (plain != nullptr) {
    SetWindowTextA(box, plain);
    MemFree(plain);
  }
  MemFree(buffer);
}

void DestroyHtmlWindow(HtmlView* view) {
  if (view->window != nullptr) DestroyWindow(static_cast<HWND>(view->window));
  view->window = nullptr;
}

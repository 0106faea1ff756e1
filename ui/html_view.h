// The view that shows a description or license text over a dialog's text
// box.  The text is reduced to plain text (HTML tags dropped, line breaks
// kept) and put into the box.  Windows only.
#pragma once

struct HtmlView {
  void* window;         // a child window over the text box, or null
  bool documentLoaded;  // true when a rendered page is showing
};

// textBox: the dialog control the text is shown in.
void ShowHtmlText(HtmlView* view, void* instance, void* textBox, const char* text);
// Makes the text box the visible control again.
void DestroyHtmlWindow(HtmlView* view);

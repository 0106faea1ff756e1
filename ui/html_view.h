// The view that shows a description or license text over a dialog's text
// box: a child window of class "ZetHtmlClassName" with the system's browser
// control embedded, loaded with the text as a page.  When the browser
// cannot be made or the page does not load within 10 seconds, the text box
// shows the plain form instead (HTML tags dropped, line breaks kept).
// Windows only.
#pragma once

struct HtmlHostSite;
struct IWebBrowser2;

struct HtmlView {
  void* instance;         // set when the window class is registered
  void* window;           // the child window over the text box, or null
  HtmlHostSite* site;     // the browser's container, or null
  IWebBrowser2* browser;  // the browser's automation interface, or null
  const char* text;       // the text being shown (read while the window is made)
  bool oleInitialized;
  bool documentLoaded;  // true when a rendered page is showing
};

// textBox: the dialog control the text is shown over.
void ShowHtmlText(HtmlView* view, void* instance, void* textBox, const char* text);
// Destroys the child window (releasing the browser); the text box stays.
void DestroyHtmlWindow(HtmlView* view);
// The end of a view: its window, and OLE if the view initialised it.
void DestroyHtmlView(HtmlView* view);

/*
 * Shows a text as a web page in a child window that sits over a dialog's text box, and falls back
 * to the box's plain form. ShowHtmlText registers the window class and then creates the child
 * window, passing the view as the creation parameter. The window procedure stores that pointer,
 * and during WM_CREATE it builds the host site, embeds and activates the browser, and loads the
 * page, all before CreateWindowExA returns. So documentLoaded is already decided when ShowHtmlText
 * checks it afterwards. Destroying the window sends WM_DESTROY, where the browser and the site are
 * released.
 */
#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>

#include "base/memory.h"
#include "base/strings.h"
#include "ui/html_host_site.h"
#include "ui/html_view.h"
#include "ui/text_convert.h"
#include "ui/ui_modules.h"

namespace {

const char kClassName[] = "ZetHtmlClassName";
const DWORD kLoadLimitMs = 10000;

// The version is read once and cached; a nonzero size field marks it as filled. If the read fails,
// the record is zeroed but the size is set again, so the read is not retried. In that case the
// platform is 0, which makes OnCreate see major version 0 and LoadHtmlDocument choose UTF-8.
OSVERSIONINFOA& Version() {
  static OSVERSIONINFOA info;
  if (info.dwOSVersionInfoSize == 0) {
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) std::memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
  }
  return info;
}

// Waits for the blank page's document (handling one message at a time) and
// loads the stream into it.
bool WaitAndLoad(IWebBrowser2* browser, IStream* stream) {
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (browser->get_Document(&document) == S_OK && document != nullptr) break;
    document = nullptr;
    // The subtraction is unsigned, so the elapsed time stays correct when the tick count wraps
    // around.
    if (GetTickCount() - start > kLoadLimitMs) break;
    MSG message;
    // A message is only peeked first, so that an empty queue leads to Sleep instead of blocking in
    // GetMessageA. When GetMessageA returns 0 or less, the message it took is not dispatched.
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    } else {
      // Nothing pending: give the browser's threads the processor.
      Sleep(10);
    }
  }
  if (document == nullptr) return false;
  bool loaded = false;
  IPersistStreamInit* persist = nullptr;
  if (document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)) == S_OK &&
      persist != nullptr) {
    // The page counts as loaded only if both InitNew and Load succeed.
    if (persist->InitNew() == S_OK) loaded = persist->Load(stream) == S_OK;
    persist->Release();
  }
  document->Release();
  return loaded;
}

void LoadHtmlDocument(HtmlView* view, const char* text) {
  if (view->browser == nullptr) return;
  VARIANT empty;
  VariantInit(&empty);
  BSTR url = SysAllocString(L"about:blank");
  // Navigating to the blank page gives the browser a document that the stream can be loaded into.
  // The empty VARIANTs fill the optional arguments.
  view->browser->Navigate(url, &empty, &empty, &empty, &empty);
  SysFreeString(url);

  // A text judged to have closing tags is used as HTML as it stands: it is neither escaped nor
  // passed through TextToHtml.
  bool closed = HasClosingTag(text);
  // A plain text's own angle brackets are text, not tags.
  const char* start = text;
  while (*start == ' ') ++start;
  // A nonzero comparison result means the text, after leading spaces, does not begin with
  // "<html>". The same test is used in the body step below.
  char* escaped = !closed && StrEqualNoCaseN(start, "<html>", 6) != 0 ? EscapePlainText(text) : nullptr;
  if (escaped != nullptr) text = escaped;
  // The buffer is sized from the text length. For example, 1000 characters give 6256 bytes. The
  // memory is zero-filled, so the string appends below always find a terminator.
  size_t size = 6 * std::strlen(text) + 256;
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (memory == nullptr) {
    if (escaped != nullptr) MemFree(escaped);
    return;
  }
  char* buffer = static_cast<char*>(memory);
  OSVERSIONINFOA& v = Version();
  // On the 9x platform family with a low-16-bit build number below this threshold, the page stays
  // in the ANSI code page, and the head with its charset is left out.
  bool utf8 = !(v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && (v.dwBuildNumber & 0xFFFF) < 1998);
  StrCopy(buffer, "<html>");
  char* charset = nullptr;
  if (utf8) {
    StrAppend(buffer, "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=");
    // This remembers where the charset name begins, so the declaration can be spoiled later if
    // conversion fails.
    charset = buffer + std::strlen(buffer);
    StrAppend(buffer, "utf-8\"></head>");
  }
  const char* body = text;
  while (*body == ' ') ++body;
  // A text that begins with "<html>" is appended without that tag, so the wrapper's own "<html>"
  // and head come before its content. For example, "  <html><b>x</b></html>" becomes
  // "<html><head…></head><b>x</b></html>". Any other text is appended whole, leading spaces
  // included, and then closed.
  if (StrEqualNoCaseN(body, "<html>", 6) == 0) {
    StrAppend(buffer, body + 6);
  } else {
    StrAppend(buffer, text);
    StrAppend(buffer, "</html>");
  }
  if (!closed) TextToHtml(buffer);
  if (escaped != nullptr) MemFree(escaped);
  if (utf8) {
    bool converted = false;
    WCHAR* wide = static_cast<WCHAR*>(MemAlloc(2 * size));
    if (wide != nullptr) {
      // The buffer is converted from the ANSI code page to wide characters, then to UTF-8 written
      // from offset 3. The wide buffer holds size characters. The first three bytes are filled
      // only after both steps succeed.
      if (MultiByteToWideChar(CP_ACP, 0, buffer, -1, wide, static_cast<int>(size)) != 0 &&
          WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer + 3, static_cast<int>(size - 3), nullptr, nullptr) != 0) {
        buffer[0] = static_cast<char>(0xEF);
        buffer[1] = static_cast<char>(0xBB);
        buffer[2] = static_cast<char>(0xBF);
        converted = true;
      }
      MemFree(wide);
    }
    // Without a usable conversion the page declares no charset it could misread.
    if (!converted) charset[0] = '_';
  }
  IStream* stream = nullptr;
  // With TRUE, the stream owns the memory and frees it on its last Release. The memory is freed
  // here by hand only when no stream was made.
  if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK || stream == nullptr) {
    GlobalFree(memory);
    return;
  }
  ULARGE_INTEGER length;
  length.QuadPart = size;
  // The stream's length is the whole allocation, including its zero-filled tail.
  stream->SetSize(length);
  view->documentLoaded = WaitAndLoad(view->browser, stream);
  stream->Release();
}

void OnCreate(HtmlView* view, HWND window) {
  OSVERSIONINFOA& v = Version();
  // On the 9x family the major version counts as 0, so only NT versions 1 to 4 are turned away.
  DWORD major = v.dwPlatformId == VER_PLATFORM_WIN32_NT ? v.dwMajorVersion : 0;
  if (major >= 1 && major <= 4) return;  // NT 4.0 and older: no browser
  view->window = window;
  HtmlHostSite* site = CreateHtmlHostSite(window);
  if (site == nullptr) return;
  view->site = site;
  IOleClientSite* clientSite = &site->clientSite;

  // Without the system's HTML engine the browser control is created all
  // the same but never produces a document (Wine without its engine): the
  // dialog would wait out the whole load limit for nothing.
  HMODULE engine = static_cast<HMODULE>(LoadSystemLibrary("mshtml.dll"));
  // The engine library is only probed and then freed at once. If it is absent, nothing is loaded
  // and documentLoaded stays false, so the text box shows the plain form.
  if (engine == nullptr) return;
  FreeLibrary(engine);

  CLSID browserClass;
  if (CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &browserClass) == S_OK &&
      CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                       reinterpret_cast<void**>(&site->browserObject)) == S_OK &&
      site->browserObject != nullptr) {
    IOleObject* object = nullptr;
    if (site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)) == S_OK) {
      object->SetClientSite(clientSite);
      object->Release();
      IPersistStreamInit* persist = nullptr;
      if (site->browserObject->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)) == S_OK) {
        persist->InitNew();
        persist->Release();
      }
    }
  } else {
    // The pointer is reset so that the steps below see no browser.
    site->browserObject = nullptr;
  }
  if (site->browserObject != nullptr) {
    IOleObject* object = nullptr;
    if (site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)) == S_OK) {
      // The rectangle passed here is still the empty one set when the site was made. OnSize
      // supplies the real size later.
      object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, window, &site->position);
      object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, window, &site->position);
      object->Release();
    }
    if (site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)) == S_OK) {
      object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, window, &site->position);
      object->Release();
    }
    IWebBrowser2* browser = nullptr;
    if (site->browserObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)) == S_OK) {
      view->browser = browser;
      // Offline mode keeps the page from going to the network.
      browser->put_Offline(VARIANT_TRUE);
    }
  }
  // This also runs without a browser; LoadHtmlDocument then returns at once and leaves
  // documentLoaded false.
  LoadHtmlDocument(view, view->text);
}

void OnSize(HtmlView* view, int width, int height) {
  HtmlHostSite* site = view->site;
  if (site == nullptr) return;
  // The size is kept even when there is no browser, so the site's rectangle always matches the
  // window.
  SetRect(&site->position, 0, 0, width, height);
  if (site->browserObject == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (site->browserObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)) == S_OK) {
    inPlace->SetObjectRects(&site->position, &site->position);
    inPlace->Release();
  }
}

void OnDestroy(HtmlView* view) {
  // The automation interface is released first. The object itself is then closed, detached from
  // the site and deactivated, and only after that is its last reference dropped.
  if (view->browser != nullptr) view->browser->Release();
  view->browser = nullptr;
  HtmlHostSite* site = view->site;
  if (site == nullptr) return;
  if (site->browserObject != nullptr) {
    IOleObject* object = nullptr;
    if (site->browserObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)) == S_OK) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (site->browserObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)) == S_OK) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    site->browserObject->Release();
    site->browserObject = nullptr;
  }
  // This drops the creator's reference. Once the browser no longer holds the site, this deletes
  // it.
  HtmlSiteRelease(site);
  view->site = nullptr;
}

LRESULT CALLBACK HtmlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // GWLP_USERDATA is zero until WM_NCCREATE stores the view. Messages that arrive earlier, and
  // WM_NCCREATE itself, see a null view.
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      // lpCreateParams is the view that ShowHtmlText passes to CreateWindowExA.
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      break;
    case WM_CREATE:
      if (view != nullptr) OnCreate(view, window);
      break;
    case WM_SIZE:
      if (view != nullptr) OnSize(view, LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (view != nullptr) OnDestroy(view);
      break;
    default:
      break;
  }
  // Every message, handled or not, also goes on to the default procedure.
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterHtmlClass(HtmlView* view, HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = HtmlWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);  // a repeated registration fails harmlessly
  // The instance is stored on every call, even when the registration itself fails.
  view->instance = instance;
}

// The plain form in the text box.  A plain text is not made HTML first:
// that would turn its own angle brackets into tags and lose them.
void ShowPlainText(HWND box, const char* text) {
  // If the conversion returns null, the box keeps its current text.
  char* plain = HtmlToText(text);
  if (plain != nullptr) {
    SetWindowTextA(box, plain);
    MemFree(plain);
  }
}

}  // namespace

void ShowHtmlText(HtmlView* view, void* instance, void* textBox, const char* text) {
  HWND box = static_cast<HWND>(textBox);
  // OLE and the common controls are initialised once for each view; DestroyHtmlView undoes OLE.
  if (!view->oleInitialized) {
    OleInitialize(nullptr);
    InitCommonControls();
    view->oleInitialized = true;
  }
  view->documentLoaded = false;
  ShowWindow(box, SW_HIDE);
  RegisterHtmlClass(view, static_cast<HINSTANCE>(instance));
  view->text = text;
  RECT r;
  GetWindowRect(box, &r);
  HWND parent = GetParent(box);
  // The box's screen rectangle is mapped into the parent's client coordinates.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  // Any earlier child window is destroyed before a new one is made, which releases its browser.
  DestroyHtmlWindow(view);
  // The child is one pixel narrower on each side than the box. For example, a box from x 10 to 210
  // gives x 11 and width 198. The view is passed as the creation parameter, so view->text must be
  // set before this call.
  HWND window = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                r.bottom - r.top, parent, nullptr, static_cast<HINSTANCE>(instance), view);
  view->window = window;
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  // documentLoaded was set inside WM_CREATE while CreateWindowExA ran.
  if (view->documentLoaded) return;
  DestroyHtmlWindow(view);
  ShowWindow(box, SW_SHOW);
  ShowPlainText(box, text);
}

void DestroyHtmlWindow(HtmlView* view) {
  // DestroyWindow sends WM_DESTROY, and OnDestroy then releases the browser and the site.
  if (view->window != nullptr) DestroyWindow(static_cast<HWND>(view->window));
  view->window = nullptr;
}

void DestroyHtmlView(HtmlView* view) {
  DestroyHtmlWindow(view);
  if (view->oleInitialized) OleUninitialize();
  view->oleInitialized = false;
}

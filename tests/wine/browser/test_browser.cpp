// A stand-in for the system's browser control, for the Wine tests only
// (Wine's prefix has no HTML engine).  An in-process COM server registered
// for "Shell.Explorer" in the test prefix: it implements what the HTML view
// uses of the control (IOleObject, IOleInPlaceObject, IPersistStreamInit,
// IWebBrowser2 with Navigate, put_Offline and get_Document) and records, in
// the file named by ZET_BROWSER_LOG, every call it receives, every answer of
// the host site it calls back, the page bytes it is given (in
// ZET_BROWSER_LOG.pageN) and the references left when it is unloaded.
//
//   call ...   a call of the module into the control, in order
//   site ...   an answer of the module's host site (the whole table is asked
//              once per process, when the first site is set)
//   note ...   what the control did on its own
//
// ZET_BROWSER_MODE=nodoc: the blank page never gets a document.
#include <windows.h>
#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// {5A7E0C11-3B2D-4E4F-9A61-0D1E2F3A4B5C}
const CLSID kBrowserClass = {0x5a7e0c11, 0x3b2d, 0x4e4f, {0x9a, 0x61, 0x0d, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};
// An interface the site is not asked for by the view, which real controls ask for.
const IID kDocHostUiHandler = {0xbd3f23c0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};

HINSTANCE module;
LONG serverLocks = 0;
LONG browsersAlive = 0;
LONG documentsAlive = 0;
LONG siteReferences = 0;  // references to the host site this control holds
int pageCount = 0;
bool siteProbed = false;

// Reads the log file's path from ZET_BROWSER_LOG. A zero result means the variable is unset. A
// result of size or more is the length the variable needs, so a path that does not fit is treated
// as no log.
bool LogPath(char* path, DWORD size) {
  DWORD n = GetEnvironmentVariableA("ZET_BROWSER_LOG", path, size);
  return n > 0 && n < size;
}

// Opens, writes and closes the file on every call, so each record is on disk before the next call.
// FILE_APPEND_DATA puts every write at the end, OPEN_ALWAYS creates the file on first use, and the
// sharing flags let another process read or write it meanwhile. A file that cannot be opened drops
// the record without any error.
void AppendFile(const char* path, const void* data, DWORD size) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, data, size, &written, nullptr);
  CloseHandle(file);
}

// Writes one line to the log, or nothing when ZET_BROWSER_LOG is unset or too long.
void Log(const char* format, ...) {
  char path[MAX_PATH];
  if (!LogPath(path, sizeof(path))) return;
  char line[1100];
  va_list args;
  va_start(args, format);
  // wvsprintfA writes at most 1024 characters, so the 1100-byte buffer always has room for the
  // newline added next. No terminator is needed, because AppendFile is given the length.
  int n = wvsprintfA(line, format, args);
  va_end(args);
  if (n < 0) return;
  line[n++] = '\n';
  AppendFile(path, line, n);
}

// The environment is read again on each call, so the mode is checked at every Navigate rather than
// once at load.
bool NoDocument() {
  char mode[32];
  DWORD n = GetEnvironmentVariableA("ZET_BROWSER_MODE", mode, sizeof(mode));
  return n > 0 && n < sizeof(mode) && lstrcmpA(mode, "nodoc") == 0;
}

// Gives a readable name for an interface id. The returned text must be used before the next call,
// because ids outside the table share one static buffer.
const char* IidName(REFIID iid) {
  static char other[64];
  struct Known {
    const IID* iid;
    const char* name;
  };
  static const Known known[] = {
      {&IID_IUnknown, "IUnknown"},
      {&IID_IOleObject, "IOleObject"},
      {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
      {&IID_IOleWindow, "IOleWindow"},
      {&IID_IPersistStreamInit, "IPersistStreamInit"},
      {&IID_IPersist, "IPersist"},
      {&IID_IWebBrowser2, "IWebBrowser2"},
      {&IID_IWebBrowserApp, "IWebBrowserApp"},
      {&IID_IWebBrowser, "IWebBrowser"},
      {&IID_IDispatch, "IDispatch"},
      {&IID_IOleClientSite, "IOleClientSite"},
      {&IID_IOleInPlaceSite, "IOleInPlaceSite"},
      {&IID_IOleInPlaceFrame, "IOleInPlaceFrame"},
      {&IID_IOleContainer, "IOleContainer"},
      {&kDocHostUiHandler, "IDocHostUIHandler"},
  };
  for (const Known& k : known)
    if (IsEqualIID(iid, *k.iid)) return k.name;
  // Only the first three fields of the id are printed; the dots stand for the rest.
  wsprintfA(other, "{%08lX-%04X-%04X-...}", iid.Data1, iid.Data2, iid.Data3);
  return other;
}

// Formats an HRESULT into one of eight rotating buffers, so a single Log call can hold up to eight
// results. Activate, for example, passes three.
const char* Result(HRESULT hr) {
  static char text[8][16];
  static int next = 0;
  // next keeps counting past 7, and the modulo wraps it back onto the eight buffers.
  char* out = text[next++ % 8];
  wsprintfA(out, "0x%08lX", static_cast<unsigned long>(hr));
  return out;
}

// How a window the site names relates to the window the control was given.
const char* WindowName(HWND window) {
  // Returns the class name of a real window, or a fixed word for a null or stale handle. The one
  // static buffer holds a single name at a time.
  static char text[64];
  if (window == nullptr) return "none";
  if (!IsWindow(window)) return "not a window";
  GetClassNameA(window, text, sizeof(text));
  return text;
}

// Four rotating buffers, so one Log line can show up to four rectangles; the GetWindowContext line
// uses three.
const char* Rect(const RECT* r) {
  static char text[4][64];
  static int next = 0;
  char* out = text[next++ % 4];
  if (r == nullptr) return "none";
  wsprintfA(out, "%ld,%ld,%ld,%ld", r->left, r->top, r->right, r->bottom);
  return out;
}

template <typename T>
T* Ask(IUnknown* object, REFIID iid) {
  // The output is set to 1 before the call. If the call fails, this shows whether the site cleared
  // it to null or left it untouched, and the log records which.
  void* out = reinterpret_cast<void*>(1);
  HRESULT hr = object->QueryInterface(iid, &out);
  Log("site QueryInterface(%s) = %s%s", IidName(iid), Result(hr),
      hr == S_OK ? "" : (out == nullptr ? ", output null" : ", output not cleared"));
  // On success the caller owns the reference that QueryInterface added and must release it.
  return hr == S_OK ? static_cast<T*>(out) : nullptr;
}

// The whole table of the site's answers, asked once.
void ProbeSite(IOleClientSite* client) {
  // siteProbed is process-wide, so only the first SetClientSite of any control in the process runs
  // the probe; later sites are not asked.
  if (siteProbed) return;
  siteProbed = true;
  IUnknown* unknown = Ask<IUnknown>(client, IID_IUnknown);
  if (unknown != nullptr) {
    // A site keeps COM identity only if asking it for IUnknown gives back the same pointer the
    // control was handed.
    Log("site IUnknown is the client site: %s", unknown == client ? "yes" : "no");
    unknown->Release();
  }
  IOleClientSite* again = Ask<IOleClientSite>(client, IID_IOleClientSite);
  if (again != nullptr) again->Release();
  // With a null output pointer the call shows how the site treats a bad argument; a site that
  // answers S_OK here would hand back a reference that is never released.
  Log("site QueryInterface(null output) = %s", Result(client->QueryInterface(IID_IUnknown, nullptr)));
  IUnknown* none = Ask<IUnknown>(client, IID_IOleContainer);
  if (none != nullptr) none->Release();
  none = Ask<IUnknown>(client, kDocHostUiHandler);
  if (none != nullptr) none->Release();
  // The two counts show the site's own count around a matched AddRef and Release, for example 3
  // then 2.
  ULONG up = client->AddRef();
  ULONG down = client->Release();
  Log("site AddRef then Release = %lu, %lu", up, down);

  Log("site IOleClientSite::SaveObject = %s", Result(client->SaveObject()));
  IMoniker* moniker = nullptr;
  Log("site IOleClientSite::GetMoniker = %s",
      Result(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)));
  // The value 1 marks the output as unwritten, so the log can tell whether GetContainer touched it
  // whatever result it returns.
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  HRESULT hr = client->GetContainer(&container);
  Log("site IOleClientSite::GetContainer = %s, output %s", Result(hr),
      container == reinterpret_cast<IOleContainer*>(1) ? "not written" : "written");
  Log("site IOleClientSite::ShowObject = %s", Result(client->ShowObject()));
  Log("site IOleClientSite::OnShowWindow = %s", Result(client->OnShowWindow(TRUE)));
  Log("site IOleClientSite::RequestNewObjectLayout = %s", Result(client->RequestNewObjectLayout()));

  // Every in-place call is made once, activation and deactivation alike, so each one's answer is
  // on record. The order is only the order of the log.
  IOleInPlaceSite* inPlace = Ask<IOleInPlaceSite>(client, IID_IOleInPlaceSite);
  if (inPlace != nullptr) {
    HWND window = nullptr;
    hr = inPlace->GetWindow(&window);
    Log("site IOleInPlaceSite::GetWindow = %s, %s", Result(hr), WindowName(window));
    Log("site IOleInPlaceSite::ContextSensitiveHelp = %s", Result(inPlace->ContextSensitiveHelp(FALSE)));
    Log("site IOleInPlaceSite::CanInPlaceActivate = %s", Result(inPlace->CanInPlaceActivate()));
    Log("site IOleInPlaceSite::OnInPlaceActivate = %s", Result(inPlace->OnInPlaceActivate()));
    Log("site IOleInPlaceSite::OnUIActivate = %s", Result(inPlace->OnUIActivate()));
    // A one-pixel scroll in each direction is enough to get an answer.
    SIZE scroll = {1, 1};
    Log("site IOleInPlaceSite::Scroll = %s", Result(inPlace->Scroll(scroll)));
    Log("site IOleInPlaceSite::OnUIDeactivate = %s", Result(inPlace->OnUIDeactivate(FALSE)));
    Log("site IOleInPlaceSite::OnInPlaceDeactivate = %s", Result(inPlace->OnInPlaceDeactivate()));
    Log("site IOleInPlaceSite::DiscardUndoState = %s", Result(inPlace->DiscardUndoState()));
    Log("site IOleInPlaceSite::DeactivateAndUndo = %s", Result(inPlace->DeactivateAndUndo()));
    RECT r = {0, 0, 10, 10};
    Log("site IOleInPlaceSite::OnPosRectChange = %s", Result(inPlace->OnPosRectChange(&r)));
    inPlace->Release();
  }

  IOleInPlaceFrame* frame = Ask<IOleInPlaceFrame>(client, IID_IOleInPlaceFrame);
  if (frame != nullptr) {
    HWND window = nullptr;
    hr = frame->GetWindow(&window);
    Log("site IOleInPlaceFrame::GetWindow = %s, %s", Result(hr), WindowName(window));
    Log("site IOleInPlaceFrame::ContextSensitiveHelp = %s", Result(frame->ContextSensitiveHelp(FALSE)));
    RECT r = {0, 0, 0, 0};
    BORDERWIDTHS widths = {0, 0, 0, 0};
    Log("site IOleInPlaceFrame::GetBorder = %s", Result(frame->GetBorder(&r)));
    Log("site IOleInPlaceFrame::RequestBorderSpace = %s", Result(frame->RequestBorderSpace(&widths)));
    Log("site IOleInPlaceFrame::SetBorderSpace = %s", Result(frame->SetBorderSpace(&widths)));
    Log("site IOleInPlaceFrame::SetActiveObject = %s", Result(frame->SetActiveObject(nullptr, nullptr)));
    OLEMENUGROUPWIDTHS groups;
    std::memset(&groups, 0, sizeof(groups));
    Log("site IOleInPlaceFrame::InsertMenus = %s", Result(frame->InsertMenus(nullptr, &groups)));
    Log("site IOleInPlaceFrame::SetMenu = %s", Result(frame->SetMenu(nullptr, nullptr, nullptr)));
    Log("site IOleInPlaceFrame::RemoveMenus = %s", Result(frame->RemoveMenus(nullptr)));
    Log("site IOleInPlaceFrame::SetStatusText = %s", Result(frame->SetStatusText(const_cast<LPOLESTR>(L"ready"))));
    Log("site IOleInPlaceFrame::EnableModeless = %s", Result(frame->EnableModeless(TRUE)));
    MSG message;
    std::memset(&message, 0, sizeof(message));
    Log("site IOleInPlaceFrame::TranslateAccelerator = %s", Result(frame->TranslateAccelerator(&message, 0)));
    frame->Release();
  }

  // count and ids[0] start at values a site would not normally give (7 and 12345), so the log
  // shows whether GetIDsOfNames wrote its output.
  IDispatch* dispatch = Ask<IDispatch>(client, IID_IDispatch);
  if (dispatch != nullptr) {
    UINT count = 7;
    Log("site IDispatch::GetTypeInfoCount = %s", Result(dispatch->GetTypeInfoCount(&count)));
    ITypeInfo* info = nullptr;
    Log("site IDispatch::GetTypeInfo = %s", Result(dispatch->GetTypeInfo(0, 0, &info)));
    LPOLESTR names[1] = {const_cast<LPOLESTR>(L"Offline")};
    DISPID ids[1] = {12345};
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, ids);
    Log("site IDispatch::GetIDsOfNames = %s, first id %ld", Result(hr), static_cast<long>(ids[0]));
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // Asks the site for the ambient user-mode property. The VARIANT it may fill is never cleared
    // here.
    Log("site IDispatch::Invoke = %s",
        Result(dispatch->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                nullptr, nullptr)));
    dispatch->Release();
  }
}

// The blank page's document: keeps the bytes it is loaded with.
struct Document : IDispatch, IPersistStreamInit {
  // The creator owns the first reference, so a new Document starts at one and is freed by the
  // matching Release.
  LONG refs = 1;
  Document() { InterlockedIncrement(&documentsAlive); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Both IUnknown and IDispatch map to the IDispatch base, so the document keeps one identity
    // pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) *out = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist))
      *out = static_cast<IPersistStreamInit*>(this);
    else {
      *out = nullptr;
      Log("call document QueryInterface(%s) = no", IidName(iid));
      return E_NOINTERFACE;
    }
    Log("call document QueryInterface(%s)", IidName(iid));
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  // At zero the object deletes itself and lowers documentsAlive, which both DllCanUnloadNow and
  // the unload note read.
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs);
    if (n == 0) {
      InterlockedDecrement(&documentsAlive);
      delete this;
    }
    return n;
  }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  // S_FALSE tells the caller there is nothing unsaved.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPSTREAM stream) override {
    // The buffer has 16 bytes beyond MAX_PATH for the ".pageN" suffix. LogPath is given only
    // MAX_PATH, so the suffix always fits.
    char path[MAX_PATH + 16];
    bool keep = LogPath(path, MAX_PATH);
    // Pages are numbered across the whole process, even when nothing is kept. With log path L, the
    // second Load goes to L.page2.
    int page = ++pageCount;
    if (keep) wsprintfA(path + lstrlenA(path), ".page%d", page);
    // The page file is appended to in pieces, so any file left under the same name from an earlier
    // run is removed first.
    if (keep) DeleteFileA(path);
    unsigned long total = 0;
    char buffer[4096];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = stream->Read(buffer, sizeof(buffer), &got);
      if (got > 0 && keep) AppendFile(path, buffer, got);
      total += got;
      // The bytes of a read that returned S_FALSE are still saved before the loop ends. A read
      // error ends the load quietly, and Load still returns S_OK with the bytes counted so far.
      if (hr != S_OK || got == 0) break;
    }
    Log("call document IPersistStreamInit::Load = %lu bytes (page %d)", total, page);
    return S_OK;
  }
  STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP InitNew() override {
    Log("call document IPersistStreamInit::InitNew");
    return S_OK;
  }
};

// Defines a method that only logs its name as an unexpected call and returns E_NOTIMPL, so any use
// of the control beyond the view's shows up in the log.
#define UNUSED(name, params)              \
  STDMETHODIMP name params override {     \
    Log("call unexpected %s", #name);     \
    return E_NOTIMPL;                     \
  }

const char kWindowClass[] = "ZetTestBrowser";
// A private message posted to the control's own window by Navigate; its handling marks the blank
// page's document as ready.
const UINT kDocumentReady = WM_APP + 7;

struct Browser : IOleObject, IOleInPlaceObject, IPersistStreamInit, IWebBrowser2 {
  // Starts at one for the reference the class factory holds while it answers CoCreateInstance.
  LONG refs = 1;
  // site is the client site from SetClientSite. It is held with a reference for as long as it is
  // set.
  IOleClientSite* site = nullptr;
  // inPlaceSite is held from activation until Deactivate. Its reference is counted in
  // siteReferences like site's.
  IOleInPlaceSite* inPlaceSite = nullptr;
  HWND window = nullptr;  // the control's own child window while in place
  Document* document = nullptr;
  // documentReady is false from each Navigate until the posted message is handled, or until
  // Navigate finds it cannot post.
  bool documentReady = false;
  bool offline = false;
  // emptyAnswers counts the null answers of get_Document since the last Navigate; only the first
  // is logged.
  int emptyAnswers = 0;

  Browser() { InterlockedIncrement(&browsersAlive); }

  // The old site is released before the new one is taken, and each held reference moves
  // siteReferences. The unload note uses that count to show what was never let go.
  void HoldSite(IOleClientSite* newSite) {
    if (site != nullptr) {
      ULONG left = site->Release();
      InterlockedDecrement(&siteReferences);
      Log("note released the client site, its count now %lu", left);
    }
    site = newSite;
    if (site != nullptr) {
      site->AddRef();
      InterlockedIncrement(&siteReferences);
    }
  }

  // The site hears OnInPlaceDeactivate before its reference is dropped, and only after that is the
  // window destroyed. A kDocumentReady still queued for the destroyed window is never handled, so
  // documentReady stays false until the next Navigate.
  void Deactivate() {
    if (inPlaceSite != nullptr) {
      HRESULT hr = inPlaceSite->OnInPlaceDeactivate();
      Log("note site OnInPlaceDeactivate = %s", Result(hr));
      inPlaceSite->Release();
      InterlockedDecrement(&siteReferences);
      inPlaceSite = nullptr;
    }
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
  }

  // In-place activation as a control does it: the site's consent, its
  // window and the rectangles, then a child window of the control's own.
  void Activate(IOleClientSite* given) {
    // Activation happens only once until Deactivate, and never without a site to ask.
    if (inPlaceSite != nullptr || given == nullptr) return;
    IOleInPlaceSite* inPlace = nullptr;
    if (given->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)) != S_OK) {
      Log("note the site has no IOleInPlaceSite");
      return;
    }
    // The reference from the QueryInterface above becomes inPlaceSite's and is counted here.
    // CanInPlaceActivate and OnInPlaceActivate are called whatever they answer.
    InterlockedIncrement(&siteReferences);
    inPlaceSite = inPlace;
    HRESULT can = inPlace->CanInPlaceActivate();
    HRESULT on = inPlace->OnInPlaceActivate();
    HWND parent = nullptr;
    HRESULT got = inPlace->GetWindow(&parent);
    Log("note site CanInPlaceActivate = %s, OnInPlaceActivate = %s, GetWindow = %s, %s", Result(can), Result(on),
        Result(got), WindowName(parent));
    IOleInPlaceFrame* frame = nullptr;
    // The marker values show what GetWindowContext writes. document starts at 1, both rectangles
    // at -1 and the frame info is filled with a byte pattern except for its size field, so any
    // field the site leaves alone is still the marker in the log.
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position = {-1, -1, -1, -1}, clip = {-1, -1, -1, -1};
    OLEINPLACEFRAMEINFO info;
    std::memset(&info, 0xCC, sizeof(info));
    info.cb = sizeof(info);
    HRESULT hr = inPlace->GetWindowContext(&frame, &document, &position, &clip, &info);
    RECT client = {0, 0, 0, 0};
    // The parent's client rectangle goes in the log next to the position the site gives, so a
    // mismatch between them can be seen.
    if (parent != nullptr) GetClientRect(parent, &client);
    Log("site IOleInPlaceSite::GetWindowContext = %s, frame %s, document %s, position %s (client %s), clip %s, "
        "info size %u mdi %d frame window %s accelerators %s %u",
        Result(hr), frame != nullptr ? "given" : "none",
        document == nullptr ? "none" : "written", Rect(&position), Rect(&client),
        EqualRect(&position, &clip) ? "the same" : Rect(&clip), info.cb, info.fMDIApp,
        info.hwndFrame == parent ? "the site window" : WindowName(info.hwndFrame),
        info.haccel == nullptr ? "none" : "given", info.cAccelEntries);
    // Checks that the frame from the context is the object the site gives for IOleInPlaceFrame.
    // Both references are then released, since the control keeps neither.
    if (frame != nullptr) {
      IOleInPlaceFrame* asked = nullptr;
      given->QueryInterface(IID_IOleInPlaceFrame, reinterpret_cast<void**>(&asked));
      Log("site the context's frame is the site's IOleInPlaceFrame: %s", asked == frame ? "yes" : "no");
      if (asked != nullptr) asked->Release();
      frame->Release();
    }
    // The window is a hidden child of the site's window, at the position the site gave. A position
    // of 0,0,300,200 gives a 300 by 200 window at the parent's corner. Passing this as the
    // creation parameter lets BrowserWindowProc find the control.
    if (parent != nullptr)
      window = CreateWindowExA(0, kWindowClass, nullptr, WS_CHILD, position.left, position.top,
                               position.right - position.left, position.bottom - position.top, parent, nullptr,
                               module, this);
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IUnknown maps to the IOleObject base, so every request for IUnknown gets the same identity
    // pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject)) *out = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow))
      *out = static_cast<IOleInPlaceObject*>(this);
    else if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist))
      *out = static_cast<IPersistStreamInit*>(this);
    else if (IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IWebBrowserApp) ||
             IsEqualIID(iid, IID_IWebBrowser) || IsEqualIID(iid, IID_IDispatch))
      *out = static_cast<IWebBrowser2*>(this);
    else {
      *out = nullptr;
      // The class factory and the system's marshalling ask for more than the view.
      return E_NOINTERFACE;
    }
    // Only granted interfaces are logged; refusals stay silent because of the extra questions
    // noted above.
    Log("call QueryInterface(%s)", IidName(iid));
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  // At zero the log says whether the host let go of the site before freeing the control.
  // Deactivate and HoldSite(nullptr) then drop any site references still held, and the control's
  // document reference goes with them.
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs);
    if (n == 0) {
      Log("call Release: the last reference, the control is freed (%s)",
          site != nullptr || inPlaceSite != nullptr ? "still holding the site" : "the site was let go");
      Deactivate();
      HoldSite(nullptr);
      if (document != nullptr) document->Release();
      InterlockedDecrement(&browsersAlive);
      delete this;
    }
    return n;
  }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* newSite) override {
    Log("call IOleObject::SetClientSite(%s)", newSite != nullptr ? "the site" : "none");
    // The probe runs before the site is held, on the first site this process ever sees; clearing
    // the site never probes.
    if (newSite != nullptr) ProbeSite(newSite);
    HoldSite(newSite);
    return S_OK;
  }
  UNUSED(GetClientSite, (IOleClientSite**))
  UNUSED(SetHostNames, (LPCOLESTR, LPCOLESTR))
  STDMETHODIMP Close(DWORD save) override {
    Log("call IOleObject::Close(%lu)", save);
    Deactivate();
    return S_OK;
  }
  UNUSED(SetMoniker, (DWORD, IMoniker*))
  UNUSED(GetMoniker, (DWORD, DWORD, IMoniker**))
  UNUSED(InitFromData, (IDataObject*, BOOL, DWORD))
  UNUSED(GetClipboardData, (DWORD, IDataObject**))
  STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* given, LONG index, HWND parent,
                      LPCRECT rect) override {
    Log("call IOleObject::DoVerb(%ld, message %s, %s, %ld, %s, %s)", verb, message == nullptr ? "none" : "given",
        given == nullptr ? "no site" : (given == site ? "the site" : "another site"), index, WindowName(parent),
        Rect(rect));
    // Activation uses the site passed to DoVerb, which may differ from the one set by
    // SetClientSite. The log line above records whether it matched.
    if (verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE) Activate(given);
    // The window is created without WS_VISIBLE, so only the show verb makes it visible; the other
    // two leave it hidden.
    if (verb == OLEIVERB_SHOW && window != nullptr) ShowWindow(window, SW_SHOW);
    // The site's answer to OnUIActivate is not checked, and DoVerb returns S_OK for any verb.
    if (verb == OLEIVERB_UIACTIVATE && inPlaceSite != nullptr) inPlaceSite->OnUIActivate();
    return S_OK;
  }
  UNUSED(EnumVerbs, (IEnumOLEVERB**))
  UNUSED(Update, ())
  UNUSED(IsUpToDate, ())
  UNUSED(GetUserClassID, (CLSID*))
  UNUSED(GetUserType, (DWORD, LPOLESTR*))
  UNUSED(SetExtent, (DWORD, SIZEL*))
  UNUSED(GetExtent, (DWORD, SIZEL*))
  UNUSED(Advise, (IAdviseSink*, DWORD*))
  UNUSED(Unadvise, (DWORD))
  UNUSED(EnumAdvise, (IEnumSTATDATA**))
  UNUSED(GetMiscStatus, (DWORD, DWORD*))
  UNUSED(SetColorScheme, (LOGPALETTE*))

  // IOleInPlaceObject
  UNUSED(GetWindow, (HWND*))
  UNUSED(ContextSensitiveHelp, (BOOL))
  STDMETHODIMP InPlaceDeactivate() override {
    Log("call IOleInPlaceObject::InPlaceDeactivate");
    Deactivate();
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override {
    Log("call IOleInPlaceObject::UIDeactivate");
    return S_OK;
  }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override {
    Log("call IOleInPlaceObject::SetObjectRects(%s, %s)", Rect(position), Rect(clip));
    // Keeps the child window on the site's new position rectangle; without a window or a position,
    // only the log is written.
    if (window != nullptr && position != nullptr)
      MoveWindow(window, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    return S_OK;
  }
  UNUSED(ReactivateAndUndo, ())

  // IPersistStreamInit
  UNUSED(GetClassID, (CLSID*))
  UNUSED(IsDirty, ())
  UNUSED(Load, (LPSTREAM))
  UNUSED(Save, (LPSTREAM, BOOL))
  UNUSED(GetSizeMax, (ULARGE_INTEGER*))
  STDMETHODIMP InitNew() override {
    Log("call IPersistStreamInit::InitNew");
    return S_OK;
  }

  // IDispatch
  UNUSED(GetTypeInfoCount, (UINT*))
  UNUSED(GetTypeInfo, (UINT, LCID, ITypeInfo**))
  UNUSED(GetIDsOfNames, (REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  UNUSED(Invoke, (DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))

  // IWebBrowser2: what the view uses.  The blank page's document comes
  // when the control's window handles a message posted on navigation, so
  // the caller must keep its messages flowing while it waits.
  STDMETHODIMP Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* post, VARIANT* headers) override {
    // The URL is narrowed only for the log, into at most 256 bytes; a null URL logs as empty.
    char narrow[256] = "";
    if (url != nullptr) WideCharToMultiByte(CP_ACP, 0, url, -1, narrow, sizeof(narrow), nullptr, nullptr);
    // An argument counts as absent when it is null or VT_EMPTY. The log only says whether all four
    // were absent.
    auto empty = [](VARIANT* v) { return v == nullptr || v->vt == VT_EMPTY; };
    Log("call IWebBrowser2::Navigate(%s, %s)", narrow,
        empty(flags) && empty(target) && empty(post) && empty(headers) ? "nothing else" : "with arguments");
    // One document is made on the first Navigate and reused by later ones. If the allocation
    // fails, get_Document keeps answering none.
    if (document == nullptr) document = new (std::nothrow) Document();
    // Each Navigate starts a new wait, even one made while a message for the previous one is still
    // queued.
    documentReady = false;
    emptyAnswers = 0;
    // In nodoc mode nothing is posted, so documentReady stays false and get_Document answers none
    // until the control is freed.
    if (NoDocument()) return S_OK;
    // Without a window, or when the post fails, nothing could deliver the message, so the document
    // is ready at once.
    if (window == nullptr || !PostMessageA(window, kDocumentReady, 0, 0)) documentReady = true;
    return S_OK;
  }
  STDMETHODIMP get_Document(IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    // The wait is reported as S_OK with a null document, not as a failure, so the caller polls.
    // Only the first of these answers after each Navigate is logged.
    if (!documentReady || document == nullptr) {
      *out = nullptr;
      if (emptyAnswers++ == 0) Log("call IWebBrowser2::get_Document = none yet");
      return S_OK;
    }
    Log("call IWebBrowser2::get_Document = the document");
    // The caller gets its own reference and must release it; the control keeps its own.
    document->AddRef();
    *out = document;
    return S_OK;
  }
  STDMETHODIMP put_Offline(VARIANT_BOOL value) override {
    Log("call IWebBrowser2::put_Offline(%d)", static_cast<int>(value));
    // Any nonzero VARIANT_BOOL counts as offline, not only VARIANT_TRUE.
    offline = value != VARIANT_FALSE;
    return S_OK;
  }
  UNUSED(GoBack, ())
  UNUSED(GoForward, ())
  UNUSED(GoHome, ())
  UNUSED(GoSearch, ())
  UNUSED(Refresh, ())
  UNUSED(Refresh2, (VARIANT *Level))
  UNUSED(Stop, ())
  UNUSED(get_Application, (IDispatch **ppDisp))
  UNUSED(get_Parent, (IDispatch **ppDisp))
  UNUSED(get_Container, (IDispatch **ppDisp))
  UNUSED(get_TopLevelContainer, (VARIANT_BOOL *pBool))
  UNUSED(get_Type, (BSTR *Type))
  UNUSED(get_Left, (LONG *pl))
  UNUSED(put_Left, (LONG Left))
  UNUSED(get_Top, (LONG *pl))
  UNUSED(put_Top, (LONG Top))
  UNUSED(get_Width, (LONG *pl))
  UNUSED(put_Width, (LONG Width))
  UNUSED(get_Height, (LONG *pl))
  UNUSED(put_Height, (LONG Height))
  UNUSED(get_LocationName, (BSTR *LocationName))
  UNUSED(get_LocationURL, (BSTR *LocationURL))
  UNUSED(get_Busy, (VARIANT_BOOL *pBool))
  UNUSED(Quit, ())
  UNUSED(ClientToWindow, (int *pcx, int *pcy))
  UNUSED(PutProperty, (BSTR Property, VARIANT vtValue))
  UNUSED(GetProperty, (BSTR Property, VARIANT *pvtValue))
  UNUSED(get_Name, (BSTR *Name))
  UNUSED(get_HWND, (SHANDLE_PTR *pHWND))
  UNUSED(get_FullName, (BSTR *FullName))
  UNUSED(get_Path, (BSTR *Path))
  UNUSED(get_Visible, (VARIANT_BOOL *pBool))
  UNUSED(put_Visible, (VARIANT_BOOL Value))
  UNUSED(get_StatusBar, (VARIANT_BOOL *pBool))
  UNUSED(put_StatusBar, (VARIANT_BOOL Value))
  UNUSED(get_StatusText, (BSTR *StatusText))
  UNUSED(put_StatusText, (BSTR StatusText))
  UNUSED(get_ToolBar, (int *Value))
  UNUSED(put_ToolBar, (int Value))
  UNUSED(get_MenuBar, (VARIANT_BOOL *Value))
  UNUSED(put_MenuBar, (VARIANT_BOOL Value))
  UNUSED(get_FullScreen, (VARIANT_BOOL *pbFullScreen))
  UNUSED(put_FullScreen, (VARIANT_BOOL bFullScreen))
  UNUSED(Navigate2, (VARIANT *URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData, VARIANT *Headers))
  UNUSED(QueryStatusWB, (OLECMDID cmdID, OLECMDF *pcmdf))
  UNUSED(ExecWB, (OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT *pvaIn, VARIANT *pvaOut))
  UNUSED(ShowBrowserBar, (VARIANT *pvaClsid, VARIANT *pvarShow, VARIANT *pvarSize))
  UNUSED(get_ReadyState, (READYSTATE *plReadyState))
  UNUSED(get_Offline, (VARIANT_BOOL *pbOffline))
  UNUSED(get_Silent, (VARIANT_BOOL *pbSilent))
  UNUSED(put_Silent, (VARIANT_BOOL bSilent))
  UNUSED(get_RegisterAsBrowser, (VARIANT_BOOL *pbRegister))
  UNUSED(put_RegisterAsBrowser, (VARIANT_BOOL bRegister))
  UNUSED(get_RegisterAsDropTarget, (VARIANT_BOOL *pbRegister))
  UNUSED(put_RegisterAsDropTarget, (VARIANT_BOOL bRegister))
  UNUSED(get_TheaterMode, (VARIANT_BOOL *pbRegister))
  UNUSED(put_TheaterMode, (VARIANT_BOOL bRegister))
  UNUSED(get_AddressBar, (VARIANT_BOOL *Value))
  UNUSED(put_AddressBar, (VARIANT_BOOL Value))
  UNUSED(get_Resizable, (VARIANT_BOOL *Value))
  UNUSED(put_Resizable, (VARIANT_BOOL Value))
};

LRESULT CALLBACK BrowserWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the Browser pointer given to CreateWindowExA. It is stored with the
  // window, so the later posted message can reach that control.
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  Browser* browser = reinterpret_cast<Browser*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // The message is handled only when the stored control still names this window as its own.
  if (message == kDocumentReady && browser != nullptr && browser->window == window) {
    Log("note the blank page's document is ready (message handled after %d empty answers)",
        browser->emptyAnswers);
    browser->documentReady = true;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// One static factory lives for the whole process, so its counting methods return fixed values and
// never free it.
struct Factory : IClassFactory {
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The new control starts with one reference. QueryInterface adds the caller's, and the Release
  // below drops the first. On success the caller holds the only reference; if the interface is
  // refused, that Release frees the control.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Browser* browser = new (std::nothrow) Browser();
    if (browser == nullptr) return E_OUTOFMEMORY;
    Log("call CoCreateInstance(%s): a new control", IidName(iid));
    HRESULT hr = browser->QueryInterface(iid, out);
    browser->Release();
    return hr;
  }
  // The lock count is one of the three counters DllCanUnloadNow must find at zero.
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) InterlockedIncrement(&serverLocks);
    else InterlockedDecrement(&serverLocks);
    return S_OK;
  }
};

Factory factory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The window class is registered once per process, when the module is loaded, so that Activate
  // can create control windows later.
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    DisableThreadLibraryCalls(instance);
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = BrowserWindowProc;
    windowClass.hInstance = instance;
    // The usual COLOR_WINDOW + 1 value makes the class paint its background with the system window
    // color.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
  } else if (reason == DLL_PROCESS_DETACH) {
    // Reports what was still alive when the module was unloaded; nonzero counts show references
    // never released.
    Log("note unloaded: controls alive %ld, documents alive %ld, site references held %ld", browsersAlive,
        documentsAlive, siteReferences);
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  // Only kBrowserClass is served; any other class id is refused before the factory is consulted.
  if (!IsEqualCLSID(clsid, kBrowserClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  // Outstanding site references are not part of this check; only controls, documents and server
  // locks keep the module loaded.
  return browsersAlive == 0 && documentsAlive == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

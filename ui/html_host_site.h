// The container the embedded browser control sees: a reference-counted COM
// object answering as client site, in-place site, in-place frame and
// dispatch interface, with fixed answers for everything it does not need.
// Windows only.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>

// Declared ahead so that each part below can point back to the object that holds it.
struct HtmlHostSite;

// The client-site part; owner is the HtmlHostSite that has this part among its members. Saving and
// monikers are not supported, and GetContainer reports no container.
struct HtmlClientSite : IOleClientSite {
  HtmlHostSite* owner;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  // Requests to show the object or its window succeed without further work.
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
};

struct HtmlInPlaceSite : IOleInPlaceSite {
  HtmlHostSite* owner;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // In-place activation is always allowed, and its notifications are accepted with S_OK.
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Gives the control its frame, document window, position and clip rectangles and frame
  // information.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
};

// The in-place frame part. It offers no border space, menus or active-object tracking.
struct HtmlInPlaceFrame : IOleInPlaceFrame {
  HtmlHostSite* owner;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  // Status text is accepted and dropped.
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  // S_OK tells the control that the frame handled the keystroke.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }
};

// The dispatch part. It has no type information, and Invoke answers DISP_E_MEMBERNOTFOUND for any
// member.
struct HtmlDispatch : IDispatch {
  HtmlHostSite* owner;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// One allocation holds all four interface parts. clientSite comes first and serves as the object's
// IUnknown. refCount is a single count for the whole object, whichever part a reference was taken
// through.
struct HtmlHostSite {
  HtmlClientSite clientSite;  // also the object's IUnknown
  HtmlInPlaceSite inPlaceSite;
  HtmlInPlaceFrame inPlaceFrame;
  HtmlDispatch dispatch;
  LONG refCount;
  HWND window;
  IUnknown* browserObject;
  RECT position;
};

// A new site with one reference (the caller's) for window; null when out of memory.
HtmlHostSite* CreateHtmlHostSite(HWND window);
// Identity, AddRef and Release for the whole site; they take the site itself rather than one of
// its parts.
HRESULT HtmlSiteQueryInterface(HtmlHostSite* site, REFIID iid, void** out);
ULONG HtmlSiteAddRef(HtmlHostSite* site);
ULONG HtmlSiteRelease(HtmlHostSite* site);

/*
 * Implements a COM site object that hosts the embedded browser control. It is built from four
 * interface sub-objects, and each holds an owner pointer back to the one site. All of them route
 * QueryInterface, AddRef and Release to these shared functions, so the whole object keeps a single
 * reference count. When the last reference goes, the site releases the browser object it holds and
 * deletes itself.
 */
#include "ui/html_host_site.h"

#include <new>

HtmlHostSite* CreateHtmlHostSite(HWND window) {
  HtmlHostSite* site = new (std::nothrow) HtmlHostSite();
  if (site == nullptr) return nullptr;
  // The IUnknown methods that the macro generates reach the site only through these owner
  // pointers.
  site->clientSite.owner = site->inPlaceSite.owner = site->inPlaceFrame.owner = site->dispatch.owner = site;
  // This is the creator's reference, which OnDestroy gives back through HtmlSiteRelease.
  site->refCount = 1;
  site->window = window;
  site->browserObject = nullptr;
  SetRectEmpty(&site->position);
  return site;
}

HRESULT HtmlSiteQueryInterface(HtmlHostSite* site, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown is always answered with the client-site sub-object, so the object's identity pointer
  // is the same whatever interface is asked for.
  if (IsEqualIID(iid, IID_IOleClientSite) || IsEqualIID(iid, IID_IUnknown)) *out = &site->clientSite;
  else if (IsEqualIID(iid, IID_IOleInPlaceSite)) *out = &site->inPlaceSite;
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) *out = &site->inPlaceFrame;
  else if (IsEqualIID(iid, IID_IDispatch)) *out = &site->dispatch;
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The pointer handed out carries its own reference, as COM requires.
  HtmlSiteAddRef(site);
  return S_OK;
}

ULONG HtmlSiteAddRef(HtmlHostSite* site) { return static_cast<ULONG>(++site->refCount); }

ULONG HtmlSiteRelease(HtmlHostSite* site) {
  LONG count = --site->refCount;
  if (count == 0) {
    // The site owns one reference to the browser object and gives it up before it deletes itself.
    if (site->browserObject != nullptr) site->browserObject->Release();
    site->browserObject = nullptr;
    delete site;
  }
  // The local count is returned because the site may already be deleted at this point.
  return static_cast<ULONG>(count);
}

// Every interface answers QueryInterface, AddRef and Release for the whole object.
#define ZET_SITE_UNKNOWN(Type)                                                                            \
  STDMETHODIMP Type::QueryInterface(REFIID iid, void** out) { return HtmlSiteQueryInterface(owner, iid, out); } \
  STDMETHODIMP_(ULONG) Type::AddRef() { return HtmlSiteAddRef(owner); }                                   \
  STDMETHODIMP_(ULONG) Type::Release() { return HtmlSiteRelease(owner); }
ZET_SITE_UNKNOWN(HtmlClientSite)
ZET_SITE_UNKNOWN(HtmlInPlaceSite)
ZET_SITE_UNKNOWN(HtmlInPlaceFrame)
ZET_SITE_UNKNOWN(HtmlDispatch)
#undef ZET_SITE_UNKNOWN

static HRESULT SiteWindow(HtmlHostSite* site, HWND* window) {
  // If the window has been destroyed, the result is S_FALSE and the out parameter is left
  // untouched.
  if (!IsWindow(site->window)) return S_FALSE;
  *window = site->window;
  return S_OK;
}

STDMETHODIMP HtmlInPlaceSite::GetWindow(HWND* window) { return SiteWindow(owner, window); }
STDMETHODIMP HtmlInPlaceFrame::GetWindow(HWND* window) { return SiteWindow(owner, window); }

STDMETHODIMP HtmlInPlaceSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = &owner->inPlaceFrame;
  // The frame is returned as a COM out parameter, so it carries a reference. A null document tells
  // the browser there is no separate document window.
  HtmlSiteAddRef(owner);
  *document = nullptr;
  RECT client;
  GetClientRect(owner->window, &client);
  // The object covers the whole client area from its origin. For example, a client area of 300 by
  // 200 gives the rectangle (0,0)-(300,200), and the clip rectangle is the same.
  SetRect(position, 0, 0, client.right, client.bottom);
  CopyRect(clip, position);
  info->cb = sizeof(OLEINPLACEFRAMEINFO);  // 20 bytes in the 32-bit build
  info->fMDIApp = FALSE;
  info->hwndFrame = owner->window;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP HtmlDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  // No names are supported, so every lookup reports DISPID_UNKNOWN.
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

// Desktop notices: a toast of the Windows notification service (Windows.UI.Notifications),
// called through its COM interfaces; where that service is missing, a tray balloon.
#include <windows.h>

#include <roapi.h>
#include <shellapi.h>
#include <winstring.h>

#include <thread>

#include "port/ui.h"
#include "port/win/text_win.h"
#include "port/win/tray_state.h"

namespace varnok::port {

namespace {

// The interfaces used, as plain vtables: IUnknown (slots 0-2), IInspectable (3-5), then the
// method used at slot 6 or 7.
struct Inspectable {
  struct Vtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Inspectable*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(Inspectable*);
    ULONG(STDMETHODCALLTYPE* Release)(Inspectable*);
    void* GetIids;
    void* GetRuntimeClassName;
    void* GetTrustLevel;
    void* slot6;
    void* slot7;
  } * vtbl;
};

constexpr GUID kIidManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
constexpr GUID kIidNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr GUID kIidXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr GUID kIidXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

// Owns one reference.
struct Ref {
  Inspectable* p = nullptr;
  ~Ref() {
    if (p) p->vtbl->Release(p);
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

struct HString {
  HSTRING h = nullptr;
  explicit HString(const std::wstring& s) {
    WindowsCreateString(s.c_str(), static_cast<UINT32>(s.size()), &h);
  }
  ~HString() {
    if (h) WindowsDeleteString(h);
  }
};

std::wstring xmlEscape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Lets the notification service show toasts of this application identity without a Start
// menu shortcut (the installer adds one as well).
void registerAppId(const std::wstring& appId, const std::wstring& iconPath) {
  std::wstring key = L"Software\\Classes\\AppUserModelId\\" + appId;
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return;
  auto set = [h](const wchar_t* name, const std::wstring& v) {
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  set(L"DisplayName", appId);
  set(L"IconUri", iconPath);
  RegCloseKey(h);
}

HRESULT showToast(const Notice& n) {
  std::wstring appId = toWide(n.appId);
  std::wstring icon = toWide(n.iconPath);
  registerAppId(appId, icon);

  std::wstring xml = L"<toast duration=\"" + xmlEscape(toWide(n.duration)) +
                     L"\"><visual><binding template=\"ToastGeneric\">"
                     L"<image placement=\"appLogoOverride\" src=\"" +
                     xmlEscape(icon) + L"\"/><text>" + xmlEscape(toWide(n.title)) +
                     L"</text><text>" + xmlEscape(toWide(n.message)) +
                     L"</text></binding></visual></toast>";

  Ref manager, notifier, docInspectable, docIO, doc, factory, toast;
  HRESULT hr =
      RoGetActivationFactory(HString(L"Windows.UI.Notifications.ToastNotificationManager").h,
                             kIidManagerStatics, manager.out());
  if (FAILED(hr)) return hr;
  using CreateNotifierWithId = HRESULT(STDMETHODCALLTYPE*)(Inspectable*, HSTRING, Inspectable**);
  hr = reinterpret_cast<CreateNotifierWithId>(manager.p->vtbl->slot7)(manager.p, HString(appId).h,
                                                                      &notifier.p);
  if (FAILED(hr)) return hr;

  hr = RoActivateInstance(HString(L"Windows.Data.Xml.Dom.XmlDocument").h,
                          reinterpret_cast<IInspectable**>(docInspectable.out()));
  if (FAILED(hr)) return hr;
  hr = docInspectable.p->vtbl->QueryInterface(docInspectable.p, kIidXmlDocumentIO, docIO.out());
  if (FAILED(hr)) return hr;
  using LoadXml = HRESULT(STDMETHODCALLTYPE*)(Inspectable*, HSTRING);
  hr = reinterpret_cast<LoadXml>(docIO.p->vtbl->slot6)(docIO.p, HString(xml).h);
  if (FAILED(hr)) return hr;
  hr = docInspectable.p->vtbl->QueryInterface(docInspectable.p, kIidXmlDocument, doc.out());
  if (FAILED(hr)) return hr;

  hr = RoGetActivationFactory(HString(L"Windows.UI.Notifications.ToastNotification").h,
                              kIidNotificationFactory, factory.out());
  if (FAILED(hr)) return hr;
  using CreateToast = HRESULT(STDMETHODCALLTYPE*)(Inspectable*, Inspectable*, Inspectable**);
  hr = reinterpret_cast<CreateToast>(factory.p->vtbl->slot6)(factory.p, doc.p, &toast.p);
  if (FAILED(hr)) return hr;

  using Show = HRESULT(STDMETHODCALLTYPE*)(Inspectable*, Inspectable*);
  return reinterpret_cast<Show>(notifier.p->vtbl->slot6)(notifier.p, toast.p);
}

}  // namespace

Error showNotice(const Notice& notice) {
  // The toast service is used from a thread of its own, so the caller's COM apartment (if
  // any) does not matter.
  HRESULT hr = E_FAIL;
  std::thread([&] {
    HRESULT init = RoInitialize(RO_INIT_MULTITHREADED);
    hr = showToast(notice);
    if (SUCCEEDED(init)) RoUninitialize();
  }).join();
  if (SUCCEEDED(hr)) return std::nullopt;

  // No toast service (Wine): a balloon on the program's tray icon, shown as soon as the icon
  // is up when the notice comes before it.
  trayBalloon(toWide(notice.title), toWide(notice.message));
  return std::nullopt;
}

}  // namespace varnok::port

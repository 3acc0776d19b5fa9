/*
 * Implements the environment options COM object by hand and converts strings the control
 * allocates. TEnvironmentOptions is a standard-layout object whose first member points to a static
 * function table, so its address serves as the interface pointer. The static methods cast that
 * pointer back to reach the reference count and the separately allocated Values. The count starts
 * at one for the creator, and the last Release deletes the object and its Values.
 */
#include "app/webview2_com_win.h"

#include <cstring>

#include "base/text.h"

namespace wv2 {
namespace {

// The oldest runtime we ask for: one whose view has the PDF printing
// interface. Any current runtime is newer; an older one makes the loader
// report that no compatible runtime is installed.
constexpr wchar_t kTargetBrowserVersion[] = L"96.0.1054.31";

// A copy the caller frees with CoTaskMemFree, as the options contract says.
HRESULT CopyOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The size includes the terminator: "ab" needs 3 wide characters, which is 6 bytes where wchar_t
  // is two bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  // On allocation failure *out is left null.
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

class TEnvironmentOptions {
 public:
  static TComPtr<ICoreWebView2EnvironmentOptions> Make(std::wstring browserArguments) {
    static_assert(std::is_standard_layout_v<TEnvironmentOptions>, "the table pointer must start the object");
    auto* options = new TEnvironmentOptions(new Values{std::move(browserArguments), L"", kTargetBrowserVersion});
    // Adopt takes over the initial reference count of one, so no AddRef happens here.
    return TComPtr<ICoreWebView2EnvironmentOptions>::Adopt(reinterpret_cast<ICoreWebView2EnvironmentOptions*>(options));
  }

 private:
  using Self = ICoreWebView2EnvironmentOptions;
  struct Values {
    std::wstring arguments;
    std::wstring language;
    std::wstring targetVersion;
    BOOL singleSignOn = FALSE;
  };

  explicit TEnvironmentOptions(Values* values) : values_(values) {}
  ~TEnvironmentOptions() { delete values_; }

  static Values& Of(Self* self) { return *reinterpret_cast<TEnvironmentOptions*>(self)->values_; }

  // Both accepted identities return the same pointer and add a reference, since COM callers
  // release what they receive.
  static HRESULT STDMETHODCALLTYPE QueryInterface(Self* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // Later option interfaces (custom schemes, exclusive user data, ...) are
    // refused: the loader then uses its defaults for them.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Self::iid)) {
      *out = self;
      AddRef(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE AddRef(Self* self) {
    return ++reinterpret_cast<TEnvironmentOptions*>(self)->references_;
  }
  static ULONG STDMETHODCALLTYPE Release(Self* self) {
    auto* options = reinterpret_cast<TEnvironmentOptions*>(self);
    const ULONG left = --options->references_;
    if (left == 0) delete options;
    return left;
  }
  static HRESULT STDMETHODCALLTYPE GetArguments(Self* self, LPWSTR* out) { return CopyOut(Of(self).arguments, out); }
  static HRESULT STDMETHODCALLTYPE PutArguments(Self* self, LPCWSTR value) {
    // A null argument stores an empty string rather than keeping the old value; the other string
    // setters do the same.
    Of(self).arguments = value ? value : L"";
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE GetLanguage(Self* self, LPWSTR* out) { return CopyOut(Of(self).language, out); }
  static HRESULT STDMETHODCALLTYPE PutLanguage(Self* self, LPCWSTR value) {
    Of(self).language = value ? value : L"";
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE GetTargetVersion(Self* self, LPWSTR* out) {
    return CopyOut(Of(self).targetVersion, out);
  }
  static HRESULT STDMETHODCALLTYPE PutTargetVersion(Self* self, LPCWSTR value) {
    Of(self).targetVersion = value ? value : L"";
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE GetSingleSignOn(Self* self, BOOL* out) {
    if (!out) return E_POINTER;
    *out = Of(self).singleSignOn;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE PutSingleSignOn(Self* self, BOOL value) {
    Of(self).singleSignOn = value;
    return S_OK;
  }

  // The initialization is positional, so the entries must follow the field order of
  // ICoreWebView2EnvironmentOptions::Vtbl exactly, because the loader calls by slot.
  static constexpr Self::Vtbl kVtbl = {
      {&QueryInterface, &AddRef, &Release},
      &GetArguments,
      &PutArguments,
      &GetLanguage,
      &PutLanguage,
      &GetTargetVersion,
      &PutTargetVersion,
      &GetSingleSignOn,
      &PutSingleSignOn,
  };

  // Must stay the first member so the object's address equals this pointer's address, which every
  // reinterpret_cast here relies on.
  const Self::Vtbl* vtbl_ = &kVtbl;
  // Atomic, and starts at one for the reference Make hands to the caller.
  std::atomic<ULONG> references_{1};
  Values* values_;
};

}  // namespace

TComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(const std::wstring& browserArguments) {
  return TEnvironmentOptions::Make(browserArguments);
}

// A null pointer yields an empty string and frees nothing; otherwise the buffer is freed after
// conversion, so the caller must not touch it afterwards.
std::string TakeCoTaskString(LPWSTR text) {
  if (!text) return {};
  std::string result = WideToUtf8(text);
  CoTaskMemFree(text);
  return result;
}

}  // namespace wv2

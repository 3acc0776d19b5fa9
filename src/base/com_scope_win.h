// Small COM helpers for Win32 code (include only from *_win.cpp files, after
// base/win_include.h): an owning pointer that releases its interface, and COM
// for the calling thread for the span of a scope.
#pragma once

#include <memory>

#include <objbase.h>

template <typename T>
struct ComRelease {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

// Initialises COM (apartment-threaded) for the scope; balanced only when this
// scope initialised it, so a thread already in another apartment keeps it.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

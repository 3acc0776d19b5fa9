// The concrete web view host, for the Windows code that needs more than the
// page host interface: the window (fitting the view) and the PDF export
// (a second view in the same browser environment). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/page_host.h"
#include "app/webview2_com_win.h"

class TWebViewPageHost : public TPageHost {
 public:
  struct TCore;
  explicit TWebViewPageHost(std::shared_ptr<TCore> core);
  ~TWebViewPageHost() override;
  TWebViewPageHost(const TWebViewPageHost&) = delete;
  TWebViewPageHost& operator=(const TWebViewPageHost&) = delete;

  void SetEvents(TPageHostEvents events) override;
  Status Open() override;
  bool RunScript(const std::string& call) override;
  double ZoomFactor() const override;
  void SetZoomFactor(double factor) override;
  void Focus() override;
  void SetVisible(bool visible) override;

  // Fits the view to the parent's client area. The host follows the parent's
  // WM_SIZE by itself; this is for changes no WM_SIZE reports.
  void Resize();

  // Calls `ready` with the browser environment once it exists (at once when
  // it does), or `failed` with the reason when it cannot be made (at once
  // when that is already known). Exactly one of them runs, on the main thread.
  void WhenEnvironmentReady(std::function<void(wv2::TComPtr<wv2::ICoreWebView2Environment>)> ready,
                            std::function<void(const std::string& error)> failed);

 private:
  std::shared_ptr<TCore> core_;
};

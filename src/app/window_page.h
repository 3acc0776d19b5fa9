// What the main window uses of its page side (TMainPage), behind a small
// interface, so the window's own tests can run it with or without a page.
// Main thread.
#pragma once

#include <string>
#include <utility>

#include "agent/session_hooks.h"
#include "app/main_page.h"
#include "app/page_host.h"

class TWindowPage {
 public:
  virtual ~TWindowPage() = default;
  virtual TSessionHooks SessionHooks() = 0;
  virtual void SetSession(TBrainSession* session) = 0;
  virtual TPageHostEvents HostEvents() = 0;
  virtual void SetParts(TMainPageParts parts) = 0;
  virtual void ApplyStoredZoom() = 0;
  virtual bool RunScript(const std::string& call) = 0;
  virtual void ShowNote(const std::string& text) = 0;
  // A question on the page with the buttons' own words (waits for the answer).
  virtual TConfirmAnswer Ask(const std::string& title, const std::string& message, const std::string& yes,
                             const std::string& no) = 0;
  virtual void CancelAsk() = 0;
  virtual void StopTakingMessages() = 0;
  virtual void AddFile(const std::string& path) = 0;
  virtual void ShowCloseDialog(bool downloadRunning) = 0;
  virtual bool PageReady() const = 0;
  virtual void SetModelsLoading(bool on, const std::string& label) = 0;
  // A generated picture or video for the chat; any thread.
  virtual void ShowGeneratedMedia(const std::string& path) = 0;
  virtual void SetModelsReady(bool ready) = 0;
  virtual void OfferUpdate(const std::string& version, const std::string& notes, const std::string& address) = 0;
};

// A page side class (TMainPage) as the window's page.
template <typename Page>
class TPageSide final : public TWindowPage {
 public:
  TPageSide(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window, std::string agentFolder)
      : page_(host, settings, window, std::move(agentFolder)) {}

  TSessionHooks SessionHooks() override { return page_.SessionHooks(); }
  void SetSession(TBrainSession* session) override { page_.SetSession(session); }
  TPageHostEvents HostEvents() override { return page_.HostEvents(); }
  void SetParts(TMainPageParts parts) override { page_.SetParts(std::move(parts)); }
  void ApplyStoredZoom() override { page_.ApplyStoredZoom(); }
  bool RunScript(const std::string& call) override { return page_.RunScript(call); }
  void ShowNote(const std::string& text) override { page_.ShowNote(text); }
  TConfirmAnswer Ask(const std::string& title, const std::string& message, const std::string& yes,
                     const std::string& no) override {
    return page_.Ask(title, message, yes, no, "");
  }
  void CancelAsk() override { page_.CancelAsk(); }
  void StopTakingMessages() override { page_.StopTakingMessages(); }
  void AddFile(const std::string& path) override { page_.AddFile(path); }
  void ShowCloseDialog(bool downloadRunning) override { page_.ShowCloseDialog(downloadRunning); }
  bool PageReady() const override { return page_.PageReady(); }
  void SetModelsLoading(bool on, const std::string& label) override { page_.SetModelsLoading(on, label); }
  void ShowGeneratedMedia(const std::string& path) override { page_.ShowGeneratedMedia(path); }
  void SetModelsReady(bool ready) override { page_.SetModelsReady(ready); }
  void OfferUpdate(const std::string& version, const std::string& notes, const std::string& address) override {
    page_.OfferUpdate(version, notes, address);
  }

 private:
  Page page_;
};

// The user's language and the identity text for the session's whole life:
// one TLanguageState kept across tasks, filled into the operation set's
// DetectLanguage, IdentityText and Translate. The operations run on the task
// thread (the session's Report translates there too) and read the session's
// brain settings and prompt texts; the window hands over the configured user
// language from the main thread whenever it applies the settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/agent_ops.h"
#include "agent/user_language.h"

class TBrainSession;

// What the identity text says about the program and the account, and the
// system services behind detection. Empty functions mean the real ones
// (AccountDisplayName, AccountLoginName, SystemDetectLanguage).
struct TLanguageFacts {
  std::string appTitle;
  std::string appSecondName;
  std::function<std::string()> accountDisplayName;
  std::function<std::string()> loginName;
  std::function<std::string(std::string_view text)> systemDetect;
};

class TSessionLanguage {
 public:
  explicit TSessionLanguage(TLanguageFacts facts = {});

  // Main thread, when the settings are applied (ConfiguredUserLanguage's
  // result). Taken up by the next detection, so a running task is not
  // disturbed halfway through a step.
  void SetConfiguredLanguage(const std::string& language);

  // Task thread.
  std::string Detect(TBrainSession& session, std::string_view text);
  std::string Identity(TBrainSession& session);
  std::string Translate(std::string_view text, std::string_view target);

 private:
  // Under lock_.
  void TakeConfiguredLanguage();
  TLanguageContext ContextOf(const TBrainSession& session) const;

  const TLanguageFacts facts_;

  std::mutex configLock_;  // main thread hands over, task thread takes
  bool configuredPending_ = false;
  std::string pendingConfigured_;

  // Task thread. Never held by the main thread: the language-changed hook
  // waits for the main thread while it is held.
  std::mutex lock_;
  TLanguageState state_;
  // The session the operations belong to, known from its first detection;
  // the translator of Report is given no session of its own.
  TBrainSession* session_ = nullptr;
};

// Fills ops.DetectLanguage, ops.IdentityText and ops.Translate from `language`,
// which the operations keep alive.
void WireLanguageOps(TAgentOps& ops, std::shared_ptr<TSessionLanguage> language);

#include "agent/session_language.h"

#include <utility>

#include "agent/brain_session.h"
#include "agent/identity.h"
#include "agent/user_account.h"
#include "base/text.h"

TSessionLanguage::TSessionLanguage(TLanguageFacts facts) : facts_(std::move(facts)) {
  state_.onUserLanguage = [this](const std::string& language) {
    if (session_) session_->UserLanguageChanged(language);
  };
}

void TSessionLanguage::SetConfiguredLanguage(const std::string& language) {
  std::lock_guard lock(configLock_);
  pendingConfigured_ = language;
  configuredPending_ = true;
}

void TSessionLanguage::TakeConfiguredLanguage() {
  std::lock_guard lock(configLock_);
  if (!configuredPending_) return;
  configuredPending_ = false;
  const std::string language = Trim(pendingConfigured_);
  state_.configuredLanguage = language.empty() ? "English" : language;
}

TLanguageContext TSessionLanguage::ContextOf(const TBrainSession& session) const {
  TLanguageContext context;
  context.brain = session.brain;
  context.sideQuestions = session.side;
  context.languagePrompt = session.Prompts().GetText("Language", "");
  // The target goes into "%Language%" later, per translation.
  context.translatePrompt = session.Prompts().GetText("Translate", "");
  context.systemDetect = facts_.systemDetect;
  return context;
}

std::string TSessionLanguage::Detect(TBrainSession& session, std::string_view text) {
  std::lock_guard lock(lock_);
  session_ = &session;
  TakeConfiguredLanguage();
  return DetectLanguage(text, state_, ContextOf(session));
}

std::string TSessionLanguage::Identity(TBrainSession& session) {
  TIdentityFacts facts;
  facts.userName = session.UserName();
  facts.accountDisplayName = facts_.accountDisplayName ? facts_.accountDisplayName() : AccountDisplayName();
  facts.loginName = facts_.loginName ? facts_.loginName() : AccountLoginName();
  facts.userLanguage = session.UserLanguage();
  {
    std::lock_guard lock(lock_);
    session_ = &session;
    facts.languageRecognised = state_.recognised;
  }
  facts.userNotes = session.UserNotes();
  facts.appTitle = facts_.appTitle;
  facts.appSecondName = facts_.appSecondName;
  return IdentityText(facts, [this](std::string_view text, std::string_view target) {
    return Translate(text, target);
  });
}

std::string TSessionLanguage::Translate(std::string_view text, std::string_view target) {
  std::lock_guard lock(lock_);
  // Before any task there is no session to ask, and nothing needs translating.
  if (!session_) return std::string(text);
  TakeConfiguredLanguage();
  return ::Translate(text, target, state_, ContextOf(*session_));
}

void WireLanguageOps(TAgentOps& ops, std::shared_ptr<TSessionLanguage> language) {
  ops.DetectLanguage = [language](TBrainSession& session, const std::string& text) {
    return language->Detect(session, text);
  };
  ops.IdentityText = [language](TBrainSession& session) { return language->Identity(session); };
  ops.Translate = [language](std::string_view text, std::string_view target) {
    return language->Translate(text, target);
  };
}

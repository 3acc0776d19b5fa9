// The session's ways of talking to the window and of waiting: reports,
// confirmations, translation for the user, the pause wait and sleeps.
#include <algorithm>

#include "agent/action_line.h"
#include "agent/brain_session.h"
#include "agent/user_language.h"
#include "agent/stop_waiting.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/text.h"

namespace {

constexpr int kPauseStepMs = 50;
constexpr int kSleepStepMs = 30;

}  // namespace

std::string TBrainSession::TranslateForUser(const std::string& text) {
  return TranslateReportText(text, UserLanguage(), ops_.Translate);
}

void TBrainSession::Report(const std::string& kind, const std::string& text, bool translate,
                           const std::string& untranslated) {
  // Errors caused by the stop itself are not shown.
  if (kind == "error" && stopped_) return;
  const TReportTexts texts = MakeReportTexts(text, translate, untranslated, UserLanguage(), ops_.Translate);
  {
    std::lock_guard lock(stateLock_);
    lastReport_ = {kind, texts.shown, texts.untranslated};
  }
  if (!hooks_.OnReport) return;
  const Status handed = RunOnMainThread([&] { hooks_.OnReport(kind, texts.shown, texts.untranslated); });
  if (!handed) LogWarning("A " + kind + " line did not reach the window: " + handed.error());
}

void TBrainSession::UserLanguageChanged(const std::string& language) {
  if (!hooks_.OnUserLanguage) return;
  const Status handed = RunOnMainThread([&] { hooks_.OnUserLanguage(language); });
  if (!handed) LogWarning("The new user language did not reach the window: " + handed.error());
}

TConfirmAnswer TBrainSession::Confirm(const std::string& title, const std::string& text, bool alwaysAsk,
                                      const std::string& yes, const std::string& no, const std::string& all) {
  if (autoConfirm_ && !alwaysAsk) return {true, false};
  TConfirmAnswer answer;
  Status handed;
  if (hooks_.OnConfirm) {
    handed = RunOnMainThread([&] { answer = hooks_.OnConfirm(title, text, yes, no, all); });
  } else if (hooks_.AskYesNo) {
    handed = RunOnMainThread([&] { answer.yes = hooks_.AskYesNo(title, text); });
  }
  // Nobody to ask, or the question never reached the window: the answer is no.
  if (!handed) {
    LogWarning("A confirmation could not be asked: " + handed.error());
    return {};
  }
  return answer;
}

void TBrainSession::ShowAction(const std::string& name, const std::string& reason, const std::string& target,
                               const std::string& text, const std::string& value) {
  Report("task", ActionLineHtml(name, reason, target, text, value));
}

void TBrainSession::WaitIfPaused() {
  if (!paused_) return;
  Report("phase", "paused ▌▌");
  while (paused_ && !stopped_) clock_->SleepMs(kPauseStepMs);
  Report("phase", "");
}

void TBrainSession::SleepInterruptible(int ms) {
  const int64_t until = clock_->NowMs() + ms;
  for (;;) {
    if (StopWaitingFlag()) return;
    const int64_t left = until - clock_->NowMs();
    if (left <= 0) return;
    clock_->SleepMs(static_cast<int>(std::min<int64_t>(left, kSleepStepMs)));
  }
}

void TBrainSession::AppendPendingNote(const std::string& note) {
  if (!pendingNote_.empty()) pendingNote_ += "\r\n";
  pendingNote_ += note;
}

std::string TBrainSession::TakePendingNote() {
  std::string note;
  note.swap(pendingNote_);
  return note;
}

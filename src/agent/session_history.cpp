// The session's history: DATA items with their lifetimes, the action message
// a handler works on, and saving to and loading from the chat file.
#include <algorithm>

#include "agent/brain_session.h"
#include "agent/history_view.h"
#include "base/files.h"
#include "base/log.h"
#include "tools/text_path.h"

void TBrainSession::AddData(const std::string& text, int lifetime) {
  const std::string clean = StripControlChars(text);
  for (Json& message : history_.GetItems()) {
    if (IsDataItem(message) && message["content"].AsString() == clean) {
      message["data"] = std::max<int64_t>(message["data"].AsInt(), lifetime);
      return;
    }
  }
  Json item = Json::MakeObject();
  item["role"] = "user";
  item["content"] = clean;
  item["data"] = lifetime;
  history_.Push(std::move(item));
}

void TBrainSession::RemoveHistoryItem(size_t index) {
  auto& items = history_.GetItems();
  if (index >= items.size()) return;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  if (currentMessage_ == kNoMessage) return;
  if (currentMessage_ == index) {
    currentMessage_ = kNoMessage;
  } else if (currentMessage_ > index) {
    --currentMessage_;
  }
}

void TBrainSession::RemoveData(const std::string& prefix) {
  auto& items = history_.GetItems();
  for (size_t i = items.size(); i-- > 0;) {
    if (IsDataItem(items[i]) && items[i]["content"].AsString().rfind(prefix, 0) == 0) RemoveHistoryItem(i);
  }
}

void TBrainSession::AgeData() {
  auto& items = history_.GetItems();
  for (size_t i = items.size(); i-- > 0;) {
    if (!IsDataItem(items[i])) continue;
    const int64_t left = items[i]["data"].AsInt() - 1;
    if (left <= 0) {
      RemoveHistoryItem(i);
    } else {
      items[i]["data"] = left;
    }
  }
}

void TBrainSession::SaveHistory() {
  if (chatFile_.empty() || history_.empty()) return;
  Json saved = Json::MakeArray();
  for (const Json& message : history_.GetItems()) {
    if (message["role"].AsString() != "system") saved.Push(message);
  }
  std::string text = saved.Dump();
  if (text == lastSavedHistory_) return;
  // Written whole through a temporary file, so a crash never leaves half a chat.
  if (Status written = WriteFileAtomic(chatFile_, text); !written) {
    LogWarning("The chat could not be saved: " + written.error());
    return;
  }
  lastSavedHistory_ = std::move(text);
}

Status TBrainSession::LoadHistory(const std::string& chatFile) {
  if (busy_) return MakeError("The chat file " + chatFile + " cannot be loaded while a task runs");
  auto history = ReadHistoryFile(chatFile);
  if (!history.ok()) return MakeError(history.error());
  history_ = std::move(*history);
  currentMessage_ = kNoMessage;
  // What SaveHistory would write for it now: an unchanged chat is not written again.
  Json saved = Json::MakeArray();
  for (const Json& message : history_.GetItems()) {
    if (message["role"].AsString() != "system") saved.Push(message);
  }
  lastSavedHistory_ = saved.Dump();
  return {};
}

void TBrainSession::ClearConversation() {
  if (busy_) return;
  history_ = Json::MakeArray();
  currentMessage_ = kNoMessage;
  lastSavedHistory_.clear();
  pendingNote_.clear();
}

Status TBrainSession::DropFromUserMessage(int index) {
  if (busy_) return MakeError("The conversation cannot be cut while a task runs");
  if (index < 0) return MakeError("No message of the user number " + std::to_string(index));
  auto& items = history_.GetItems();
  int seen = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!IsUserTypedMessage(items[i])) continue;
    if (seen++ < index) continue;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i), items.end());
    if (currentMessage_ != kNoMessage && currentMessage_ >= i) currentMessage_ = kNoMessage;
    return {};
  }
  return MakeError("No message of the user number " + std::to_string(index));
}

void TBrainSession::AppendActionMessage(Json message) {
  history_.Push(std::move(message));
  currentMessage_ = history_.size() - 1;
}

Json* TBrainSession::CurrentActionMessage() {
  if (currentMessage_ >= history_.size()) return nullptr;
  return &history_.At(currentMessage_);
}

void TBrainSession::RemoveCurrentActionMessage() {
  if (currentMessage_ != kNoMessage) RemoveHistoryItem(currentMessage_);
}

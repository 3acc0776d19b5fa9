#include "agent/history_view.h"

#include <algorithm>
#include <map>
#include <vector>

#include "agent/action_fields.h"
#include "agent/action_names.h"
#include "agent/context_text.h"
#include "base/files.h"
#include "base/text.h"

namespace {

constexpr size_t kSoFarFull = 10240;      // past this, only "remember" lines are added
constexpr size_t kOlderTextCut = 200;     // texts of older writes and of older actions
constexpr size_t kTargetCut = 200;
constexpr size_t kValueCut = 256;
constexpr size_t kSummaryTargetCut = 40;
constexpr size_t kSawCut = 60;
constexpr int kNotesShown = 3;
constexpr int kRepeatsShown = 2;  // the third occurrence on is summarised
constexpr int kFullActions = 4;   // the fifth action on has its long fields cut
constexpr size_t kSummaryKeys = 3;
constexpr size_t kSaidLimit = 2000;
constexpr size_t kLastActionCut = 300;

constexpr std::string_view kClickLike =
    "|click|double_click|right_click|middle_click|long_click|mouse_scroll|mouse_move|mouse_down|";

bool IsAssistant(const Json& message) { return message["role"].AsString() == "assistant"; }

// What a note saw: the text after "SAW:" on its line, or the next line when that is empty.
std::string SawLine(const std::string& note) {
  const std::vector<std::string> lines = SplitLines(note);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    if (!StartsWithIgnoreCase(line, "SAW:")) continue;
    std::string seen = Trim(line.substr(4));
    for (size_t j = i + 1; seen.empty() && j < lines.size(); ++j) seen = Trim(lines[j]);
    return CutText(seen, kSawCut);
  }
  return {};
}

std::string WithoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string JoinCrlf(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += "\r\n";
    joined += line;
  }
  return joined;
}

// Summaries of the actions done over and over, in the order first summarised.
class TRepeatSummary {
 public:
  void Count(const std::string& key) { ++totals_[key]; }
  void Summarise(const std::string& key) {
    if (std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
  }
  // The heading put in front of SO-FAR; empty when nothing was summarised.
  std::string Heading() const {
    if (order_.empty()) return {};
    std::vector<std::string> keys = order_;
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return totals_.at(a) > totals_.at(b); });
    if (keys.size() > kSummaryKeys) keys.resize(kSummaryKeys);
    std::string heading = "These were done over and over and are not listed in full:";
    for (const std::string& key : keys) heading += "\r\n  " + key + "  x" + std::to_string(totals_.at(key));
    return heading + "\r\n" +
           "If a way keeps being repeated and nothing changes, that way is not working — try a different one." +
           "\r\n";
  }

 private:
  std::map<std::string, int> totals_;
  std::vector<std::string> order_;
};

std::string SummaryKey(const THistoryAction& action, const std::string& target) {
  std::string key = action.name;
  if (!target.empty()) key += " \"" + CutText(target, kSummaryTargetCut) + "\"";
  if (action.x >= 0 && action.y >= 0) key += " (" + std::to_string(action.x) + "," + std::to_string(action.y) + ")";
  return key;
}

// One action of SO-FAR as compact JSON.
std::string ActionLine(const std::string& name, const std::string& target, const THistoryAction& action,
                       const std::string& value, const std::string& text, const std::string& path) {
  Json line = Json::MakeObject();
  line["action"] = name;
  if (!target.empty()) line["target"] = CutText(target, kTargetCut);
  if (action.x >= 0 && action.y >= 0) {
    line["x"] = action.x;
    line["y"] = action.y;
  }
  if (!value.empty()) line["value"] = CutText(value, kValueCut);
  if (!text.empty()) line["text"] = text;
  if (name == "mouse_path" && !path.empty()) line["path"] = path;
  return line.Dump();
}

}  // namespace

Result<Json> ReadHistoryFile(const std::string& path) {
  auto text = ReadFileBytes(path);
  if (!text.ok()) return MakeError("The chat file " + path + " could not be read: " + text.error());
  auto parsed = Json::Parse(*text);
  if (!parsed.ok()) return MakeError("The chat file " + path + " is not JSON: " + parsed.error());
  if (!parsed->IsArray()) return MakeError("The chat file " + path + " does not hold a list of messages");
  for (const Json& message : parsed->GetItems()) {
    if (!message.IsObject() || !message["role"].IsString()) {
      return MakeError("The chat file " + path + " holds an entry that is not a chat message");
    }
  }
  // Items whose lifetime is over would have been removed by AgeData.
  auto& items = parsed->GetItems();
  for (size_t i = items.size(); i-- > 0;) {
    if (IsDataItem(items[i]) && items[i]["data"].AsInt() <= 0) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return std::move(*parsed);
}

bool IsUserTypedMessage(const Json& message) {
  if (message["role"].AsString() != "user" || message.Has("data")) return false;
  const std::string& content = message["content"].StringRef();
  return !content.empty() && content.front() == '[' && content.back() != ']';
}

bool IsDataItem(const Json& message) { return message["role"].AsString() == "user" && message.Has("data"); }

THistoryAction ReadHistoryAction(const Json& message) {
  THistoryAction action;
  auto parsed = Json::Parse(message["content"].AsString());
  if (!parsed.ok() || !parsed->IsObject()) return action;
  const Json& fields = *parsed;
  action.valid = true;
  const std::string name = ReadStringField(fields, "action");
  action.name = name.empty() ? std::string() : NormalizeActionName(name);
  action.target = ReadStringField(fields, "target");
  action.text = ReadStringField(fields, "text");
  action.value = ReadStringField(fields, "value");
  action.reason = ReadStringField(fields, "reason");
  action.x = ReadIntField(fields, "x");
  action.y = ReadIntField(fields, "y");
  if (const Json* path = fields.Find("path"); path && path->IsArray()) action.path = *path;
  return action;
}

std::string RenderSoFar(const Json& history) {
  const auto& items = history.GetItems();
  // For each message, what the nearest older note saw.
  std::vector<std::string> sawBefore(items.size());
  std::string saw;
  for (size_t i = 0; i < items.size(); ++i) {
    sawBefore[i] = saw;
    if (!IsAssistant(items[i])) continue;
    const THistoryAction action = ReadHistoryAction(items[i]);
    if (action.name == "note") saw = SawLine(action.text);
  }

  std::vector<std::string> lines;  // newest first
  size_t length = 0;
  bool intentShown = false;
  bool newerIsUser = false;  // the nearest newer message (DATA passed over) is the user's
  int notes = 0;
  int fullActions = 0;
  std::map<std::string, int> seen;
  std::vector<std::string> writesSeen;
  TRepeatSummary summary;
  const auto add = [&](std::string line) {
    length += line.size() + 2;
    lines.push_back(std::move(line));
  };

  for (size_t i = items.size(); i-- > 0;) {
    const Json& message = items[i];
    if (IsUserTypedMessage(message)) {
      if (length <= kSoFarFull) add("User: " + message["content"].AsString());
      newerIsUser = true;
      continue;
    }
    if (!IsAssistant(message)) continue;
    const bool userFollows = newerIsUser;
    newerIsUser = false;
    THistoryAction action = ReadHistoryAction(message);
    if (action.name.empty()) continue;
    const std::string& name = action.name;
    const std::string text = Trim(action.text);
    const std::string reason = Trim(action.reason);
    if (name == "remember") {
      add(ActionLine(name, action.target.empty() ? reason : action.target, action, action.value, text, ""));
      continue;
    }
    if (length > kSoFarFull) continue;
    if (name == "intent") {
      if (!intentShown && !text.empty()) add(text);
      intentShown = true;
      continue;
    }
    if (name == "note") {
      if (intentShown || notes >= kNotesShown) continue;
      const std::string shown = DropNoteLines(DropNoteLines(text, "NEXT:"), "EXPECT:");
      if (shown.empty()) continue;
      ++notes;
      add(shown);
      continue;
    }
    if (name == "zoom" || name == "talk") continue;
    if (name == "chat" && !userFollows) continue;

    std::string target = action.target.empty() ? reason : action.target;
    const std::string key = name + "|" + target + "|" + std::to_string(action.x) + "|" + std::to_string(action.y) +
                            "|" + action.value + "|" + text;
    const std::string summaryKey = SummaryKey(action, target);
    summary.Count(summaryKey);
    if (++seen[key] > kRepeatsShown) {
      summary.Summarise(summaryKey);
      continue;
    }

    std::string value = action.value;
    std::string shownText = text;
    std::string path = action.path.IsArray() ? WithoutSpaces(action.path.Dump()) : std::string();
    if (name == "type" || name == "write_file") {
      if (std::find(writesSeen.begin(), writesSeen.end(), name) != writesSeen.end()) {
        shownText = CutText(shownText, kOlderTextCut);
      } else {
        writesSeen.push_back(name);
      }
    }
    if (++fullActions > kFullActions) {
      value = CutText(value, kOlderTextCut);
      shownText = CutText(shownText, kOlderTextCut);
      path = CutText(path, kOlderTextCut);
    }
    if (target.empty() && InActionGroup(kClickLike, name)) target = sawBefore[i];

    add(ActionLine(name, target, action, value, shownText, path));
  }
  std::reverse(lines.begin(), lines.end());
  return summary.Heading() + JoinCrlf(lines);
}

std::string RenderChatHistory(const Json& history) {
  const auto& items = history.GetItems();
  size_t newestIntent = items.size();
  for (size_t i = items.size(); i-- > 0;) {
    if (IsAssistant(items[i]) && ReadHistoryAction(items[i]).name == "intent") {
      newestIntent = i;
      break;
    }
  }
  size_t newestUser = items.size();
  for (size_t i = items.size(); i-- > 0;) {
    if (IsUserTypedMessage(items[i])) {
      newestUser = i;
      break;
    }
  }
  // Newest first, as SO-FAR is built: in a long session the oldest lines give
  // way, so the request stays within the context and the goal is never lost.
  // Everything from the newest message of the user on is always kept.
  std::vector<std::string> lines;
  size_t length = 0;
  for (size_t i = items.size(); i-- > 0;) {
    const Json& message = items[i];
    std::string line;
    if (IsUserTypedMessage(message)) {
      line = "User: " + message["content"].AsString();
    } else if (IsAssistant(message)) {
      const THistoryAction action = ReadHistoryAction(message);
      // Plain text from the assistant is a nameless action.
      const std::string text = action.valid ? action.text : message["content"].AsString();
      if (Trim(text).empty()) continue;
      if (action.name.empty() || action.name == "chat" || action.name == "talk") {
        line = "You: " + FlattenLine(text);
      } else if (action.name == "remember") {
        line = "Screen: " + text;
      } else if (action.name == "intent" && i == newestIntent) {
        line = "You: " + text;
      }
    }
    if (line.empty()) continue;
    if (i < newestUser && length + line.size() > kSoFarFull) break;
    length += line.size() + 2;
    lines.push_back(std::move(line));
  }
  std::reverse(lines.begin(), lines.end());
  return JoinCrlf(lines);
}

std::string SaidSinceIntent(const Json& history) {
  const auto& items = history.GetItems();
  size_t start = 0;
  for (size_t i = items.size(); i-- > 0;) {
    if (IsAssistant(items[i]) && ReadHistoryAction(items[i]).name == "intent") {
      start = i + 1;
      break;
    }
  }
  std::string said;
  for (size_t i = start; i < items.size() && said.size() <= kSaidLimit; ++i) {
    if (!IsAssistant(items[i])) continue;
    const THistoryAction action = ReadHistoryAction(items[i]);
    if (action.name != "chat" || Trim(action.text).empty()) continue;
    if (!said.empty()) said += "\r\n";
    said += action.text;
  }
  return said;
}

std::string LastActionText(const Json& history) {
  const auto& items = history.GetItems();
  for (size_t i = items.size(); i-- > 0;) {
    if (!IsAssistant(items[i])) continue;
    const THistoryAction action = ReadHistoryAction(items[i]);
    if (action.name.empty() || action.name == "note" || action.name == "intent" || action.name == "chat" ||
        action.name == "talk") {
      continue;
    }
    return CutText(items[i]["content"].AsString(), kLastActionCut);
  }
  return {};
}

std::string DataSection(const Json& history) {
  std::string items;
  for (const Json& message : history.GetItems()) {
    if (IsDataItem(message)) items += "\r\n- " + message["content"].AsString();
  }
  return items.empty() ? std::string() : kDataHeading + items;
}

std::string SoFarSection(const Json& history) {
  const std::string soFar = RenderSoFar(history);
  return Trim(soFar).empty() ? std::string() : kSoFarHeading + soFar;
}

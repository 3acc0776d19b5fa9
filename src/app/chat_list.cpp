/*
 * Keeps a folder of chats, where each chat is a file named after its id plus ".json", and one JSON
 * object file maps each id to the user's name, pin and a cached automatic title. ListChats reads
 * the index and scans the folder. For each chat it fills in any missing title from the first user
 * message and writes the index back only when a title was added. It then filters, sorts pinned
 * chats first and then by newest time, and cuts the rows to a page. Rename, pin and delete each
 * load the index, change one entry and save it again.
 */
#include "app/chat_list.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "app/chat_files.h"
#include "app/local_clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace {

constexpr const char* kIndexName = "chats.index";
constexpr const char* kNoMessageTitle = "(no message)";
constexpr size_t kTitleBytes = 120;
// An id also becomes a file name, so its length is bounded.
constexpr size_t kMaxIdLength = 64;
// A chat file larger than this is not read for a title or a search: the
// program never writes one near it, and the list must stay quick.
constexpr uint64_t kMaxChatBytes = uint64_t{64} << 20;
// Indexed by month minus one in ChatTimeLabel.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string IndexPath(const std::string& folder) { return JoinPath(folder, kIndexName); }

// The index as an object. A file that is not a JSON object is moved aside
// (never silently emptied: the user's names and pins may be recovered from
// it) and the index starts empty.
Json LoadIndex(const std::string& folder) {
  const std::string path = IndexPath(folder);
  // A missing index is normal for a new folder: it starts empty.
  if (!FileExists(path)) return Json::MakeObject();
  auto text = ReadFileBytes(path);
  // An unreadable file is left where it is, unlike a damaged one.
  if (!text.ok()) {
    LogWarning("The chat index could not be read: " + text.error());
    return Json::MakeObject();
  }
  auto parsed = Json::Parse(*text);
  if (parsed.ok() && parsed->IsObject()) return std::move(*parsed);
  // MoveFileReplacing overwrites an earlier ".damaged" copy, so only the latest one is kept.
  const std::string aside = path + ".damaged";
  if (Status moved = MoveFileReplacing(path, aside); !moved) {
    LogWarning("The damaged chat index could not be set aside: " + moved.error());
  } else {
    LogWarning("The chat index was damaged; it was set aside as " + aside);
  }
  return Json::MakeObject();
}

Status SaveIndex(const std::string& folder, const Json& index) {
  return WriteFileAtomic(IndexPath(folder), index.Dump(2));
}

Json& EntryOf(Json& index, const std::string& id) {
  // The non-const operator[] adds the key when it is missing, and any non-object value is
  // replaced, so callers can always set keys on the result.
  Json& entry = index[id];
  if (!entry.IsObject()) entry = Json::MakeObject();
  return entry;
}

// The chat's messages; null when the file cannot be read or is no array.
Json ReadChatMessages(const std::string& path) {
  // A file over kMaxChatBytes gives null here, so it gets no title and never matches a search.
  auto text = ReadFileBytes(path, kMaxChatBytes);
  if (!text.ok()) return Json();
  auto parsed = Json::Parse(*text);
  if (!parsed.ok() || !parsed->IsArray()) return Json();
  return std::move(*parsed);
}

// The text of a message's content: a string, or the text parts of a list.
std::string ContentText(const Json& content) {
  // Unlike the import's version, parts that are not objects are skipped, and each text part ends
  // with a newline; parts "a" and "b" give "a\nb\n".
  if (content.IsString()) return content.StringRef();
  std::string text;
  if (!content.IsArray()) return text;
  for (const Json& part : content.GetItems()) {
    if (part["text"].IsString()) text += part["text"].StringRef() + "\n";
  }
  return text;
}

bool MessagesContain(const Json& messages, const std::string& lowerQuery) {
  for (const Json& message : messages.GetItems()) {
    // Debug messages are never searched.
    if (message["role"].AsString() == "debug") continue;
    if (AsciiLower(ContentText(message["content"])).find(lowerQuery) != std::string::npos) return true;
  }
  return false;
}

// Days since 1970-01-01 of a civil date (the inverse of UtcCivilTime's date part).
int64_t DayNumber(const CivilTime& t) {
  // The year is counted from March, so the leap day falls last. For 1970-01-01: year 1969, era 4,
  // yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 + 135080 - 719468 = 0.
  const int64_t year = t.year - (t.month <= 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The tuple compares year first, then month, down to the second.
auto SortKey(const CivilTime& t) { return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); }

// Characters a Windows file name cannot hold become "-".
std::string SafeFileName(const std::string& title) {
  std::string name;
  for (const char c : title) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    // For example, "a/b: c?" becomes "a-b- c-".
    name.push_back(control || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos ? '-' : c);
  }
  name = Trim(name);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name;
}

}  // namespace

bool IsChatId(const std::string& id) {
  // Only ASCII letters, digits, '-' and '_' are allowed: no separator or dot, so ChatPath stays
  // inside the folder.
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string ChatPath(const std::string& folder, const std::string& id) { return JoinPath(folder, id + ".json"); }

std::string NewChatId(const std::string& folder, const std::function<CivilTime()>& now) {
  std::string id = FileNameTimeStamp(now());
  // A taken name gets "-2", then "-3" and so on, each time on a fresh stamp from now().
  for (int attempt = 2; FileExists(ChatPath(folder, id)); ++attempt) {
    id = FileNameTimeStamp(now()) + "-" + std::to_string(attempt);
  }
  return id;
}

std::string AutoChatTitle(const Json& messages) {
  if (!messages.IsArray()) return {};
  for (const Json& message : messages.GetItems()) {
    if (message["role"].AsString() != "user") continue;
    std::string text = ContentText(message["content"]);
    // Drops a leading "[...] " stamp that closes within the first 20 bytes; "[12:00] hi" closes at
    // 5 and becomes "hi".
    if (!text.empty() && text[0] == '[') {
      const size_t close = text.find("] ");
      if (close != std::string::npos && close < 20) text.erase(0, close + 2);
    }
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = Trim(text);
    // Utf8Prefix keeps at most 120 bytes, and the three-byte ellipsis makes the title at most 123
    // bytes.
    if (text.size() > kTitleBytes) text = Utf8Prefix(text, kTitleBytes) + "…";
    // The first user message decides, even when its text is empty.
    return text;
  }
  return {};
}

std::string ChatTimeLabel(const CivilTime& t, const CivilTime& now) {
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.hour, t.minute);
  // Counts calendar days, not spans of 24 hours: 23:59 on the day before gives 1, so "Yesterday
  // 23:59". A later time gives a negative count and falls to the day-and-month label.
  const int64_t days = DayNumber(now) - DayNumber(t);
  if (days == 0) return clock;
  if (days == 1) return std::string("Yesterday ") + clock;
  // The clamp keeps a month outside 1..12 inside the table.
  const std::string dayMonth = std::to_string(t.day) + " " + kMonths[std::clamp(t.month, 1, 12) - 1];
  if (t.year == now.year) return dayMonth + " " + clock;
  return dayMonth + " " + std::to_string(t.year);
}

Json ListChats(const std::string& folder, const std::string& filter, int limit, const CivilTime& now) {
  Json index = LoadIndex(folder);
  // An empty query filters nothing.
  const std::string query = AsciiLower(Trim(filter));
  bool changed = false;
  std::vector<TChatRow> rows;
  auto entries = ListFolder(folder);
  if (!entries.ok()) LogWarning("The chat folder could not be listed: " + entries.error());
  for (const FolderEntry& file : entries.ok() ? *entries : std::vector<FolderEntry>{}) {
    // Only "<id>.json" files with a non-empty stem count; the index file fails the extension test.
    if (file.is_folder || file.name.size() <= 5 || !file.name.ends_with(".json")) continue;
    TChatRow row;
    row.id = file.name.substr(0, file.name.size() - 5);
    if (!IsChatId(row.id)) continue;
    const std::string path = ChatPath(folder, row.id);
    row.time = FileLocalModifiedTime(path).value_or(CivilTime{});
    Json& entry = EntryOf(index, row.id);
    // EntryOf has already added an entry for each listed chat, but the index is saved only when a
    // title was cached.
    const Json& stored = entry;  // reads must not add keys
    row.pinned = stored["pin"].AsBool(false);
    std::string title = stored["auto"].AsString();
    Json messages;  // read once, for the title or the search
    // A found title is cached under "auto", so later listings skip the file. An empty title is not
    // cached and is sought again each time.
    if (title.empty()) {
      messages = ReadChatMessages(path);
      title = AutoChatTitle(messages);
      if (!title.empty()) {
        entry["auto"] = title;
        changed = true;
      }
    }
    row.name = stored["name"].AsString();
    // The user's name wins over the automatic title.
    if (row.name.empty()) row.name = title.empty() ? kNoMessageTitle : title;
    // A name match keeps the row without reading the file. Otherwise the messages are read at most
    // once per chat.
    if (!query.empty() && AsciiLower(row.name).find(query) == std::string::npos) {
      if (messages.IsNull()) messages = ReadChatMessages(path);
      if (!messages.IsArray() || !MessagesContain(messages, query)) continue;
    }
    rows.push_back(std::move(row));
  }
  if (changed) {
    if (Status saved = SaveIndex(folder, index); !saved) LogWarning("The chat index was not saved: " + saved.error());
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TChatRow& a, const TChatRow& b) {
    // Pinned chats first, then the newer time, then the larger id.
    if (a.pinned != b.pinned) return a.pinned;
    if (SortKey(a.time) != SortKey(b.time)) return SortKey(a.time) > SortKey(b.time);
    // Saved within the same second: the ids are creation stamps, the later one first.
    return a.id > b.id;
  });
  Json items = Json::MakeArray();
  // A negative limit shows nothing. With 30 rows and a limit of 20, 20 items are returned and
  // "more" is true.
  const size_t shown = std::min(rows.size(), static_cast<size_t>(std::max(limit, 0)));
  for (size_t i = 0; i < shown; ++i) {
    Json item = Json::MakeObject();
    item["id"] = rows[i].id;
    item["name"] = rows[i].name;
    item["time"] = ChatTimeLabel(rows[i].time, now);
    item["pin"] = rows[i].pinned;
    items.Push(std::move(item));
  }
  Json result = Json::MakeObject();
  result["items"] = std::move(items);
  result["more"] = rows.size() > shown;
  return result;
}

std::string ChatTitle(const std::string& folder, const std::string& id) {
  // A const index: the reads here add no keys, and nothing is saved.
  const Json index = LoadIndex(folder);
  const Json& entry = index[id];
  std::string title = entry["name"].AsString();
  if (title.empty()) title = entry["auto"].AsString();
  if (title.empty()) title = AutoChatTitle(ReadChatMessages(ChatPath(folder, id)));
  return title;
}

Status RenameChat(const std::string& folder, const std::string& id, const std::string& title) {
  Json index = LoadIndex(folder);
  Json& entry = EntryOf(index, id);
  // A blank title removes the name, so the list falls back to the automatic title.
  const std::string name = Trim(title);
  if (name.empty()) {
    entry.Erase("name");
  } else {
    entry["name"] = name;
  }
  return SaveIndex(folder, index);
}

Status TogglePin(const std::string& folder, const std::string& id) {
  Json index = LoadIndex(folder);
  Json& entry = EntryOf(index, id);
  // A missing "pin" reads as false, so the first toggle pins.
  const bool pinned = std::as_const(entry)["pin"].AsBool(false);
  entry["pin"] = !pinned;
  return SaveIndex(folder, index);
}

Status DeleteChat(const std::string& folder, const std::string& id, bool permanently) {
  const std::string path = ChatPath(folder, id);
  // The index entry is removed only once the file is gone, so a failed delete keeps the chat's
  // name and pin.
  if (!FileExists(path)) return MakeError("There is no chat file " + path);
  const Status deleted = permanently ? RemoveFile(path) : MoveToRecycleBin(path);
  if (!deleted) return deleted;
  Json index = LoadIndex(folder);
  // Saves only when the id had an entry.
  if (index.Erase(id)) return SaveIndex(folder, index);
  return {};
}

std::string ChatExportName(const std::string& folder, const std::string& id) {
  const std::string name = SafeFileName(ChatTitle(folder, id));
  // A title that is empty once made file-safe falls back to "Chat " plus the id.
  return name.empty() ? "Chat " + id : name;
}

#include "knowledge/text_map.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"

namespace {

constexpr const char* kCrLf = "\r\n";

bool IsTrimChar(char c, bool control_too) {
  return c == ' ' || c == '\r' || c == '\n' || (control_too && static_cast<unsigned char>(c) < 32);
}

// Trims spaces, CR and LF (and other control characters when asked).
std::string TrimBy(std::string_view s, bool control_too) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimChar(s[b], control_too)) ++b;
  while (e > b && IsTrimChar(s[e - 1], control_too)) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimBlock(std::string_view s) { return TrimBy(s, false); }
std::string TrimLine(std::string_view s) { return TrimBy(s, true); }

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(0, e));
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::vector<std::string> SplitAt(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string StripBom(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(text);
}


}  // namespace

std::string ReplacePlaceholders(std::string text, const TStringArray& names, const TStringArray& values) {
  // One pass over the text: a value is never searched again, so a window title
  // that holds "%Width%" reaches the brain as the user wrote it.
  const size_t count = std::min(names.size(), values.size());
  // Whether "%" + names[i] + "%" (any case) starts at `mark`. Compared in
  // place: g++ 12 at -O3 warns falsely (-Wrestrict) on built "%name%" tokens.
  const auto placeholderAt = [&](size_t mark, size_t i) {
    const std::string& name = names[i];
    const size_t close = mark + 1 + name.size();
    return !name.empty() && close < text.size() && text[close] == '%' &&
           EqualsIgnoreCase(std::string_view(text).substr(mark + 1, name.size()), name);
  };
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t mark = text.find('%', at);
    if (mark == std::string::npos) break;
    out.append(text, at, mark - at);
    size_t matched = count;
    for (size_t i = 0; i < count && matched == count; ++i) {
      if (placeholderAt(mark, i)) matched = i;
    }
    if (matched == count) {
      out += '%';
      at = mark + 1;
    } else {
      out += values[matched];
      at = mark + names[matched].size() + 2;
    }
  }
  out.append(text, std::min(at, text.size()), std::string::npos);
  return out;
}

std::string TTextMap::SubjectKey(const std::string& app, const std::string& subject) {
  return subject == app ? std::string() : subject;
}

void TTextMap::LoadFromText(std::string_view raw, const TStringArray& names, const TStringArray& values) {
  std::string text = StripBom(raw);
  if (!names.empty()) text = ReplacePlaceholders(std::move(text), names, values);

  std::string app = kGeneralSpace;
  std::string subject;
  std::string section;
  const auto flush = [&] {
    if (TrimBlock(section).empty()) return;
    for (const std::string& name : SplitAt(app, '|')) {
      const std::string key = SubjectKey(name, subject);
      if (HasSubject(name, key)) {
        apps_[name][key] = Get(name, key) + kCrLf + kCrLf + section;
      } else {
        apps_[name][key] = section;
      }
    }
    section.clear();
  };

  for (std::string_view line : SplitLineViews(text)) {
    const std::string t = TrimLine(line);
    if (StartsWith(t, "//") || StartsWith(t, "#")) continue;
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
      flush();
      const size_t b = t.find_first_not_of('<');
      const size_t e = t.find_last_not_of('>');
      app = (b == std::string::npos || e == std::string::npos || e < b) ? std::string() : t.substr(b, e - b + 1);
      subject.clear();
      if (app != kGeneralSpace) CopyGeneralSpace(app);
      continue;
    }
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      flush();
      const size_t b = t.find_first_not_of('[');
      const size_t e = t.find_last_not_of(']');
      subject = (b == std::string::npos || e == std::string::npos || e < b) ? std::string() : t.substr(b, e - b + 1);
      continue;
    }
    std::string content(line);
    const size_t comment = content.find("//");
    if (comment != std::string::npos) content.resize(comment);
    content = TrimRight(content);
    if (!section.empty()) section += kCrLf;
    section += content;
  }
  flush();
  apps_.erase(kGeneralSpace);
}

void TTextMap::CopyGeneralSpace(const std::string& heading) {
  const auto general = apps_.find(kGeneralSpace);
  if (general == apps_.end()) return;
  const Subjects copy = general->second;  // the heading may add to the map
  for (const std::string& name : SplitAt(heading, '|')) {
    for (const auto& [subject, text] : copy) {
      const std::string key = SubjectKey(name, subject);
      auto& subjects = apps_[name];
      const auto it = subjects.find(key);
      if (it != subjects.end()) {
        it->second += std::string(kCrLf) + kCrLf + text;
      } else {
        subjects[key] = text;
      }
    }
  }
}

Status TTextMap::LoadFromFile(const std::string& path, const TStringArray& names, const TStringArray& values) {
  auto text = ReadFileBytes(path);
  if (!text) return Error{text.error()};
  LoadFromText(*text, names, values);
  return {};
}

Status TTextMap::LoadFromMD(const std::string& path) {
  auto text = ReadFileBytes(path);
  if (!text) return Error{text.error()};
  LoadFromMDText(*text, path);
  return {};
}

namespace {

// The skill's name from its file: the name without its last extension; for
// "SKILL.md" the name of the folder that holds it; else "Imported".
std::string SkillNameFromPath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  if (EqualsIgnoreCase(name, "SKILL")) {
    name.clear();
    if (slash != std::string::npos) {
      const std::string folder = path.substr(0, slash);
      const size_t up = folder.find_last_of("\\/");
      name = up == std::string::npos ? folder : folder.substr(up + 1);
    }
  }
  return name.empty() ? "Imported" : name;
}

std::string TrimQuotes(std::string_view s) {
  size_t b = 0, e = s.size();
  const auto junk = [](char c) { return c == ' ' || c == '"' || c == '\'' || c == '\t'; };
  while (b < e && junk(s[b])) ++b;
  while (e > b && junk(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// "1. text" or "12) text": the text after the marker, or nothing.
bool NumberedItem(const std::string& t, std::string& rest) {
  size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == 0 || i + 1 >= t.size() || (t[i] != '.' && t[i] != ')') || t[i + 1] != ' ') {
    return false;
  }
  rest = t.substr(i + 2);
  return true;
}

}  // namespace

void TTextMap::LoadFromMDText(std::string_view raw, const std::string& path) {
  const std::string text = StripBom(raw);
  const std::vector<std::string_view> lines = SplitLineViews(text);

  std::string app;
  std::string subject;
  std::string paragraph;
  std::string code;
  bool in_code = false;

  const auto add_bullet = [&](std::string bullet) {
    bullet = TrimBlock(bullet);
    if (bullet.empty()) return;
    if (!StartsWith(bullet, "- ")) bullet = "- " + bullet;
    auto& block = apps_[app][SubjectKey(app, subject)];
    if (!block.empty()) block += kCrLf;
    block += bullet;
  };
  const auto flush_paragraph = [&] {
    std::string rest = Trim(paragraph);
    paragraph.clear();
    while (rest.size() > 600) {
      size_t cut = std::string::npos;
      for (size_t i = 0; i + 1 < 600 && i + 1 < rest.size(); ++i) {
        if ((rest[i] == '.' || rest[i] == '!' || rest[i] == '?') && rest[i + 1] == ' ') cut = i;
      }
      if (cut == std::string::npos) break;
      add_bullet(rest.substr(0, cut + 1));
      rest = Trim(rest.substr(cut + 1));
    }
    add_bullet(rest);
  };

  size_t first_body = 0;
  std::string name;
  if (!lines.empty() && Trim(lines[0]) == "---") {
    std::string description;
    size_t i = 1;
    for (; i < lines.size(); ++i) {
      if (Trim(lines[i]) == "---") break;
      const std::string line(lines[i]);
      // An indented line is a nested key ("metadata:" / "  author:" / "    name: Jane"):
      // only the top-level name and description describe the skill.
      if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) continue;
      const size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      const std::string key = Trim(line.substr(0, colon));
      if (EqualsIgnoreCase(key, "name")) name = TrimQuotes(line.substr(colon + 1));
      if (EqualsIgnoreCase(key, "description")) description = TrimQuotes(line.substr(colon + 1));
    }
    if (i >= lines.size()) return;  // the front matter never closed: nothing is added
    app = name.empty() ? SkillNameFromPath(path) : name;
    if (!description.empty()) SetText(app, "", description);
    first_body = i + 1;
  } else {
    app = SkillNameFromPath(path);
  }

  for (size_t i = first_body; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string t = Trim(line);
    if (StartsWith(t, "```")) {
      if (!in_code) {
        flush_paragraph();
        in_code = true;
        code.clear();
      } else {
        in_code = false;
        add_bullet(code);
      }
      continue;
    }
    if (in_code) {
      if (!code.empty()) code += kCrLf;
      code += "  " + TrimRight(line);
      continue;
    }
    std::string rest;
    if (StartsWith(t, "# ") || StartsWith(t, "## ")) {
      flush_paragraph();
      const size_t b = t.find_first_not_of("# ");
      subject = b == std::string::npos ? std::string() : Trim(t.substr(b));
    } else if (StartsWith(t, "- ") || StartsWith(t, "* ") || StartsWith(t, "+ ")) {
      flush_paragraph();
      add_bullet(t.substr(2));
    } else if (NumberedItem(t, rest)) {
      flush_paragraph();
      add_bullet(rest);
    } else if (t.empty()) {
      flush_paragraph();
    } else {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += t;
    }
  }
  if (in_code) add_bullet(code);
  flush_paragraph();
}

std::string TTextMap::SaveToText(const std::string& header) const {
  std::string out;
  if (!Trim(header).empty()) {
    std::string h = header;
    for (size_t at = h.find('\r'); at != std::string::npos; at = h.find('\r', at + 4)) h.replace(at, 1, "\r// ");
    out += "// " + h + kCrLf + kCrLf;
  }
  for (const auto& [app, subjects] : apps_) {
    out += "<" + app + ">" + kCrLf;
    for (const auto& [subject, text] : subjects) {
      if (!subject.empty() && subject != app) out += "[" + subject + "]" + kCrLf;
      if (!TrimBlock(text).empty()) out += text + kCrLf + kCrLf;
    }
  }
  return out;
}

Status TTextMap::SaveToFile(const std::string& path, const std::string& header) const {
  return WriteFileAtomic(path, SaveToText(header));
}

std::string TTextMap::Get(const std::string& app, const std::string& subject) const {
  const auto a = apps_.find(app);
  if (a == apps_.end()) return {};
  const auto s = a->second.find(SubjectKey(app, subject));
  return s == a->second.end() ? std::string() : TrimBlock(s->second);
}

std::string TTextMap::GetText(const std::string& app, const std::string& subject, const TStringArray& names,
                              const TStringArray& values) const {
  std::string text = Get(app, subject);
  if (text.empty()) return text;
  if (!names.empty()) text = ReplacePlaceholders(std::move(text), names, values);
  text = TrimBlock(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

void TTextMap::SetText(const std::string& app, const std::string& subject, const std::string& text) {
  apps_[app][SubjectKey(app, subject)] = text;
}

void TTextMap::AppendText(const std::string& app, const std::string& subject, const std::string& text) {
  auto& block = apps_[app][SubjectKey(app, subject)];
  block = block.empty() ? text : block + kCrLf + text;
}

bool TTextMap::HasSubject(const std::string& app, const std::string& subject) const {
  const auto a = apps_.find(app);
  return a != apps_.end() && a->second.count(SubjectKey(app, subject)) != 0;
}

int TTextMap::AddApp(const std::string& app) {
  apps_[app];
  return static_cast<int>(std::distance(apps_.begin(), apps_.find(app)));
}

void TTextMap::RemoveSubject(const std::string& app, const std::string& subject) {
  const auto a = apps_.find(app);
  if (a != apps_.end()) a->second.erase(SubjectKey(app, subject));
}

std::string TTextMap::AppName(int index) const {
  if (index < 0 || index >= AppCount()) return {};
  return std::next(apps_.begin(), index)->first;
}

int TTextMap::SubjectCount(const std::string& app) const {
  const auto a = apps_.find(app);
  return a == apps_.end() ? 0 : static_cast<int>(a->second.size());
}

std::string TTextMap::SubjectName(const std::string& app, int index) const {
  const TStringArray names = SubjectNames(app);
  return index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
}

TStringArray TTextMap::SubjectNames(const std::string& app) const {
  TStringArray names;
  const auto a = apps_.find(app);
  if (a == apps_.end()) return names;
  for (const auto& [subject, text] : a->second) names.push_back(subject.empty() ? app : subject);
  return names;
}

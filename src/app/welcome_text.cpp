/*
 * Builds the plain welcome text. LoadWelcomeText reads the agent folder's welcome.json with a
 * kMaxWelcomeBytes limit and passes the bytes to WelcomeTextFromJson. That function joins the
 * title, the bulleted lines and the footer with CRLF breaks, giving "" for any read or parse
 * problem.
 */
#include "app/welcome_text.h"

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"

namespace {

// A welcome file is a few hundred bytes.
constexpr uint64_t kMaxWelcomeBytes = 1 << 20;

}  // namespace

std::string WelcomeTextFromJson(std::string_view json) {
  // The UTF-8 byte-order mark is stripped so the parser sees the JSON itself.
  if (json.substr(0, 3) == "\xEF\xBB\xBF") json.remove_prefix(3);
  Result<Json> parsed = Json::Parse(json);
  if (!parsed.ok() || !parsed->IsObject()) return {};
  const Json& welcome = *parsed;
  std::string text = welcome["title"].AsString();
  if (!text.empty()) text += "\r\n\r\n";
  for (const Json& line : welcome["lines"].GetItems()) {
    if (!line.IsString() || Trim(line.StringRef()).empty()) continue;
    text += "- " + line.StringRef() + "\r\n";
  }
  const std::string footer = welcome["footer"].AsString();
  if (!footer.empty()) text += "\r\n" + footer;
  // Only whitespace counts as nothing: a title of "  " alone yields "  \r\n\r\n", which trims to
  // "" and so returns "".
  return Trim(text).empty() ? std::string() : text;
}

std::string LoadWelcomeText(const std::string& agentFolder) {
  Result<std::string> bytes = ReadFileBytes(JoinPath(agentFolder, "welcome.json"), kMaxWelcomeBytes);
  return bytes.ok() ? WelcomeTextFromJson(*bytes) : std::string();
}

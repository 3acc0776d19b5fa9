/*
 * Decides whether installed voices can read a text aloud. VoicePrimaryLanguages turns each voice's
 * semicolon-separated hexadecimal language list into a set of primary identifiers.
 * MissingVoiceLanguage names the language of the text's script and requires that language's
 * identifier in the set only when the language appears in kChecked. The remaining functions build
 * the dialog wording.
 */
#include "app/voice_check.h"

#include <cstdlib>

#include "agent/language.h"
#include "base/text.h"

namespace {

struct ScriptLanguage {
  const char* name;
  int primary;  // the primary language identifier (low 10 bits of a LANGID)
};

constexpr ScriptLanguage kChecked[] = {
    {"Persian", 0x29}, {"Urdu", 0x20},     {"Arabic", 0x01},  {"Hebrew", 0x0D},   {"Greek", 0x08},
    {"Hindi", 0x39},   {"Thai", 0x1E},     {"Japanese", 0x11}, {"Korean", 0x12},  {"Chinese", 0x04},
    {"Armenian", 0x2B}, {"Georgian", 0x37},
};

}  // namespace

std::set<int> VoicePrimaryLanguages(const std::vector<std::string>& languageAttributes) {
  std::set<int> primaries;
  for (const std::string& attribute : languageAttributes) {
    size_t at = 0;
    // The <= also parses the piece after the last ';', so "409;" yields "409" plus an empty piece
    // that is skipped.
    while (at <= attribute.size()) {
      size_t end = attribute.find(';', at);
      if (end == std::string::npos) end = attribute.size();
      const std::string hex = Trim(std::string_view(attribute).substr(at, end - at));
      char* stop = nullptr;
      const long id = hex.empty() ? -1 : std::strtol(hex.c_str(), &stop, 16);
      // Pieces with trailing non-hex text ("not hex") or a negative value are dropped; the mask
      // keeps the primary part, so 0x411 becomes 0x11.
      if (id >= 0 && stop && *stop == '\0') primaries.insert(static_cast<int>(id & 0x3FF));
      at = end + 1;
    }
  }
  return primaries;
}

std::string MissingVoiceLanguage(std::string_view text, const std::set<int>& installed) {
  const std::string language = LanguageOfScript(text);
  if (language.empty()) return "";
  for (const ScriptLanguage& checked : kChecked) {
    if (EqualsIgnoreCase(language, checked.name)) return installed.count(checked.primary) ? "" : language;
  }
  // A language outside the table counts as readable by any voice.
  return "";
}

std::string MissingVoiceTitle(const std::string& language) { return "No " + language + " voice installed"; }

std::string MissingVoiceText(const std::string& language) {
  return "Reading aloud uses the voices Windows has, and there is none for " + language +
         ", so this text is not read -- with another voice it comes out as noise.\r\n\r\n"
         "Windows offers voices for many languages, though not for every one. To look: Settings -> Time & "
         "language -> Speech -> Manage voices -> Add voices.";
}

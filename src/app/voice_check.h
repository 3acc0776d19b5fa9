// Whether an installed voice can read a text: a text in a writing system that
// other voices turn into noise (Persian, Arabic, Japanese, ...) needs a voice
// of its language; any other text is read by whatever voice there is. Pure;
// the main thread uses it before reading aloud.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// The primary language identifiers of the installed voices, from their
// "Language" attributes (";"-separated hexadecimal identifiers).
std::set<int> VoicePrimaryLanguages(const std::vector<std::string>& languageAttributes);

// The language the text needs a voice for and that no installed voice has;
// "" when the text can be read.
std::string MissingVoiceLanguage(std::string_view text, const std::set<int>& installed);

// The dialog offering the speech settings for `language`.
std::string MissingVoiceTitle(const std::string& language);
std::string MissingVoiceText(const std::string& language);

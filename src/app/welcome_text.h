// The welcome text the page shows in an empty chat, made from welcome.json of
// the agent folder: {"title": ..., "lines": [...], "footer": ...}. Any thread.
#pragma once

#include <string>
#include <string_view>

// The title (followed by a blank line), "- " + line for each line that is not
// blank, then a blank line and the footer. "" when the text is not a JSON
// object or holds nothing to show.
std::string WelcomeTextFromJson(std::string_view json);
// From the agent folder's welcome.json; "" when it is missing or unusable.
std::string LoadWelcomeText(const std::string& agentFolder);

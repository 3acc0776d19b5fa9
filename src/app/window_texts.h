// Fixed texts of the main window. Portable; any thread.
#pragma once

#include <string>

// The caption: the application title, " v" and the version, and the maker.
std::string MainWindowCaption();

// Shown in the window when the page cannot be shown inside it.
inline constexpr char kPageInBrowserLine[] =
    "The page viewer (WebView2) is not installed; the chat opens in your browser instead.";

inline constexpr char kSkillsReloadedNote[] = "Skills reloaded - a skill file changed on disk.";
inline constexpr char kSkillsReloadFailedNote[] = "could not reload the changed skill file: ";

// The settings window when it could not be made; the skill editor, still to come.
inline constexpr char kSettingsUnavailableNote[] =
    "The settings window could not be opened. Settings are kept in agent\\config.json.";
inline constexpr char kSkillEditorNotYetNote[] =
    "The skill editor is not available in this version yet. Skills are files in the agent\\skill folder.";

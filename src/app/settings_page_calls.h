// The texts of the calls the native side runs in the settings page, and the
// page's fixed contents that come from the program (the About page's texts
// and the credits). Every value goes in as JSON, so no text of the program or
// of the settings can end a string early; the page inserts each as text.
// A stored API key is never part of a call: the page is told only whether
// one is set. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "app/settings_form.h"

// The maker's pages the window links to.
inline constexpr std::string_view kMakerWebSite = "https://quavel.ai";
inline constexpr std::string_view kSetupGuidePage = "https://quavel.ai/setup";
inline constexpr std::string_view kMakerContactPage = "https://quavel.ai/contact";
inline constexpr std::string_view kMakerCopyright = "© 2026 Quavel. All rights reserved.";

// settingsFill(state): every control's value and list, what is visible and
// enabled, the page to show, the About page and the credits.
// `showing`: the window is being shown (not a reaction to a control), so the
// page clears what was typed into the key field before.
std::string SettingsFillCall(const TSettingsControls& controls, int page, const TProviderLook& look,
                             bool showing = false);
// settingsConsoles([brain, grounder, embedder]): which console pages show.
std::string SettingsConsolesCall(const bool visible[3]);
// settingsLog("brain", text): output appended to a console page.
std::string SettingsLogCall(std::string_view role, std::string_view text);
std::string SettingsLogClearCall();
// settingsAsk(id, text): a Yes/No question; the page answers {"type":"answer","id":id,"value":"yes"|"no"}.
std::string SettingsAskCall(std::string_view id, std::string_view text);
// settingsTell(text): an information message with an OK button.
std::string SettingsTellCall(std::string_view text);
// settingsBusy(id, on): a button disabled while its work runs.
std::string SettingsBusyCall(std::string_view id, bool busy);
std::string SettingsFocusKeyCall();
// The window was closed: the page says so (a browser tab cannot close itself).
std::string SettingsClosedCall();

// The full project address of credits row `row`; "" out of range.
std::string CreditAddress(int row);

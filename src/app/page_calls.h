// The texts of the calls the native side runs in the chat page: the argument
// forms (page strings, kinds, booleans, JSON values inserted as they are) and
// one builder per page function, so that every call text is made here.
// Pure functions; any thread (the calls themselves run on the main thread).
//
// Separators: arguments are joined with "," except in the forms the page
// contract writes with ", " (setSendBusy with its four flags, showChats).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

// A text as a double-quoted script string: the one quoting of every text a
// call carries. Each CR LF pair, lone CR, U+2028 and U+2029 becomes a line
// break first; the JSON string encoder then escapes backslash, double quote and
// every control character, and replaces bytes that are not UTF-8.
std::string PageString(std::string_view text);
std::string BoolArg(bool value);

// --- Progress and chat lines ---
// The phase text followed by "..." (an empty phase therefore arrives as "...").
std::string SetPhaseCall(std::string_view phase);
// addMessage("kind",s) or, with a non-empty untranslated text, addMessage("kind",s,u).
std::string AddMessageCall(std::string_view kind, std::string_view shown, std::string_view untranslated = {});
// A program note: addMessage("message",s).
std::string NoteCall(std::string_view text);
// A generated picture or video; "\" in the path becomes "/".
std::string MediaCall(std::string_view path);

// --- The send button and the input box ---
std::string SendRefusedCall();                               // setSendBusy(false);
// A task runs on (the page loaded again under it): setSendBusy(true, paused);
std::string TaskRunningCall(bool paused);
std::string TaskEndedCall(bool canSave, bool failed, bool continues, bool open);
std::string AgreementNeededCall();
std::string FocusInputCall();                                // textInput.focus();
std::string AgreedCall();                                    // window.__agreed=true;

// --- Reasoning and thinking ---
// The selector after a load: the value trimmed, lower-cased, "off" when empty.
std::string ReasonSelectAfterLoadCall(std::string_view reasoning);
// The selector when the settings are applied: V("reasonSelect").value = "r";
std::string ReasonSelectValueCall(std::string_view value);
std::string ThinkVisibleCall(bool visible);

// --- Files and chats ---
std::string AddFileCall(std::string_view path);
std::string LoadChatCall(const Json& messages);  // loadChat(j);
std::string LoadEmptyChatCall();                 // loadChat("");
std::string ShowChatsCall(const Json& rows, std::string_view currentChat);
std::string ShowStatsCall(const Json& view);  // showStats(j); the user's own statistics
std::string SetWelcomeCall(std::string_view text);

// --- Models, downloads and the machine ---
std::string ShowModelLoadingCall(bool on, std::string_view label = {});
std::string ShowModelResumeCall(bool on, std::string_view reason = {});
std::string SetModelListCall(std::string_view tableJson, int64_t count);
std::string ShowMachineReportCall(const Json& first, const Json& second);

// --- Voice ---
std::string ShowMicCall(bool on);
std::string SetBarReadyCall();  // setBarReady(true);
std::string MicLevelCall(int level);
std::string MicDoneCall(std::string_view transcript);
std::string SpeakDoneCall();    // reading aloud cannot start
std::string SpeechEndedCall();  // reading aloud finished

// --- Questions, recipes, closing, updates ---
std::string ShowAskCall(std::string_view title, std::string_view message, std::string_view yes,
                        std::string_view no, std::string_view all);
std::string HideAskCall();
std::string RecipeSavedCall();
std::string ShowCloseDialogCall(bool downloadRunning);
std::string ShowUpdateCall(std::string_view version, std::string_view notes, std::string_view address);

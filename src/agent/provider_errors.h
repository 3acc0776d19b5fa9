// The words shown to the user when a chat call failed at an online provider
// (or never reached it), or the local model server could not be reached. Used
// by the task loop on the task thread.
#pragma once

#include <string>
#include <string_view>

class TTextMap;

// `lastHttpError` is the last call's "http <status>" text; empty means the
// provider could not be reached. The "[[settings]]" markers become links on the page.
std::string ProviderErrorText(std::string_view lastHttpError);

// The same failure in the user's language from the shipped texts (the agent
// folder's "Errors" file: the language is the heading, the failure the
// subject, "%Error%" the "http <status>" text); "" when no text is shipped for
// that language. Asking the model that just failed to translate would wait out
// its time-outs before the user learns anything, so these come from a file.
// `localServer`: the local server could not be reached (`lastHttpError` is empty).
std::string ShippedFailureText(const TTextMap& texts, const std::string& language, const std::string& lastHttpError,
                               bool localServer);

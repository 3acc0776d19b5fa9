// The check made when settings are applied: does the model a role names exist
// on its local provider, and can it see pictures? Replaces a missing model
// with the best one the provider has, for this run only. Blocks on the
// provider for at most a few seconds; any thread (the settings are applied on
// the main thread).
#pragma once

#include <string>
#include <string_view>

#include "models/providers.h"

struct TModelCheck {
  std::string message;  // for the chat; empty when there is nothing to say
  std::string model;    // the model to use: the configured one or its replacement
};

// Nothing is checked (no message, the model kept) for a provider that does
// not count as local or an empty model name. LM Studio's own listing tells
// which models are loaded and which see pictures; any other provider's model
// list only tells which exist.
TModelCheck CheckProviderModel(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                               std::string_view model, const TModelListSources& sources = {});

// The check of an online role's model made while the settings are applied
// (TApplyHooks::checkOnlineModel): the provider's own name for the role's
// provider kind, and the model check with it. Main thread; waits for the
// provider at most a few seconds.
#pragma once

#include <string>
#include <string_view>

#include "agent/llm_config.h"

// The provider table's name of a kind ("Custom" for any other server).
std::string_view ProviderTableName(TProviderKind kind);

// Checks config.model with its provider; may replace the model for this run
// and returns the note for the chat ("" for none).
std::string CheckOnlineModel(TLLMConfig& config);

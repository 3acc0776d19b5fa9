/*
 * Names a provider kind from the table, using the first row for out-of-range kinds, and runs the
 * model check, adopting whichever model it returns.
 */
#include "app/online_model_check.h"

#include "models/provider_check.h"

std::string_view ProviderTableName(TProviderKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kProviderTable.size() ? kProviderTable[index].name : kProviderTable[0].name;
}

std::string CheckOnlineModel(TLLMConfig& config) {
  TModelCheck check = CheckProviderModel(ProviderTableName(config.provider), config.baseURL, config.apiKey, config.model);
  config.model = std::move(check.model);
  return check.message;
}

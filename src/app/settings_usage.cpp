#include "app/settings_usage.h"

#include "base/sha256.h"
#include "base/text.h"
#include "base/usage_record.h"
#include "models/providers.h"

namespace {

std::string BrainProvider(const Json& document) {
  return ProviderNameForStatistics(Trim(document["brain"]["provider"].AsString()));
}

std::string BrainKeyDigest(const Json& document) {
  const std::string key = document["brain"]["apiKey"].AsString();
  return Trim(key).empty() ? std::string() : Sha256Hex(key);
}

}  // namespace

std::string ProviderNameForStatistics(const std::string& provider) {
  if (provider.empty()) return {};
  for (const TProviderRow& row : kProviderTable) {
    if (EqualsIgnoreCase(row.name, provider)) return std::string(row.name);
  }
  return std::string(kProviderTable[0].name);
}

void TSettingsUsage::Remember(const Json& document) {
  known_ = true;
  provider_ = BrainProvider(document);
  keyDigest_ = BrainKeyDigest(document);
}

void TSettingsUsage::Record(const Json& document) {
  if (!known_) {
    // A document that was never loaded has no earlier choice to compare with.
    Remember(document);
    return;
  }
  const std::string provider = BrainProvider(document);
  if (!provider.empty() && provider != provider_) UsageEvent("provider set: " + provider);
  provider_ = provider;
  const std::string keyDigest = BrainKeyDigest(document);
  if (!keyDigest.empty() && keyDigest != keyDigest_) UsageEvent("key entered");
  keyDigest_ = keyDigest;
}

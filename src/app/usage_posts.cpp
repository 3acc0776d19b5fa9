#include "app/usage_posts.h"

#include "app/agreement.h"
#include "app/analytics.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "base/usage_record.h"

TUsagePosts::TUsagePosts(TSettingsStore& settings, std::string agentFolder, std::string dataFolder)
    : settings_(settings), agentFolder_(std::move(agentFolder)), dataFolder_(std::move(dataFolder)) {}

bool TUsagePosts::StatsAllowed() const {
  if (!settings_.HasDocument()) return false;
  return settings_.Document()["sendStats"].AsBool(true);
}

bool TUsagePosts::AgreementValid() const {
  return settings_.HasDocument() && AgreementValidFor(settings_.Document(), agentFolder_);
}

std::string TUsagePosts::Endpoint() const {
  return AnalyticsEndpointFrom(settings_.HasDocument() ? settings_.Document()["statsURL"].AsString() : "");
}

void TUsagePosts::AtStart(const std::string& programPath) {
  if (dataFolder_.empty()) return;
  RefreshInstallationFile(dataFolder_, programPath);
  if (AgreementValid()) StartOfUse();
}

void TUsagePosts::StartOfUse() {
  if (dataFolder_.empty() || !AgreementValid()) return;
  const bool include = StatsAllowed();
  const std::string extra = UsageSubset({"report"});
  const std::string session = include ? UsagePending() : std::string();
  SendUsage(Endpoint(), dataFolder_, kAgentVersion, session, extra, include);
}

void TUsagePosts::AtExit(int timeoutMs) {
  if (exitDone_ || dataFolder_.empty() || !StatsAllowed() || !AgreementValid()) return;
  exitDone_ = true;
  if (SendSessionAndWait(Endpoint(), dataFolder_, kAgentVersion, UsageText(), timeoutMs)) UsageMarkSent();
}

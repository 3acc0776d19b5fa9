#include "app/agreement.h"

#include <cstdio>

#include "base/files.h"
#include "base/sha256.h"

namespace {

constexpr const char* kPromptFile = "System";
constexpr const char* kPageFile = "agent.htm";

const std::string& StringAt(const Json& settings, std::string_view key) {
  const Json* value = settings.Find(key);
  static const std::string empty;
  return value ? value->StringRef() : empty;
}

}  // namespace

std::string AgreementFileHash(const std::string& path) {
  Result<std::string> hash = Sha256FileHex(path);
  return hash.ok() ? *hash : std::string();
}

bool AgreementValidFor(const Json& settings, const std::string& agentFolder) {
  if (!settings.IsObject()) return false;
  const Json* agreed = settings.Find("agreed");
  const Json* version = settings.Find("agreedVersion");
  if (!agreed || !agreed->IsBool() || !agreed->AsBool()) return false;
  if (!version || !version->IsNumber() || version->AsInt() < kAgreementVersion) return false;
  return StringAt(settings, "agreedSysHash") == AgreementFileHash(JoinPath(agentFolder, kPromptFile)) &&
         StringAt(settings, "agreedUIHash") == AgreementFileHash(JoinPath(agentFolder, kPageFile));
}

void RecordAgreement(Json& settings, const std::string& agentFolder, const CivilTime& now,
                     std::string_view programVersion) {
  settings["agreed"] = true;
  settings["agreedVersion"] = kAgreementVersion;
  settings["agreedAt"] = AgreementTimeText(now);
  settings["agreedApp"] = std::string(programVersion);
  settings["agreedSysHash"] = AgreementFileHash(JoinPath(agentFolder, kPromptFile));
  settings["agreedUIHash"] = AgreementFileHash(JoinPath(agentFolder, kPageFile));
}

std::string AgreementTimeText(const CivilTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

// The first-run agreement: it is valid while the settings record an accepted
// agreement (version 8 or later) made for the prompt file `System` and the
// page `agent.htm` of the agent folder as they are now, so a changed prompt
// file or page asks for it again. Main thread (the settings document).
#pragma once

#include <string>
#include <string_view>

#include "base/civil_time.h"
#include "base/json.h"

inline constexpr int kAgreementVersion = 8;

// SHA-256 of a file as 64 lower-case hexadecimal digits; "" when it cannot be read.
std::string AgreementFileHash(const std::string& path);

bool AgreementValidFor(const Json& settings, const std::string& agentFolder);

// Writes the agreement's keys into the settings document (the caller saves):
// "agreed", "agreedVersion", "agreedAt" ("yyyy-mm-dd hh:nn:ss"), "agreedApp"
// and the hashes of both files as they are now.
void RecordAgreement(Json& settings, const std::string& agentFolder, const CivilTime& now,
                     std::string_view programVersion);

std::string AgreementTimeText(const CivilTime& time);

// When the usage statistics are posted: the start-of-use post (at start when
// the first-run agreement is valid, and when the user agrees) and the exit
// post (once per run, after the record was closed). Nothing is posted before
// the agreement; the setting "sendStats" keeps the record and the machine's
// description at home, leaving the start-of-use post with the program's
// name, version and installation identity only.
//
// Threads: main thread (the settings document).
#pragma once

#include <string>

class TSettingsStore;

class TUsagePosts {
 public:
  // `dataFolder`: the program's per-user folder (the record, the identity).
  TUsagePosts(TSettingsStore& settings, std::string agentFolder, std::string dataFolder);

  // "sendStats": true when absent, false without a settings document.
  bool StatsAllowed() const;
  bool AgreementValid() const;
  std::string Endpoint() const;

  // At start: the identity file, then the start-of-use post when the agreement is valid.
  void AtStart(const std::string& programPath);
  void StartOfUse();
  // The exit post, waited for at most `timeoutMs`; the record is marked sent
  // when it was delivered. Once per run.
  void AtExit(int timeoutMs = 2000);

 private:
  TSettingsStore& settings_;
  const std::string agentFolder_;
  const std::string dataFolder_;
  bool exitDone_ = false;
};

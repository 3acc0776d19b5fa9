// The usage events of the user's model choice: "provider set: " + the brain's
// provider and "key entered", recorded when a changed provider or a new API
// key reaches the settings file. The settings store calls it on every load
// and save, so whichever window or page message writes these settings gets
// the events without doing anything.
//
// Only fixed texts travel: the provider is named by its row in the provider
// table ("Custom" for anything else), and the key is never part of an event;
// what is remembered of it is a digest.
//
// Threads: main thread (with the settings store).
#pragma once

#include <string>

#include "base/json.h"

class TSettingsUsage {
 public:
  // What the document holds now is what the user already chose (a load, a
  // reset to the defaults).
  void Remember(const Json& document);
  // The document was written: an event for a provider other than the one
  // remembered, and for a non-empty key other than the one remembered; both
  // are remembered from now on.
  void Record(const Json& document);

 private:
  bool known_ = false;
  std::string provider_;
  std::string keyDigest_;
};

// The provider table's name for a "provider" setting ("Custom" when the
// value names no row of it), "" for an empty setting.
std::string ProviderNameForStatistics(const std::string& provider);

// The key this run's local model servers demand on every request except their
// health and model list. Other programs and web pages on this computer can
// reach a loopback port; without the key they cannot use the models. Made once
// per run from the system's random source; any thread.
#pragma once

#include <string>

// Hex text; empty only when the random source failed (the servers then run
// without a key, as before).
const std::string& LocalServerKey();

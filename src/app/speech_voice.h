// Reading aloud with the voices Windows has installed (the automation object
// "SAPI.SpVoice"). Main thread: made on the first "speak" and kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TSpeechVoice {
 public:
  virtual ~TSpeechVoice() = default;
  // Speaks asynchronously, purging what was being spoken; "" only purges.
  virtual bool Speak(const std::string& text) = 0;
  // The last text has been spoken to its end.
  virtual bool Done() = 0;
  // The "Language" attribute of every installed voice (";"-separated
  // hexadecimal language identifiers).
  virtual std::vector<std::string> VoiceLanguages() = 0;
};

// The system's voice; null where none can be made (no speech engine, as
// under Wine, or the native build).
std::unique_ptr<TSpeechVoice> MakeSystemSpeechVoice();

#include "app/speech_voice.h"

// The native build has no speech engine.
std::unique_ptr<TSpeechVoice> MakeSystemSpeechVoice() { return nullptr; }

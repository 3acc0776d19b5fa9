#include "models/audio_recorder.h"

namespace {

// The native build has no sound devices of its own: every open fails.
class NoAudioCapture final : public TAudioCapture {
 public:
  bool Open(int, bool) override { return false; }
  void Collect(std::vector<int16_t>&) override {}
  void Close(std::vector<int16_t>&) override {}
};

}  // namespace

std::unique_ptr<TAudioCapture> MakeSystemAudioCapture() { return std::make_unique<NoAudioCapture>(); }

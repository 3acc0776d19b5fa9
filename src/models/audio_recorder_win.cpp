// The Windows capture devices: wave-in for a microphone (four half-second
// buffers queued in turn, no callbacks: the collector polls their done marks)
// and the audio session of the default output in loopback mode for what the
// computer plays.
#include "models/audio_recorder.h"

#include "base/win_include.h"

#include <mmsystem.h>
#include <mmreg.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <array>
#include <cstdio>

#include "base/com_scope_win.h"
#include "base/log.h"
#include "models/wav_format.h"

namespace {

// 8000 16-bit samples, which is half a second at 16 kHz mono.
constexpr DWORD kBufferBytes = 16000;  // half a second
// Requested as the shared-mode buffer length in Initialize.
constexpr REFERENCE_TIME kLoopbackBuffer = 20'000'000;  // 2 s in 100 ns units

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: the extensible format's sub-type for float samples.
const GUID kFloatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Four buffers are queued with no callback. Collect polls their WHDR_DONE flags in queue order and
// queues each taken buffer again.
class MicrophoneCapture {
 public:
  bool Open(int device) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSpeechRate;
    format.nAvgBytesPerSec = kSpeechBytesPerSecond;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    // A negative device selects WAVE_MAPPER, so the system picks the input.
    const UINT id = device < 0 ? WAVE_MAPPER : static_cast<UINT>(device);
    // CALLBACK_NULL means no notification arrives, and Collect has to poll the buffers.
    MMRESULT opened = waveInOpen(&wave_, id, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
      LogWarning("waveInOpen failed with " + std::to_string(opened));
      wave_ = nullptr;
      return false;
    }
    // The queue starts at buffer 0, because the loop below adds the buffers in index order.
    next_ = 0;
    for (size_t i = 0; i < headers_.size(); ++i) {
      headers_[i] = WAVEHDR{};
      headers_[i].lpData = buffers_[i].data();
      headers_[i].dwBufferLength = kBufferBytes;
      waveInPrepareHeader(wave_, &headers_[i], sizeof(WAVEHDR));
      waveInAddBuffer(wave_, &headers_[i], sizeof(WAVEHDR));
    }
    if (waveInStart(wave_) != MMSYSERR_NOERROR) {
      // Release unprepares the headers and closes the handle.
      Release();
      return false;
    }
    running_ = true;
    return true;
  }

  // Buffers fill in the order they were queued: take them in that order from
  // the oldest, so two that filled between collections (a busy machine) keep
  // their order when the queue has wrapped round the array.
  void Collect(std::vector<int16_t>& samples) {
    // Takes at most the four buffers in one pass, and stops at the first that is not done so the
    // order is kept.
    for (size_t taken = 0; taken < headers_.size(); ++taken) {
      WAVEHDR& header = headers_[next_];
      if (!(header.dwFlags & WHDR_DONE)) break;
      const auto* data = reinterpret_cast<const int16_t*>(header.lpData);
      // A buffer cut short by waveInReset gives only the bytes it recorded, half as many samples.
      samples.insert(samples.end(), data, data + header.dwBytesRecorded / 2);
      header.dwBytesRecorded = 0;
      // The done flag is cleared so the next pass does not take this buffer again before it
      // refills.
      header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      // Buffers go back into the queue only while running, so the drain inside Close leaves them
      // out.
      if (running_) waveInAddBuffer(wave_, &header, sizeof(WAVEHDR));
      next_ = (next_ + 1) % headers_.size();
    }
  }

  void Close(std::vector<int16_t>& samples) {
    if (!wave_) return;
    // Cleared before the stop and reset so the Collect below does not queue the buffers again.
    running_ = false;
    waveInStop(wave_);
    waveInReset(wave_);  // marks the queued buffers done with what they hold
    Collect(samples);
    Release();
  }

 private:
  void Release() {
    // All four headers were prepared in Open, so all four are unprepared.
    for (WAVEHDR& header : headers_) waveInUnprepareHeader(wave_, &header, sizeof(WAVEHDR));
    waveInClose(wave_);
    wave_ = nullptr;
    running_ = false;
  }

  HWAVEIN wave_ = nullptr;
  bool running_ = false;
  size_t next_ = 0;  // the oldest buffer still queued
  std::array<WAVEHDR, 4> headers_{};
  std::array<std::array<char, kBufferBytes>, 4> buffers_{};
};

class LoopbackCapture {
 public:
  bool Open() {
    // The audio session objects are free-threaded: the collector drains the
    // capture client opened here.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator)))) {
      return Fail("no audio device enumerator");
    }
    // The ComPtr owners release the enumerator and device when Open returns, while the client is
    // kept in client_.
    ComPtr<IMMDeviceEnumerator> enumeratorOwner(enumerator);
    IMMDevice* device = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) return Fail("no default output");
    ComPtr<IMMDevice> deviceOwner(device);
    IAudioClient* client = nullptr;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))) {
      return Fail("the output's audio client cannot be activated");
    }
    client_.reset(client);
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix)) || !mix) return Fail("no mix format");
    // A zero rate or channel count falls back to 48 kHz stereo.
    rate_ = mix->nSamplesPerSec ? static_cast<int>(mix->nSamplesPerSec) : 48000;
    channels_ = mix->nChannels ? mix->nChannels : 2;
    isFloat_ = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix);
      // For the extensible format, the float sub-type or a 32-bit sample size marks the samples as
      // float.
      isFloat_ = extensible->SubFormat == kFloatSubtype || mix->wBitsPerSample == 32;
    }
    const HRESULT initialised =
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kLoopbackBuffer, 0, mix, nullptr);
    // The mix format is freed right after Initialize, which is its last use.
    CoTaskMemFree(mix);
    if (FAILED(initialised)) {
      char why[64];
      std::snprintf(why, sizeof why, "loopback initialisation failed (0x%08lX)", static_cast<unsigned long>(initialised));
      return Fail(why);
    }
    IAudioCaptureClient* capture = nullptr;
    if (FAILED(client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture)))) {
      return Fail("no capture client");
    }
    capture_.reset(capture);
    if (FAILED(client->Start())) return Fail("the loopback capture does not start");
    // Clears the accumulator left over from an earlier session so the first pick follows the step.
    downsampler_.Reset();
    return true;
  }

  void Collect(std::vector<int16_t>& samples) {
    if (!capture_) return;
    UINT32 packet = 0;
    // Drains every ready packet until its size is zero or a call fails. Each GetBuffer is paired
    // with a ReleaseBuffer of the same frame count.
    while (SUCCEEDED(capture_->GetNextPacketSize(&packet)) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (FAILED(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
      // Packets flagged silent become zeros rather than being read.
      downsampler_.Append(data, frames, channels_, isFloat_, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, rate_,
                          samples);
      capture_->ReleaseBuffer(frames);
    }
  }

  void Close(std::vector<int16_t>& samples) {
    // Drains the packets still buffered before the client stops.
    Collect(samples);
    if (client_) client_->Stop();
    Release();
  }

 private:
  bool Fail(const char* why) {
    LogWarning(std::string("Loopback capture: ") + why);
    Release();
    return false;
  }
  void Release() {
    capture_.reset();
    client_.reset();
    // Uninitialises COM only when the matching CoInitializeEx succeeded.
    if (com_) CoUninitialize();
    com_ = false;
  }

  bool com_ = false;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_;
  int rate_ = 48000;
  int channels_ = 2;
  bool isFloat_ = false;
  TLoopbackDownsampler downsampler_;
};

class WindowsAudioCapture final : public TAudioCapture {
 public:
  bool Open(int device, bool loopback) override {
    // Remembered so Collect and Close reach the same source that Open chose. In loopback the
    // device number is ignored.
    loopback_ = loopback;
    return loopback ? loopbackCapture_.Open() : microphone_.Open(device);
  }
  void Collect(std::vector<int16_t>& samples) override {
    if (loopback_) loopbackCapture_.Collect(samples);
    else microphone_.Collect(samples);
  }
  void Close(std::vector<int16_t>& samples) override {
    if (loopback_) loopbackCapture_.Close(samples);
    else microphone_.Close(samples);
  }

 private:
  bool loopback_ = false;
  MicrophoneCapture microphone_;
  LoopbackCapture loopbackCapture_;
};

}  // namespace

// The recorder's default capture on Windows: a microphone or loopback, chosen on each Open.
std::unique_ptr<TAudioCapture> MakeSystemAudioCapture() { return std::make_unique<WindowsAudioCapture>(); }

// The speech voice through SAPI's ISpVoice (the object behind "SAPI.SpVoice").
#include "app/speech_voice.h"

#include "base/win_include.h"

#include <sapi.h>

#include "base/com_scope_win.h"
#include "base/log.h"
#include "base/text.h"

namespace {

// SPF_ASYNC | SPF_PURGEBEFORESPEAK: return at once, drop what was being said.
constexpr DWORD kAsyncPurge = 3;
// SpVoice's class and ISpVoice's interface identifiers, defined here so no
// import library of GUIDs is needed.
const CLSID kSpVoiceClass = {0x96749377, 0x3391, 0x11D2, {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};
const IID kSpVoiceInterface = {0x6C44DF74, 0x72B9, 0x4992, {0xA1, 0xEC, 0xEF, 0x99, 0x6E, 0x04, 0x22, 0xD4}};

class SapiVoice final : public TSpeechVoice {
 public:
  explicit SapiVoice(ISpVoice* voice) : voice_(voice) {}
  bool Speak(const std::string& text) override {
    const std::wstring wide = Utf8ToWide(text);
    const HRESULT hr = voice_->Speak(wide.c_str(), kAsyncPurge, nullptr);
    if (FAILED(hr)) LogWarning("The voice refused the text: " + std::to_string(static_cast<long>(hr)));
    return SUCCEEDED(hr);
  }
  std::vector<std::string> VoiceLanguages() override {
    // The voices' tokens as the voice list enumerates them, read from their registry keys.
    std::vector<std::string> languages;
    for (const wchar_t* root : {L"SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens",
                                L"SOFTWARE\\Microsoft\\Speech_OneCore\\Voices\\Tokens"}) {
      HKEY tokens = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &tokens) != ERROR_SUCCESS) continue;
      wchar_t name[256];
      for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(tokens, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring attributes = std::wstring(name) + L"\\Attributes";
        wchar_t value[256] = {};
        DWORD bytes = sizeof value - sizeof(wchar_t);
        if (RegGetValueW(tokens, attributes.c_str(), L"Language", RRF_RT_REG_SZ, nullptr, value, &bytes) ==
            ERROR_SUCCESS) {
          languages.push_back(WideToUtf8(value));
        }
      }
      RegCloseKey(tokens);
    }
    return languages;
  }
  bool Done() override {
    SPVOICESTATUS status{};
    if (FAILED(voice_->GetStatus(&status, nullptr))) return true;
    return status.dwRunningState == SPRS_DONE;
  }

 private:
  ComPtr<ISpVoice> voice_;
};

}  // namespace

std::unique_ptr<TSpeechVoice> MakeSystemSpeechVoice() {
  // The main thread is in COM's single-threaded apartment already.
  ISpVoice* voice = nullptr;
  const HRESULT hr = CoCreateInstance(kSpVoiceClass, nullptr, CLSCTX_ALL, kSpVoiceInterface,
                                      reinterpret_cast<void**>(&voice));
  if (FAILED(hr) || !voice) {
    LogWarning("No speech voice can be made: " + std::to_string(static_cast<long>(hr)));
    return nullptr;
  }
  return std::make_unique<SapiVoice>(voice);
}

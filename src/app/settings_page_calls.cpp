/*
 * Builds the JavaScript call texts that the native side runs in the settings page. Each call is a
 * page function name followed by its arguments. Nearly every value is written as JSON text through
 * Json::Dump; only the console log text goes through PageString. SettingsFillCall puts the whole
 * page into one state object: the page index, the captions, the provider names, every control's
 * value, the look flags, and the About data with its credits. The credits table feeds both
 * SettingsFillCall, which sends shortened addresses, and CreditAddress, which returns the full
 * address for a row. Nothing is kept between calls.
 */
#include "app/settings_page_calls.h"

#include <iterator>

#include "app/page_calls.h"
#include "app/version.h"
#include "base/text.h"
#include "models/providers.h"

namespace {

// One credits row. The four texts reach the page in this field order as a four-element array, and
// `address` is also what CreditAddress returns for the row.
struct TCredit {
  const char* component;
  const char* role;
  const char* licence;
  const char* address;
};

// The outside components this program is built with or runs.
constexpr TCredit kCredits[] = {
    {"llama.cpp", "Runs the local language models", "MIT", "https://github.com/ggml-org/llama.cpp"},
    {"whisper.cpp", "Speech to text", "MIT", "https://github.com/ggml-org/whisper.cpp"},
    {"stable-diffusion.cpp", "Image and video generation", "MIT", "https://github.com/leejet/stable-diffusion.cpp"},
    {"ggml", "The tensor library all three run on", "MIT", "https://github.com/ggml-org/ggml"},
    {"GCC / libstdc++", "The compiler and C++ run-time library of this program", "GPL-3.0 with runtime exception",
     "https://gcc.gnu.org"},
    {"mingw-w64", "The Windows headers and C run-time start-up of this program", "ZPL-2.1",
     "https://www.mingw-w64.org"},
    {"Microsoft WebView2", "Renders the chat", "Microsoft", "https://developer.microsoft.com/microsoft-edge/webview2"},
    {"SoX 14.4.2", "Resamples audio for whisper (separate process)", "GPL-2.0+", "https://sourceforge.net/projects/sox"},
    {"Xpdf pdftotext 4.06", "Reads PDF text (separate process)", "GPL-2.0", "https://www.xpdfreader.com"},
    {"libwebp", "WebP images and animation", "BSD-3-Clause", "https://chromium.googlesource.com/webm/libwebp"},
    {"LLVM OpenMP", "Parallel inference on the CPU", "Apache-2.0", "https://openmp.llvm.org"},
    {"libwebm", "WebM video", "BSD-3-Clause", "https://chromium.googlesource.com/webm/libwebm"},
    {"OpenSSL 1.1.1j", "HTTPS: downloads, updates, usage count", "OpenSSL + SSLeay", "https://www.openssl.org"},
};

// The address as the list shows it: its first "https://" (any case) removed.
std::string ShownAddress(std::string address) {
  const size_t at = AsciiLower(address).find("https://");
  if (at != std::string::npos) address.erase(at, 8);
  return address;
}

// A JSON array of the items in their order; an empty vector gives [].
Json Strings(const std::vector<std::string>& items) {
  Json array = Json::MakeArray();
  for (const std::string& item : items) array.Push(Json(item));
  return array;
}

// An editable model box goes as {"items":[...],"text":...}. The text may be absent from items, as
// with a model name the user typed.
Json Box(const TModelBox& box) {
  Json object = Json::MakeObject();
  object["items"] = Strings(box.items);
  object["text"] = box.text;
  return object;
}

// A fixed choice goes as {"items":[...],"selected":n}, where n indexes items.
Json Choice(const TChoiceList& list) {
  Json object = Json::MakeObject();
  object["items"] = Strings(list.items);
  object["selected"] = list.selected;
  return object;
}

// For example, Call("settingsTell", Json("Hi")) gives settingsTell("Hi"); and the argument's JSON
// text ends up as the single parameter.
std::string Call(std::string_view function, const Json& argument) {
  return std::string(function) + "(" + argument.Dump() + ");";
}

}  // namespace

std::string SettingsFillCall(const TSettingsControls& c, int page, const TProviderLook& look, bool showing) {
  Json state = Json::MakeObject();
  state["page"] = page;
  state["showing"] = showing;
  Json captions = Json::MakeArray();
  for (int i = 0; i < kSettingPageCount; ++i) captions.Push(Json(SettingPageCaption(i)));
  state["captions"] = std::move(captions);
  Json providers = Json::MakeArray();
  // Provider names go in table order, so an index the page sends back for cmbBrainProvider picks
  // the same kProviderTable row.
  for (const TProviderRow& row : kProviderTable) providers.Push(Json(row.name));
  state["providers"] = std::move(providers);

  Json v = Json::MakeObject();
  v["editName"] = c.editName;
  v["mmoInstructions"] = c.mmoInstructions;
  v["tgbStats"] = c.tgbStats;
  v["tgbConfirm"] = c.tgbConfirm;
  v["cmbBrainProvider"] = c.provider;
  v["cmbBrainModel"] = Box(c.brainModel);
  v["edtBrainBaseURL"] = c.edtBrainBaseURL;
  // Whether a key is stored, never the key itself.
  v["apiKeySet"] = !c.edtBrainAPIKey.empty();
  v["cmbBrainCtx"] = Choice(c.ctx);
  v["fseBrainTemp"] = c.fseBrainTemp;
  v["cmbGrounderModel"] = Box(c.grounderModel);
  v["tgbGrounderSame"] = c.tgbGrounderSame;
  v["cmbAudioModel"] = Box(c.audioModel);
  v["tgbAudioOn"] = c.tgbAudioOn;
  v["cmbMediaImageModel"] = Box(c.imageModel);
  v["cmbMediaVideoModel"] = Box(c.videoModel);
  v["cmbMediaImageSize"] = Choice(c.imageSize);
  v["cmbMediaVideoSize"] = Choice(c.videoSize);
  v["cmbMediaVideoLength"] = Choice(c.videoLength);
  v["mmoPATH"] = c.mmoPATH;
  v["tgbGrid"] = c.tgbGrid;
  v["tgbMark"] = c.tgbMark;
  v["tgbHide"] = c.tgbHide;
  v["edtSkillsFolder"] = c.skillsFolder;
  v["edtModelsFolder"] = c.modelsFolder;
  // Ports are read by server role, giving one spin box each for the brain, grounder and embedder
  // servers.
  v["speBrainPort"] = c.ports[kServerBrain];
  v["speGrounderPort"] = c.ports[kServerGrounder];
  v["speEmbedderPort"] = c.ports[kServerEmbedder];
  state["values"] = std::move(v);

  Json l = Json::MakeObject();
  l["websiteVisible"] = look.websiteVisible;
  l["baseURLEnabled"] = look.baseURLEnabled;
  l["getOneVisible"] = look.getOneVisible;
  l["apiKeyEnabled"] = look.apiKeyEnabled;
  l["modelEditable"] = look.modelEditable;
  // These two flags come from the controls and not from the provider look. The grounder box is
  // disabled while "same as brain" is on, and the audio box is enabled only while audio is on.
  l["grounderModelEnabled"] = !c.tgbGrounderSame;
  l["audioModelEnabled"] = c.tgbAudioOn;
  state["look"] = std::move(l);

  Json about = Json::MakeObject();
  about["title"] = kAppTitle;
  about["version"] = std::string("v") + kAgentVersion;
  about["copyright"] = kMakerCopyright;
  about["web"] = ShownAddress(std::string(kMakerWebSite));
  about["support"] = ShownAddress(std::string(kMakerContactPage));
  Json credits = Json::MakeArray();
  for (const TCredit& credit : kCredits) {
    // Each row goes as [component, role, licence, shown address]. The page displays the shortened
    // address, and the full one comes from CreditAddress by row.
    credits.Push(Json::MakeArray({Json(credit.component), Json(credit.role), Json(credit.licence),
                                  Json(ShownAddress(credit.address))}));
  }
  about["credits"] = std::move(credits);
  state["about"] = std::move(about);
  return Call("settingsFill", state);
}

// The order is brain, grounder, embedder; for example {false,true,false} gives
// settingsConsoles([false,true,false]);.
std::string SettingsConsolesCall(const bool visible[3]) {
  return Call("settingsConsoles", Json::MakeArray({Json(visible[0]), Json(visible[1]), Json(visible[2])}));
}

std::string SettingsLogCall(std::string_view role, std::string_view text) {
  return "settingsLog(" + Json(role).Dump() + "," + PageString(text) + ");";
}

std::string SettingsLogClearCall() { return "settingsLogClear();"; }

std::string SettingsAskCall(std::string_view id, std::string_view text) {
  return "settingsAsk(" + Json(id).Dump() + "," + Json(text).Dump() + ");";
}

std::string SettingsTellCall(std::string_view text) { return Call("settingsTell", Json(text)); }

std::string SettingsBusyCall(std::string_view id, bool busy) {
  // `busy` is written as a bare JavaScript literal, while the id is a JSON string.
  return "settingsBusy(" + Json(id).Dump() + "," + (busy ? "true" : "false") + ");";
}

std::string SettingsFocusKeyCall() { return "settingsFocusKey();"; }

std::string SettingsClosedCall() { return "settingsClosed();"; }

std::string CreditAddress(int row) {
  // A negative or too-large row gives "", so a stray index from the page opens nothing valid.
  if (row < 0 || row >= static_cast<int>(std::size(kCredits))) return {};
  return kCredits[row].address;
}

// The settings window's controls as data (TfrmSetting's state without any
// window): what each control holds, the lists it offers, and the two
// directions between the controls and the settings document — filling them
// from it and saving them into it. The page shows this state; the messages of
// the page change it (settings_page.h). Pure code; main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

// The pages of the window, in the tree's order of page indices.
inline constexpr int kSettingPageCount = 9;
inline constexpr int kBrainPage = 1;
// The provider list's item for the program's own local server.
inline constexpr int kInternalProvider = 1;

// The caption of the page with `index` ("Models > Brain"); "" out of range.
std::string_view SettingPageCaption(int index);

// The context window list for a model supporting `maxCtx` tokens, with the
// item for `ctx` selected (-1: none).
struct TChoiceList {
  std::vector<std::string> items;
  int selected = -1;
};
TChoiceList ContextList(int64_t maxCtx, int64_t ctx);
// A context item's text read back as tokens ("32K" -> 32768); 0 when it is no
// number or not above 3K.
int64_t ContextFromText(std::string_view text);

// The image resolutions, marked when `vramMB` (above 0) is below their need.
TChoiceList ImageSizeList(int64_t vramMB, int64_t stored);
TChoiceList VideoSizeList(int64_t stored);
TChoiceList VideoLengthList(int64_t stored);

// The audio list's first item: the speech recogniser, stored as no model.
inline constexpr std::string_view kWhisperItem = "Whisper (speech only)";

// A model box: its items and its text (the selected item for a fixed list).
struct TModelBox {
  std::vector<std::string> items;
  std::string text;
  // Replaces the items by `names`, keeping `keep` (or nothing): a kept text
  // missing from the names goes first; the text becomes the kept one when it
  // is among the items, else the first item.
  void Fill(const std::vector<std::string>& names, const std::string& keep);
};

enum TServerRole { kServerBrain = 0, kServerGrounder = 1, kServerEmbedder = 2 };

struct TSettingsControls {
  // General
  std::string editName;
  std::string mmoInstructions;
  bool tgbStats = true;
  bool tgbConfirm = false;
  // Models > Brain
  int provider = -1;  // index into the provider table; -1: none selected
  TModelBox brainModel;
  std::string edtBrainBaseURL;
  std::string edtBrainAPIKey;  // never sent to the page
  TChoiceList ctx;
  double fseBrainTemp = 0.85;
  TModelBox grounderModel;
  bool tgbGrounderSame = true;
  TModelBox audioModel;
  bool tgbAudioOn = true;
  // Models > Media Generator
  TModelBox imageModel;
  TModelBox videoModel;
  TChoiceList imageSize;
  TChoiceList videoSize;
  TChoiceList videoLength;
  // PATH
  std::string mmoPATH;
  // Servers > Options
  bool tgbGrid = false;
  bool tgbMark = true;
  bool tgbHide = false;
  std::string skillsFolder;
  std::string modelsFolder;
  int ports[3] = {8090, 8092, 8093};
};

// What the provider reaction makes visible and enabled for the selected row.
struct TProviderLook {
  bool websiteVisible = false;
  bool baseURLEnabled = false;
  bool getOneVisible = false;
  bool apiKeyEnabled = false;
  bool modelEditable = false;
};
TProviderLook ProviderLook(int provider);

// The provider reaction's new base URL (not while loading): an address that
// belongs to a row of the table, or "-", gives way to the row's own address,
// or "-" when the row has none.
std::string ProviderBaseURL(std::string_view current, int provider);

// "Saving the controls": the controls written into the document (the brain,
// grounder, audio and media keys, the user's name and notes).
void SaveControls(const TSettingsControls& controls, Json& document);

// The settings window's defaults for a port of a role.
int StoredPort(const Json& document, TServerRole role);

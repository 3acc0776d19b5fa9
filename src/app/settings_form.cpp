/*
 * Turns the settings document into the choice lists and model boxes of the settings window, and
 * writes the edited controls back. The list builders for context, image size, video size and video
 * length each return items plus a selected index, and fall back to a fixed index when a stored
 * value is out of range. ContextFromText reads a context item's label back into tokens, reversing
 * ContextList's labels. ProviderLook and ProviderBaseURL derive control states and the base
 * address from a row of the provider table. SaveControls writes part of TSettingsControls into the
 * document, creating role objects as needed, and StoredPort reads a role's port with the window's
 * default.
 */
#include "app/settings_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "models/providers.h"

namespace {

// Indexed by page number; SettingPageCaption checks the range before indexing.
constexpr std::string_view kPageCaptions[kSettingPageCount] = {
    "General",          "Models > Brain",    "Models > Media Generator", "PATH",  "Servers > Options",
    "Servers > Brain",  "Servers > Grounder", "Servers > Embedder",      "About",
};

// Integer division truncates: 262144 gives "256K" and 5000 gives "4K".
std::string Kilo(int64_t tokens) { return std::to_string(tokens / 1024) + "K"; }

// Returns the index of the first exact match, or -1 when absent.
int IndexOf(const std::vector<std::string>& items, std::string_view text) {
  const auto found = std::find(items.begin(), items.end(), text);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

// An object member of the document, made when it is missing or not an object.
Json& ObjectAt(Json& document, std::string_view key) {
  Json& value = document[key];
  if (!value.IsObject()) value = Json::MakeObject();
  return value;
}

}  // namespace

std::string_view SettingPageCaption(int index) {
  return index >= 0 && index < kSettingPageCount ? kPageCaptions[index] : std::string_view();
}

// Doubles from 4096 up to maxCtx, labelling each step in K, and marks the last item as the model
// maximum. Example: maxCtx 100000 and ctx 32768 give 4K, 8K, 16K, 32K and 64K. Because no doubling
// hit 100000 exactly, "97K" is appended, the last item becomes "97K - model max", and "32K" at
// index 3 is selected.
TChoiceList ContextList(int64_t maxCtx, int64_t ctx) {
  TChoiceList list;
  // A maximum below 4096 is treated as unknown and raised to 16384. A stored ctx above the maximum
  // raises the maximum, so the stored value stays selectable.
  if (maxCtx < 4096) maxCtx = 16384;
  if (maxCtx < ctx) maxCtx = ctx;
  bool exact = false;
  for (int64_t n = 4096; n <= maxCtx; n *= 2) {
    list.items.push_back(Kilo(n));
    exact = exact || n == maxCtx;
  }
  if (!exact) list.items.push_back(Kilo(maxCtx));
  list.items.back() += " - model max";
  // A ctx below 4096 looks for 16K. The lookup tries the plain label, then the label with the
  // maximum marker, and finally falls back to the last item.
  if (ctx < 4096) ctx = 16384;
  list.selected = IndexOf(list.items, Kilo(ctx));
  if (list.selected < 0) list.selected = IndexOf(list.items, Kilo(ctx) + " - model max");
  if (list.selected < 0) list.selected = static_cast<int>(list.items.size()) - 1;
  return list;
}

int64_t ContextFromText(std::string_view text) {
  // Takes the text before the first space, drops every K, trims it, and accepts up to nine digits.
  // For example, "32K - model max" becomes "32" and then 32768. "3K" gives 3072, which is not
  // above 3072, so the result is 0.
  std::string number(text.substr(0, text.find(' ')));
  number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c == 'K' || c == 'k'; }),
               number.end());
  number = Trim(number);
  if (number.empty() || number.size() > 9) return 0;
  int64_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // The nine-digit limit keeps value below 1e9, so value * 1024 cannot overflow.
  return value * 1024 > 3072 ? value * 1024 : 0;
}

TChoiceList ImageSizeList(int64_t vramMB, int64_t stored) {
  static const struct {
    int64_t area;
    const char* label;
  } kSizes[] = {{300000, "Fast"}, {1000000, ""}, {2000000, ""}, {4000000, "Slow"}};
  TChoiceList list;
  for (const auto& size : kSizes) {
    char text[64];
    // With %.3g the four areas print as 0.3, 1, 2 and 4.
    std::snprintf(text, sizeof text, "%.3g megapixels", static_cast<double>(size.area) / 1e6);
    std::string item = text;
    if (*size.label) item.append("  (").append(size.label).append(")");
    // The need in MB is llround(megapixels * 1100) + 8448: 0.3 needs 8778, 1 needs 9548, 2 needs
    // 10648 and 4 needs 12848. With vramMB 10000 the 2 and 4 megapixel items are marked; a vramMB
    // of 0 or below marks none.
    const int64_t need = std::llround(static_cast<double>(size.area) / 1e6 * 1100) + 8448;
    if (vramMB > 0 && vramMB < need) item += " - may run partly on the CPU";
    list.items.push_back(item);
  }
  // A stored index from 0 to 3 selects its item; anything else selects 1 megapixel.
  list.selected = stored >= 0 && stored <= 3 ? static_cast<int>(stored) : 1;
  return list;
}

TChoiceList VideoSizeList(int64_t stored) {
  TChoiceList list;
  list.items = {"640 x 360  (Fast)", "832 x 480  (SD)", "1280 x 720  (HD)"};
  // A stored value outside 0 to 2 selects the first size.
  list.selected = stored >= 0 && stored <= 2 ? static_cast<int>(stored) : 0;
  return list;
}

TChoiceList VideoLengthList(int64_t stored) {
  static const struct {
    int frames;
    const char* label;
  } kLengths[] = {{49, ""}, {73, ""}, {121, "Slow"}, {241, "Very Slow"}};
  TChoiceList list;
  for (const auto& length : kLengths) {
    // Frames become seconds at 24 per second, rounded: 49 gives 2, 73 gives 3, 121 gives 5 and 241
    // gives 10.
    std::string item = std::to_string(std::lround(length.frames / 24.0)) + " seconds";
    if (*length.label) item.append("  (").append(length.label).append(")");
    list.items.push_back(item);
  }
  // A stored value outside 0 to 3 selects the shortest length.
  list.selected = stored >= 0 && stored <= 3 ? static_cast<int>(stored) : 0;
  return list;
}

void TModelBox::Fill(const std::vector<std::string>& names, const std::string& keep) {
  items = names;
  // An empty keep is never inserted. The text then becomes the first item, unless the names
  // themselves hold an empty string.
  if (!keep.empty() && IndexOf(items, keep) < 0) items.insert(items.begin(), keep);
  if (IndexOf(items, keep) >= 0) {
    text = keep;
  } else {
    text = items.empty() ? std::string() : items.front();
  }
}

TProviderLook ProviderLook(int provider) {
  TProviderLook look;
  // An out-of-range provider leaves every flag false. Row 0 enables the base URL and the API key
  // even without a website or key page, and only the internal provider's model box is fixed.
  if (provider < 0 || provider >= static_cast<int>(kProviderTable.size())) return look;
  const TProviderRow& row = kProviderTable[static_cast<size_t>(provider)];
  look.websiteVisible = !row.website.empty();
  look.baseURLEnabled = look.websiteVisible || provider == 0;
  look.getOneVisible = !row.keyPage.empty();
  look.apiKeyEnabled = look.getOneVisible || provider == 0;
  look.modelEditable = provider != kInternalProvider;
  return look;
}

std::string ProviderBaseURL(std::string_view current, int provider) {
  std::string url(current);
  // An address equal to any row's own base URL counts as a preset rather than a user entry and is
  // replaced. An address the user typed survives a provider change. An out-of-range provider
  // returns the cleared or kept text unchanged.
  const bool belongsToRow = std::any_of(kProviderTable.begin(), kProviderTable.end(), [&](const TProviderRow& row) {
    return !row.baseURL.empty() && row.baseURL == current;
  });
  if (belongsToRow || Trim(url) == "-") url.clear();
  if (url.empty() && provider >= 0 && provider < static_cast<int>(kProviderTable.size())) {
    const std::string_view own = kProviderTable[static_cast<size_t>(provider)].baseURL;
    url = own.empty() ? std::string("-") : std::string(own);
  }
  return url;
}

// Only part of the controls is written here: the provider only for a valid index, and ctx only
// when its selected item reads back as more than 3K. Ports, the live toggles, sendStats, PATH and
// the models folder are written by the page's own handlers.
void SaveControls(const TSettingsControls& c, Json& document) {
  ObjectAt(document, "audio")["on"] = c.tgbAudioOn;
  document["userName"] = c.editName;
  document["userNotes"] = c.mmoInstructions;
  Json& brain = ObjectAt(document, "brain");
  if (c.provider >= 0 && c.provider < static_cast<int>(kProviderTable.size())) {
    brain["provider"] = kProviderTable[static_cast<size_t>(c.provider)].name;
  }
  brain["baseURL"] = c.edtBrainBaseURL;
  brain["apiKey"] = c.edtBrainAPIKey;
  brain["model"] = c.brainModel.text;
  if (c.ctx.selected >= 0 && c.ctx.selected < static_cast<int>(c.ctx.items.size())) {
    const int64_t tokens = ContextFromText(c.ctx.items[static_cast<size_t>(c.ctx.selected)]);
    if (tokens > 0) brain["ctx"] = tokens;
  }
  brain["temperature"] = c.fseBrainTemp;
  document["grounderSameAsBrain"] = c.tgbGrounderSame;
  Json& grounder = ObjectAt(document, "grounder");
  grounder["provider"] = "Internal";
  grounder["model"] = c.grounderModel.text;
  // The speech recogniser item is stored as an empty model name.
  ObjectAt(document, "audio")["model"] = c.audioModel.text == kWhisperItem ? std::string() : c.audioModel.text;
  Json& media = ObjectAt(document, "media");
  media["imageModel"] = c.imageModel.text;
  media["videoModel"] = c.videoModel.text;
  // The sizes and the length are stored as list indices, not as pixels or frames.
  media["imageSize"] = c.imageSize.selected;
  media["videoSize"] = c.videoSize.selected;
  media["videoLength"] = c.videoLength.selected;
}

// role indexes both arrays, so it must be 0, 1 or 2. A missing role object gives 8090, 8092 or
// 8093, which match the table's new values.
int StoredPort(const Json& document, TServerRole role) {
  static const char* const kRoles[] = {"brain", "grounder", "embedder"};
  static const int kDefaults[] = {8090, 8092, 8093};
  const Json& object = document[kRoles[role]];
  return static_cast<int>(object.IsObject() ? object["port"].AsInt(kDefaults[role]) : kDefaults[role]);
}

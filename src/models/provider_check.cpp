/*
 * Decides, for a model name set for a provider on this computer, whether to warn about it or swap
 * in another model for this run. For the provider named "lmstudio", or any URL containing ":1234",
 * it first tries a detailed listing that gives each model's type and load state. If that cannot be
 * fetched or read, it falls back to the plain model list, which only names models. Either way a
 * TModelInventory is filled, and its found flag and its first-of-each-kind ids decide the message
 * and the replacement. Only the detailed listing knows types, so only it can produce the no-vision
 * warning or the "may have no vision" note.
 */
#include "models/provider_check.h"

#include <optional>

#include "base/http_client.h"
#include "base/json.h"
#include "base/text.h"

namespace {

// Short limits, because a failed listing costs nothing: the caller then falls back to the plain
// model list.
constexpr int kListingConnectMs = 1500;
constexpr int kListingIoMs = 3000;
constexpr int kMaxRedirects = 5;

constexpr std::string_view kWarning = "⚠️ The model ";

// What the provider holds, as far as the check needs it.
struct TModelInventory {
  // Set by the first entry whose id matches the wanted name case-insensitively; later matches
  // change nothing.
  bool found = false;
  // Also empty for every inventory built from the plain list, which is why no vision warning can
  // come from that path.
  std::string foundType;  // "" when the listing does not say
  // Each first* field holds the earliest id of its kind in listing order; an empty string means
  // the listing had none of that kind.
  std::string first;
  std::string firstVision;
  std::string firstLoaded;
  std::string firstLoadedVision;
};

// LM Studio's own listing says of each model its type ("llm", "vlm",
// "embeddings") and whether it is loaded; nothing when the server offers no
// such listing.
std::optional<TModelInventory> LmStudioInventory(std::string_view provider, std::string_view baseURL,
                                                 std::string_view apiKey, std::string_view model) {
  HttpRequest request;
  request.url = Trim(ReplaceFirstIgnoreCase(baseURL, "/v1/chat/completions", "/api/v0/models"));
  request.connect_timeout_ms = kListingConnectMs;
  request.read_timeout_ms = request.write_timeout_ms = kListingIoMs;
  request.max_redirects = kMaxRedirects;
  request.headers = ProviderKeyHeaders(provider, apiKey);
  const Result<HttpResponse> response = HttpSend(request);
  // Each failure (transport, unparsable body, no "data" array) returns nullopt rather than an
  // empty inventory, so the caller can tell "no such listing" from "listing with no models" and
  // fall back.
  if (!response.ok()) return std::nullopt;
  const Result<Json> body = Json::Parse(response->body);
  if (!body.ok() || !body->IsObject()) return std::nullopt;
  const Json* data = body->Find("data");
  if (!data || !data->IsArray()) return std::nullopt;

  TModelInventory inventory;
  for (const Json& element : data->GetItems()) {
    if (!element.IsObject()) continue;
    const std::string id = element["id"].AsString();
    const std::string type = element["type"].AsString();
    // Embedding models are dropped outright: they can never be the found model or a replacement,
    // so a listing of only embeddings leaves every field empty.
    if (id.empty() || type == "embeddings") continue;
    const bool vision = type == "vlm";
    const bool loaded = element["state"].AsString() == "loaded";
    if (!inventory.found && EqualsIgnoreCase(id, model)) {
      inventory.found = true;
      inventory.foundType = type;
    }
    // The four slots fill independently, so one loaded vision model can be first, firstVision,
    // firstLoaded and firstLoadedVision at once.
    if (inventory.first.empty()) inventory.first = id;
    if (vision && inventory.firstVision.empty()) inventory.firstVision = id;
    if (loaded && inventory.firstLoaded.empty()) inventory.firstLoaded = id;
    if (loaded && vision && inventory.firstLoadedVision.empty()) inventory.firstLoadedVision = id;
  }
  return inventory;
}

// Any other provider's list only says which models exist.
TModelInventory ListedInventory(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                                std::string_view model, const TModelListSources& sources) {
  // Never fails: if the list call reports an error its names are empty, so found stays false and
  // first stays empty, which leads to the "no usable model" message.
  TModelInventory inventory;
  const TModelList list = ProviderModelList(provider, baseURL, apiKey, "", sources);
  for (const std::string& name : list.names) {
    if (EqualsIgnoreCase(name, model)) inventory.found = true;
  }
  // For a local provider the list arrives sorted case-insensitively, so first is the
  // alphabetically first name, not the server's first.
  if (!list.names.empty()) inventory.first = list.names.front();
  return inventory;
}

// Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about
// "\"" + std::string(...).
std::string Quoted(std::string_view text) {
  std::string quoted;
  // Two extra bytes for the quotes, so the string grows only once.
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace

TModelCheck CheckProviderModel(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                               std::string_view model, const TModelListSources& sources) {
  // The model is returned as given, untrimmed, unless a replacement is chosen below. Only the
  // trimmed copy is used for matching and in messages.
  TModelCheck check{"", std::string(model)};
  const std::string wanted = Trim(model);
  // No listing is fetched for a blank name or a remote provider, so these cases cost no network
  // time.
  if (wanted.empty() || !ProviderCountsAsLocal(provider, baseURL)) return check;

  std::optional<TModelInventory> inventory;
  if (AsciiLower(provider) == "lmstudio" || baseURL.find(":1234") != std::string_view::npos) {
    inventory = LmStudioInventory(provider, baseURL, apiKey, wanted);
  }
  // True only when the detailed listing was read. Only then are types known, which the note below
  // depends on.
  const bool detailed = inventory.has_value();
  if (!detailed) inventory = ListedInventory(provider, baseURL, apiKey, wanted, sources);

  if (inventory->found) {
    // An untyped entry gives no warning. Only a known type other than "vlm" warns, and the
    // configured model is still kept.
    if (!inventory->foundType.empty() && inventory->foundType != "vlm") {
      check.message = std::string(kWarning) + Quoted(wanted) +
                      " has no VISION (it cannot see images), so it cannot watch the screen. Please choose a vision "
                      "(VL) model in Settings.";
    }
    return check;
  }

  // Preference order: loaded and vision, then loaded, then vision, then simply the first. For
  // example, with an unloaded "vlm" listed before a loaded "llm", the loaded text model wins.
  std::string replacement = inventory->firstLoadedVision;
  if (replacement.empty()) replacement = inventory->firstLoaded;
  if (replacement.empty()) replacement = inventory->firstVision;
  if (replacement.empty()) replacement = inventory->first;
  const std::string notFound = std::string(kWarning) + Quoted(wanted) + " was not found on " + std::string(provider);
  if (replacement.empty()) {
    check.message = notFound + ", and no usable model is available there.";
    return check;
  }
  check.message = notFound + " — using " + Quoted(replacement) + " instead. (Fix it in Settings.)";
  // The note is added only when types are known and the chosen model is neither vision kind. The
  // plain list never adds it, since nothing is known of vision there.
  if (detailed && replacement != inventory->firstLoadedVision && replacement != inventory->firstVision) {
    check.message += " Note: it may have no vision.";
  }
  // The replacement is used only for this run; the settings themselves are not written here.
  check.model = replacement;
  return check;
}

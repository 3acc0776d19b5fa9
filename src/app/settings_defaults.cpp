/*
 * Builds the single table of setting keys the settings document may hold, and the functions that
 * read and write that document by dotted path. Each key records its path, its type, whether a new
 * document contains it, the value a new document gets, and the fallback readers use when the
 * stored value is missing or of the wrong type. SettingKeys builds the table once.
 * DefaultSettingsDocument writes every key marked for a new document into an empty object through
 * PutSetting. SettingOrFallback checks a stored value against the key's type with HasSettingType
 * before returning it. Paths in the table are either a top-level name or an object name and a
 * member name joined by one dot.
 */
#include <cmath>

#include "app/settings_schema.h"
#include "models/catalogue.h"

// The default for modelsURL is taken from the catalogue, so the two cannot differ.
std::string DefaultModelsURL() { return DefaultCatalogueURL(); }

namespace {

using T = TSettingType;

// A key of a new document whose fallback is its new value.
TSettingKey New(std::string path, T type, Json value) {
  // The new value doubles as the fallback. For an object role the fallback is reset to a
  // default-constructed Json, so readers of a missing or non-object role get that rather than the
  // new document's empty object.
  TSettingKey key{std::move(path), type, true, value, value};
  if (type == T::Object) key.fallback = Json();
  return key;
}

// A key of a new document whose readers fall back to something else.
TSettingKey NewOr(std::string path, T type, Json value, Json fallback) {
  return TSettingKey{std::move(path), type, true, std::move(value), std::move(fallback)};
}

// A key written only later, by the part that owns it.
TSettingKey Later(std::string path, T type, Json fallback) {
  // inNew is false and newValue stays a default Json, so DefaultSettingsDocument skips the key and
  // only its fallback matters to readers.
  return TSettingKey{std::move(path), type, false, Json(), std::move(fallback)};
}

// An empty string key of a new document, flagged secret.
TSettingKey Secret(std::string path) {
  TSettingKey key = New(std::move(path), T::String, "");
  key.secret = true;
  return key;
}

// Like Secret, but absent from a new document, as with Later.
TSettingKey LaterSecret(std::string path) {
  TSettingKey key = Later(std::move(path), T::String, "");
  key.secret = true;
  return key;
}

// Order matters for two reasons. DefaultSettingsDocument writes keys in this order, and PutSetting
// of a role object replaces that member wholesale, so each role object must come before its own
// members or it would erase them. FindSettingKey returns the first key with a given path, so a
// duplicated path would hide the later entry.
std::vector<TSettingKey> BuildTable() {
  // One empty object, copied as the new value of every role.
  const Json object = Json::MakeObject();
  std::vector<TSettingKey> keys = {
      // The role objects first, in the order of a new document.
      New("brain", T::Object, object),
      New("audio", T::Object, object),
      New("grounder", T::Object, object),
      New("transcribe", T::Object, object),
      New("embedder", T::Object, object),
      New("media", T::Object, object),
      // The settings window shows true when absent; applying reads false.
      NewOr("grounderSameAsBrain", T::Boolean, true, false),
      New("useRAG", T::Boolean, true),
      New("modelsURL", T::String, DefaultModelsURL()),
      New("modelsPath", T::String, ""),
      New("autoConfirm", T::Boolean, false),
      New("screenGrid", T::Boolean, false),
      New("screenMark", T::Boolean, true),
      New("windowHide", T::Boolean, false),
      New("sendStats", T::Boolean, true),
      New("mouseTakeover", T::Boolean, false),
      New("userSkillFile", T::String, ""),
      New("mmprojCpu", T::Boolean, false),
      New("brainZoom", T::Boolean, true),
      New("agreed", T::Boolean, false),

      Later("agreedVersion", T::Integer, 0),
      Later("agreedAt", T::String, ""),
      Later("agreedApp", T::String, ""),
      Later("agreedSysHash", T::String, ""),
      Later("agreedUIHash", T::String, ""),
      Later("llamaExe", T::String, ""),
      Later("gpuLayers", T::Integer, -1),
      Later("userName", T::String, ""),
      Later("userNotes", T::String, ""),
      Later("PATH", T::String, ""),
      Later("userLanguage", T::String, ""),
      Later("micDevice", T::Integer, -1),
      Later("dlNeverAsk", T::Boolean, false),
      Later("dlApprovedFor", T::String, ""),
      Later("chat", T::String, "last"),
      Later("chatZoom", T::Number, 1),
      Later("settingPage", T::Integer, 0),
      Later("winLeft", T::Integer, 0),
      Later("winTop", T::Integer, 0),
      Later("winWidth", T::Integer, 0),
      Later("winHeight", T::Integer, 0),
      Later("winMax", T::Boolean, false),
      // Where the usage statistics go; empty: the maker's endpoint (app/analytics.h).
      Later("statsURL", T::String, ""),
      // Where web searches go, one address for every search page (a test's
      // loopback server); empty: the engines' own (tools/web_fetch.h).
      Later("searchURL", T::String, ""),

      NewOr("brain.provider", T::String, "Internal", ""),
      New("brain.baseURL", T::String, ""),
      New("brain.model", T::String, ""),
      Secret("brain.apiKey"),
      New("brain.maxTokens", T::Integer, 16384),
      New("brain.temperature", T::Number, 0.85),
      New("brain.topP", T::Number, 0.95),
      NewOr("brain.reasoning", T::String, "auto", ""),
      New("brain.port", T::Integer, 8090),
      Later("brain.ctx", T::Integer, 0),
      Later("brain.maxCtx", T::Integer, 262144),  // the settings window's fallback
      Later("brain.modelPath", T::String, ""),
      Later("brain.mmprojPath", T::String, ""),
      Later("brain.args", T::String, ""),
      Later("brain.noMlockFor", T::String, ""),
      Later("brain.movedFrom", T::String, ""),

      NewOr("grounder.provider", T::String, "Internal", ""),
      New("grounder.baseURL", T::String, ""),
      New("grounder.model", T::String, ""),
      Secret("grounder.apiKey"),
      New("grounder.port", T::Integer, 8092),
      Later("grounder.modelPath", T::String, ""),
      Later("grounder.mmprojPath", T::String, ""),
      Later("grounder.args", T::String, ""),
      Later("grounder.noMlockFor", T::String, ""),
      Later("grounder.ctx", T::Integer, 0),

      NewOr("embedder.provider", T::String, "Internal", ""),
      // Empty: the embedding requests name "bge-m3 (multilingual)" instead.
      New("embedder.model", T::String, ""),
      New("embedder.port", T::Integer, 8093),
      // An online embeddings endpoint instead of the local server.
      Later("embedder.baseURL", T::String, ""),
      LaterSecret("embedder.apiKey"),
      Later("embedder.modelPath", T::String, ""),
      Later("embedder.ctx", T::Integer, 2048),
      Later("embedder.pooling", T::String, "mean"),

      NewOr("transcribe.provider", T::String, "Internal", ""),
      New("transcribe.model", T::String, ""),
      New("transcribe.language", T::String, "auto"),
      Later("transcribe.modelPath", T::String, ""),
      Later("transcribe.device", T::Integer, -1),

      New("audio.model", T::String, ""),
      Later("audio.on", T::Boolean, true),

      New("media.imageModel", T::String, ""),
      New("media.videoModel", T::String, ""),
      New("media.imageSize", T::Integer, 1),
      New("media.videoSize", T::Integer, 0),
      New("media.videoLength", T::Integer, 0),
  };
  return keys;
}

// "brain.port" -> ("brain", "port"); "sendStats" -> ("", "sendStats").
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
  // Splits at the first dot only, so "a.b.c" gives ("a", "b.c"); a path with no dot names a
  // top-level member.
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {{}, path};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

}  // namespace

const std::vector<TSettingKey>& SettingKeys() {
  // A function-local static is built on the first call and then shared for the rest of the
  // program. Pointers returned by FindSettingKey therefore stay valid.
  static const std::vector<TSettingKey> keys = BuildTable();
  return keys;
}

const TSettingKey* FindSettingKey(std::string_view path) {
  // A linear search over the whole table on each call. It returns the first matching key, or null
  // for a path not in the table.
  for (const TSettingKey& key : SettingKeys()) {
    if (key.path == path) return &key;
  }
  return nullptr;
}

Json DefaultSettingsDocument() {
  // Only keys with inNew set are written, each through PutSetting and in table order. Later keys
  // are left out, so a new document lacks them until their owner writes them.
  Json document = Json::MakeObject();
  for (const TSettingKey& key : SettingKeys()) {
    if (key.inNew) PutSetting(document, key.path, key.newValue);
  }
  return document;
}

bool HasSettingType(const Json& value, TSettingType type) {
  switch (type) {
    case T::String: return value.IsString();
    case T::Number: return value.IsNumber();
    case T::Boolean: return value.IsBool();
    case T::Object: return value.IsObject();
    case T::Integer:
      // An Integer accepts a JSON integer, or a float with no fractional part. For example, 3.0
      // passes, while 3.5, NaN, infinity and 1e19 fail.
      if (value.IsInt()) return true;
      if (value.GetKind() != Json::Kind::Float) return false;
      {
        const double number = value.AsDouble();
        // The magnitude bound keeps the double within the range of a 64-bit signed integer.
        return std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.2e18;
      }
  }
  // Reached only for a TSettingType value outside the listed cases.
  return false;
}

const char* SettingTypeName(TSettingType type) {
  switch (type) {
    case T::String: return "string";
    case T::Integer: return "integer";
    case T::Number: return "number";
    case T::Boolean: return "boolean";
    case T::Object: return "object";
  }
  // Reached only for a TSettingType value outside the listed cases.
  return "?";
}

// Returns null when the member is missing, or for a dotted path when its top-level parent is
// missing.
const Json* FindSetting(const Json& document, std::string_view path) {
  const auto [parent, key] = SplitPath(path);
  if (parent.empty()) return document.Find(key);
  const Json* object = document.Find(parent);
  return object ? object->Find(key) : nullptr;
}

// Example: with {"brain":{"port":"x"}}, "brain.port" finds a string where an integer is expected,
// so the key's fallback 8090 is returned. A path outside the table gives a default Json whatever
// the document holds.
Json SettingOrFallback(const Json& document, std::string_view path) {
  const TSettingKey* key = FindSettingKey(path);
  if (!key) return Json();
  const Json* value = FindSetting(document, path);
  return value && HasSettingType(*value, key->type) ? *value : key->fallback;
}

// A non-object document, or a non-object parent, is replaced by an empty object, so the write
// always lands. For example, putting "brain.port" into a document whose "brain" is a string
// discards that string.
void PutSetting(Json& document, std::string_view path, Json value) {
  if (!document.IsObject()) document = Json::MakeObject();
  const auto [parent, key] = SplitPath(path);
  if (parent.empty()) {
    document[key] = std::move(value);
    return;
  }
  Json& object = document[parent];
  if (!object.IsObject()) object = Json::MakeObject();
  object[key] = std::move(value);
}

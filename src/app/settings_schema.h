// Every key of agent\config.json: its JSON type, its value in a new document,
// and the fallback a reader uses when the key is absent or of another type.
// The table is data, built once; read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

// Where the model catalogue is fetched when the setting names nothing: the
// maker's download server (models/catalogue.h).
std::string DefaultModelsURL();

enum class TSettingType { String, Integer, Number, Boolean, Object };

struct TSettingKey {
  std::string path;  // "sendStats", or "brain.port" for a key of a role object
  TSettingType type = TSettingType::String;
  bool inNew = false;  // part of a new document, with newValue
  Json newValue;
  Json fallback;       // null for the role objects: absent means nothing
  bool secret = false;  // an API key: stored protected, never printed
};

// The table, in the order a new document holds its keys: the role objects,
// the other keys of a new document, the keys added later, then each role
// object's keys.
const std::vector<TSettingKey>& SettingKeys();
// The entry of a dotted path, or nullptr for a key the program does not know.
const TSettingKey* FindSettingKey(std::string_view path);

// The new document: exactly the keys marked new, in the table's order.
Json DefaultSettingsDocument();

// True when `value` is of `type` ("integer" also takes a number with no fraction).
bool HasSettingType(const Json& value, TSettingType type);
const char* SettingTypeName(TSettingType type);

// The value at a dotted path ("brain.apiKey"), or nullptr.
const Json* FindSetting(const Json& document, std::string_view path);
// The value at `path` when present and of the key's type, else the key's
// fallback (null for a key not in the table).
Json SettingOrFallback(const Json& document, std::string_view path);
// Sets the value at a dotted path; a parent that is not an object becomes one.
void PutSetting(Json& document, std::string_view path, Json value);

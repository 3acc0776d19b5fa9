// The model catalogue (agent\models.json): one array of entries per role, in
// the order of preference, each with its files and machine requirements.
// Read anew each time it is used; entries stay JSON objects because several
// parts of the program read their own fields of them. Also where an entry's
// files go on disk. Main thread (the refresh thread touches only the file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

// The maker's download server; the catalogue and the update description are
// fetched from fixed paths on it.
inline constexpr const char* kMakerDownloadServer = "https://download.quavel.ai";
inline constexpr const char* kCataloguePath = "/download/agent/models.json";
inline constexpr const char* kUpdatePath = "/download/agent/update.json";

// The catalogue address: the setting "modelsURL" trimmed (empty: no refresh),
// or the maker's when the setting is absent.
std::string CatalogueURL(const Json& settings);
// The maker's catalogue address.
std::string DefaultCatalogueURL();
// The update description lives on the server the catalogue comes from (the
// maker's, or the one "modelsURL" names): one setting moves both, so a test
// or a company mirror never reaches the maker. Empty when there is none.
std::string UpdateURL(const Json& settings);

// programFolder + "agent" + "models.json".
std::string CataloguePath(std::string_view programFolder);
// The catalogue file as a JSON object, or an error naming the file.
Result<Json> LoadCatalogue(const std::string& path);
// Its "version": an integer, or -1 when missing, unreadable or not an integer.
int64_t CatalogueVersion(const Json& catalogue);

// The role's array of entries (nullptr when missing or not an array).
const Json* RoleEntries(const Json* catalogue, std::string_view role);

// The program's build number: the last dot-separated part of its version
// ("0.4.2.117" -> 117), 0 when that is no number.
int64_t BuildNumberOf(std::string_view version);

// Withdrawn: "disabled" is true, or "minBuild" is above this program's build.
bool IsWithdrawn(const Json& entry, int64_t programBuild);
// The entry's "name" (empty when none).
std::string EntryName(const Json& entry);
// "size" of the "model" and "mmproj" parts, plus every "files" element's.
int64_t EntrySize(const Json& entry);
// The "size" of one part object, 0 when absent or not an integer.
int64_t PartSize(const Json& part);

// The file name a download address names: the text after the last "/" once
// any query or fragment is removed. Empty when that is not a plain file name
// (separators, "..", reserved characters): an address from outside never
// steers a download out of its folder.
std::string UrlFileName(std::string_view url);
// A name that may be used as one path component as it is.
bool IsPlainFileName(std::string_view name);

// The models folder: the setting "modelsPath" (trimmed) when it names an
// existing folder, else programFolder + "agent" + "model", created when missing.
std::string ModelsFolder(const Json& settings, std::string_view programFolder);
// The entry's own subfolder of the models folder: its model file's name
// without extension; the models folder itself for an entry without a model
// address.
std::string EntryFolder(std::string_view modelsFolder, const Json& entry);
// Where an entry part ("model" or "mmproj") is stored; empty when the part has
// no usable address.
std::string PartTarget(std::string_view modelsFolder, const Json& entry, std::string_view part);
// Where one element of an entry's "files" is stored: "media", its "role", its
// "name" below the models folder; empty when role or name is not a plain name.
std::string MediaPartPath(std::string_view modelsFolder, const Json& filePart);

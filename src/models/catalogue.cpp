/*
 * Turns settings and catalogue JSON into addresses, disk paths, versions and sizes. Absent or
 * wrongly typed fields give an empty string, 0 or -1 instead of an error, and only LoadCatalogue
 * reports failures. Download targets are built from addresses: UrlFileName keeps one plain name
 * after the last slash. EntryFolder derives the entry's subfolder from the model file's name, and
 * PartTarget places each part inside it. MediaPartPath builds media paths from the catalogue's
 * role and name, each checked by IsPlainFileName.
 */
#include "models/catalogue.h"

#include "base/files.h"
#include "base/text.h"

std::string CatalogueURL(const Json& settings) {
  const Json* url = settings.Find("modelsURL");
  // A string setting is trimmed but may end up empty. Only an absent or non-string setting falls
  // back to the default.
  if (!url || !url->IsString()) return DefaultCatalogueURL();
  return Trim(url->StringRef());
}

std::string DefaultCatalogueURL() { return std::string(kMakerDownloadServer) + kCataloguePath; }

std::string UpdateURL(const Json& settings) {
  const std::string catalogue = CatalogueURL(settings);
  const size_t scheme = catalogue.find("://");
  if (scheme == std::string::npos) return {};
  const size_t path = catalogue.find_first_of("/?#", scheme + 3);
  return catalogue.substr(0, path) + kUpdatePath;
}

std::string CataloguePath(std::string_view programFolder) {
  return JoinPath(JoinPath(programFolder, "agent"), "models.json");
}

Result<Json> LoadCatalogue(const std::string& path) {
  // Files larger than 64 MiB are refused before parsing.
  Result<std::string> text = ReadFileBytes(path, 64u << 20);
  if (!text.ok()) return MakeError(text.error());
  Result<Json> catalogue = Json::Parse(*text);
  if (!catalogue.ok()) return MakeError("the model catalogue " + path + " is not JSON: " + catalogue.error());
  if (!catalogue->IsObject()) return MakeError("the model catalogue " + path + " is not a JSON object");
  return catalogue;
}

int64_t CatalogueVersion(const Json& catalogue) {
  const Json* version = catalogue.IsObject() ? catalogue.Find("version") : nullptr;
  // Only an integer counts, so a fractional or quoted version gives -1, just like a missing one.
  return version && version->IsInt() ? version->AsInt() : -1;
}

const Json* RoleEntries(const Json* catalogue, std::string_view role) {
  if (!catalogue || !catalogue->IsObject()) return nullptr;
  const Json* entries = catalogue->Find(role);
  return entries && entries->IsArray() ? entries : nullptr;
}

int64_t BuildNumberOf(std::string_view version) {
  const size_t dot = version.rfind('.');
  const std::string last = Trim(dot == std::string_view::npos ? version : version.substr(dot + 1));
  if (last.empty() || last.size() > 18) return 0;
  int64_t build = 0;
  for (const char c : last) {
    if (c < '0' || c > '9') return 0;
    build = build * 10 + (c - '0');
  }
  return build;
}

bool IsWithdrawn(const Json& entry, int64_t programBuild) {
  if (entry["disabled"].AsBool(false)) return true;
  const Json* minBuild = entry.Find("minBuild");
  // For example, minBuild 120 withdraws the entry for build 117. A non-integer minBuild is
  // ignored.
  return minBuild && minBuild->IsInt() && minBuild->AsInt() > programBuild;
}

std::string EntryName(const Json& entry) { return entry["name"].AsString(); }

int64_t PartSize(const Json& part) {
  const Json* size = part.IsObject() ? part.Find("size") : nullptr;
  return size && size->IsInt() ? size->AsInt() : 0;
}

// A missing part contributes 0, and a "files" value that is not an array adds nothing.
int64_t EntrySize(const Json& entry) {
  int64_t size = PartSize(entry["model"]) + PartSize(entry["mmproj"]);
  const Json& files = entry["files"];
  if (files.IsArray()) {
    for (const Json& file : files.GetItems()) size += PartSize(file);
  }
  return size;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;  // Windows drops them: another file
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string UrlFileName(std::string_view url) {
  const size_t end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  const size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return IsPlainFileName(name) ? std::string(name) : std::string();
}

std::string ModelsFolder(const Json& settings, std::string_view programFolder) {
  const std::string chosen = Trim(settings["modelsPath"].AsString());
  // A chosen folder is used only when it already exists. Otherwise the default folder is used and
  // created.
  if (!chosen.empty() && FolderExists(chosen)) return chosen;
  const std::string folder = JoinPath(JoinPath(programFolder, "agent"), "model");
  (void)MakeFolders(folder);  // a folder that cannot be made fails the download that needs it
  return folder;
}

// For example, ".../Mid-Q4.bin" gives the folder "Mid-Q4". The dot > 0 test keeps a name like ".x"
// whole. The second check catches names that stripping made invalid, such as "a..bin" becoming
// "a." with a trailing dot.
std::string EntryFolder(std::string_view modelsFolder, const Json& entry) {
  std::string name = UrlFileName(entry["model"]["url"].AsString());
  if (name.empty()) return std::string(modelsFolder);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (!IsPlainFileName(name)) return std::string(modelsFolder);
  return JoinPath(modelsFolder, name);
}

// Every part is stored in the folder named after the model file, so the mmproj file sits beside
// the model.
std::string PartTarget(std::string_view modelsFolder, const Json& entry, std::string_view part) {
  const std::string name = UrlFileName(entry[part]["url"].AsString());
  if (name.empty()) return {};
  return JoinPath(EntryFolder(modelsFolder, entry), name);
}

// The path is models folder, then "media", then role, then name. Role and name each must be a
// single plain component.
std::string MediaPartPath(std::string_view modelsFolder, const Json& filePart) {
  const std::string role = filePart["role"].AsString();
  const std::string name = filePart["name"].AsString();
  if (!IsPlainFileName(role) || !IsPlainFileName(name)) return {};
  return JoinPath(JoinPath(JoinPath(modelsFolder, "media"), role), name);
}

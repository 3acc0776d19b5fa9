/*
 * Turns settings and the catalogue into download jobs. For each role in use, it resolves the
 * catalogue entry and compares each part's target with the path recorded in settings and with the
 * disk. When either differs, it writes the target into settings and appends a job, one per
 * destination. BuildModelDownloads reports a settings change by comparing dumps taken before and
 * after. A sorted summary of the jobs lets AskBeforeDownload and ApproveDownload skip a list
 * already approved or asked about. The media functions build jobs for image and video files and an
 * optional CUDA pack.
 */
#include "models/download_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "models/catalogue.h"

namespace {

const std::string& Text(const Json& object, std::string_view key) { return object[key].StringRef(); }

// The settings' role object, made when absent; nullptr when the key holds
// something else.
Json* RoleObject(Json& settings, std::string_view key) {
  // A missing role is created so its paths can be written. A role key holding a non-object gives
  // nullptr, and the caller skips that role.
  if (!settings.Has(key)) settings[key] = Json::MakeObject();
  Json* role = settings.Find(key);
  return role->IsObject() ? role : nullptr;
}

// A file that exists but is recorded under another path still counts as missing, so a changed
// models folder sends the part through AddJob again and its path is rewritten.
bool PartMissing(const Json& roleSettings, std::string_view pathKey, const std::string& target) {
  return Text(roleSettings, pathKey) != target || !FileExists(target);
}

TDLJob PartJob(const Json& part, std::string url, std::string dest, std::string name) {
  TDLJob job;
  job.URL = std::move(url);
  job.Dest = std::move(dest);
  job.Name = std::move(name);
  job.Size = PartSize(part);
  job.Sha256 = AsciiLower(Trim(Text(part, "sha256")));
  return job;
}

// Jobs are kept one per destination: two roles that resolve to the same file share one job, and
// the first job's fields stay.
void AppendOnce(TDLJobs& jobs, TDLJob job) {
  for (const TDLJob& queued : jobs) {
    if (queued.Dest == job.Dest) return;
  }
  jobs.push_back(std::move(job));
}

// The entry the role's "model" names, else the machine's choice.
const Json* NamedOrChosen(const Json* catalogue, std::string_view role, const Json& roleSettings,
                          const FitContext& fit) {
  return FindEntry(catalogue, role, Text(roleSettings, "model"), fit);
}

}  // namespace

bool NeedsDownload(const Json& roleSettings, const Json& entry, std::string_view modelsFolder) {
  const std::string model = PartTarget(modelsFolder, entry, "model");
  // An entry without a model part needs no download. The mmproj part is checked only when the
  // entry has one.
  if (model.empty()) return false;
  if (PartMissing(roleSettings, "modelPath", model)) return true;
  const std::string mmproj = PartTarget(modelsFolder, entry, "mmproj");
  return !mmproj.empty() && PartMissing(roleSettings, "mmprojPath", mmproj);
}

void AddJob(Json& roleSettings, std::string_view pathKey, const Json& entry, std::string_view part,
            std::string_view modelsFolder, TDLJobs& jobs) {
  const Json& object = entry[part];
  const std::string target = PartTarget(modelsFolder, entry, part);
  if (target.empty()) return;
  (void)MakeFolders(ParentFolder(target));  // a folder that cannot be made fails the download itself
  // The path is written before the file arrives, so settings already name the target the job
  // fills.
  if (Text(roleSettings, pathKey) != target) roleSettings[pathKey] = target;
  AppendOnce(jobs, PartJob(object, Text(object, "url"), target, UrlFileName(Text(object, "url"))));
}

void AddModelJobs(Json& roleSettings, const Json& entry, std::string_view modelsFolder, TDLJobs& jobs) {
  AddJob(roleSettings, "modelPath", entry, "model", modelsFolder, jobs);
  AddJob(roleSettings, "mmprojPath", entry, "mmproj", modelsFolder, jobs);
  roleSettings["model"] = EntryName(entry);
}

// Sorting makes the summary independent of role order: jobs for b.gguf of 200 and a.gguf of 100
// give "a.gguf:100", CR LF, "b.gguf:200".
std::string JobsSummary(const TDLJobs& jobs) {
  std::vector<std::string> lines;
  for (const TDLJob& job : jobs) lines.push_back(job.Name + ":" + std::to_string(job.Size));
  std::sort(lines.begin(), lines.end());
  std::string summary;
  for (const std::string& line : lines) {
    if (!summary.empty()) summary += "\r\n";
    summary += line;
  }
  return summary;
}

PreparedDownload BuildModelDownloads(Json& settings, const Json* catalogue, const PrepareContext& context) {
  PreparedDownload prepared;
  if (!settings.IsObject()) return prepared;
  // With no local role, no hearing and no voice typing asked for, the result has no jobs, an empty
  // summary and settingsChanged false.
  if (!context.brainLocal && !context.grounderLocal && !context.hearingAvailable && !context.voiceTypingAsked) {
    return prepared;
  }
  const std::string before = settings.Dump();
  // Without a catalogue, no jobs are built. The note is posted only when a local brain or grounder
  // has no file at its recorded path.
  if (!catalogue) {
    const auto lacksFile = [&](std::string_view role) {
      return !FileExists(Text(std::as_const(settings)[role], "modelPath"));
    };
    if ((context.brainLocal && lacksFile("brain")) || (context.grounderLocal && lacksFile("grounder"))) {
      if (context.post) context.post(kCatalogueMissingNote);
    }
    return prepared;
  }

  const std::string modelsFolder = ModelsFolder(settings, context.programFolder);
  const FitContext& fit = context.fit;
  TDLJobs& jobs = prepared.jobs;
  for (const char* role : {"brain", "grounder"}) {
    if (!(role == std::string_view("brain") ? context.brainLocal : context.grounderLocal)) continue;
    Json* roleSettings = RoleObject(settings, role);
    if (!roleSettings) continue;
    const Json* entry = ResolveRoleEntry(catalogue, *roleSettings, role, fit, context.post);
    if (entry && NeedsDownload(*roleSettings, *entry, modelsFolder)) AddModelJobs(*roleSettings, *entry, modelsFolder, jobs);
  }

  const Json* audio = settings.Find("audio");
  // Audio counts only when "on" is absent or true, a model is named and hearing was used this run.
  // The object is then looked up again for writing.
  if (audio && audio->IsObject() && (*audio)["on"].AsBool(true) && !Trim(Text(*audio, "model")).empty() &&
      context.hearingUsedThisRun) {
    Json& audioSettings = *settings.Find("audio");
    const Json* entry = NamedOrChosen(catalogue, "audio", audioSettings, fit);
    if (entry && NeedsDownload(audioSettings, *entry, modelsFolder)) AddModelJobs(audioSettings, *entry, modelsFolder, jobs);
  }

  // Transcription gets only its model part, no mmproj.
  if ((context.brainLocal || context.voiceTypingAsked) && context.whisperExists) {
    if (Json* transcribe = RoleObject(settings, "transcribe")) {
      const Json* entry = NamedOrChosen(catalogue, "transcribe", *transcribe, fit);
      if (entry && NeedsDownload(*transcribe, *entry, modelsFolder)) {
        AddJob(*transcribe, "modelPath", *entry, "model", modelsFolder, jobs);
        (*transcribe)["model"] = EntryName(*entry);
      }
    }
  }

  // RAG is on unless useRAG is false. A newly queued embedder also gets ctx from the entry's
  // integer maxCtx (else 2048) and pooling (else "mean").
  if (std::as_const(settings)["useRAG"].AsBool(true)) {
    if (Json* embedder = RoleObject(settings, "embedder")) {
      const Json* entry = NamedOrChosen(catalogue, "embed", *embedder, fit);
      if (entry && NeedsDownload(*embedder, *entry, modelsFolder)) {
        AddJob(*embedder, "modelPath", *entry, "model", modelsFolder, jobs);
        (*embedder)["model"] = EntryName(*entry);
        const Json* maxCtx = entry->Find("maxCtx");
        (*embedder)["ctx"] = maxCtx && maxCtx->IsInt() ? maxCtx->AsInt() : 2048;
        const std::string pooling = Text(*entry, "pooling");
        (*embedder)["pooling"] = pooling.empty() ? "mean" : pooling;
      }
    }
  }

  prepared.summary = JobsSummary(jobs);
  // An empty role object made by RoleObject also counts as a change.
  prepared.settingsChanged = settings.Dump() != before;
  return prepared;
}

bool AskBeforeDownload(const Json& settings, const std::string& summary, std::string& lastAskedThisRun,
                       bool pageReady, const TCapReport& report) {
  // The summary is recorded as asked even when the page is not ready or every row is good, so the
  // same list is not weighed again this run.
  if (settings["dlNeverAsk"].AsBool(false)) return false;
  if (summary == Text(settings, "dlApprovedFor") || summary == lastAskedThisRun) return false;
  lastAskedThisRun = summary;
  return pageReady && HasNonGoodRow(report);
}

void ApproveDownload(Json& settings, const std::string& summary, bool neverAsk) {
  // Storing the summary makes AskBeforeDownload return false for this exact list from then on.
  settings["dlApprovedFor"] = summary;
  if (neverAsk) settings["dlNeverAsk"] = true;
}

std::string MediaGeneratorFolder(std::string_view programFolder) {
  return JoinPath(JoinPath(programFolder, "win64"), "sd") + PathSeparator();
}

std::string CudaPackVersionFile(std::string_view generatorFolder) { return JoinPath(generatorFolder, "cudapack.ver"); }

MediaDownload MediaModelJobs(const Json* catalogue, std::string_view role, std::string_view name,
                             int64_t programBuild, const MediaContext& context) {
  MediaDownload download;
  const Json* entry = FindEntryByName(catalogue, role, name, programBuild);
  if (!entry || !(*entry)["files"].IsArray()) return download;
  for (const Json& part : (*entry)["files"].GetItems()) {
    // cudaDll parts are skipped here and in MediaModelReady. A part whose path comes back empty,
    // or whose file is already present, adds no job.
    if (Text(part, "role") == "cudaDll") continue;
    const std::string path = MediaPartPath(context.modelsFolder, part);
    if (path.empty() || FileExists(path)) continue;
    (void)MakeFolders(ParentFolder(path));
    AppendOnce(download.jobs, PartJob(part, Text(part, "url"), path, Text(part, "name")));
  }

  const Json& pack = (*entry)["cudaPack2"];
  const std::string version = Trim(Text(pack, "name"));
  const std::string packFile = UrlFileName(Text(pack, "url"));
  // The pack is considered only when it has a name, its url ends in a file name and
  // context.nvidiaUsable is set.
  if (version.empty() || packFile.empty() || !context.nvidiaUsable) return download;
  const Result<std::string> installed = ReadFileBytes(CudaPackVersionFile(context.generatorFolder), 4096);
  const bool current = installed.ok() && Trim(*installed) == version;
  // A pack whose recorded version matches is still fetched unless the optional callback exists and
  // reports that the generator lists CUDA. The pack's job unpacks into the generator folder.
  if (current && context.generatorListsCuda && context.generatorListsCuda()) return download;
  download.pendingPackVersion = version;
  TDLJob job = PartJob(pack, Text(pack, "url"), JoinPath(context.generatorFolder, packFile), packFile);
  job.UnzipTo = context.generatorFolder;
  AppendOnce(download.jobs, std::move(job));
  return download;
}

bool MediaModelReady(const Json& settings, const Json* catalogue, std::string_view kind, const FitContext& fit,
                     std::string_view modelsFolder) {
  // A kind containing "video" checks the video role and reads media.videoModel; any other kind
  // checks the image role and reads media.imageModel.
  const std::string role = kind.find("video") != std::string_view::npos ? "video" : "image";
  const Json* entry = FindEntry(catalogue, role, Text(settings["media"], role + "Model"), fit);
  if (!entry || !(*entry)["files"].IsArray()) return false;
  // Ready only when every non-cudaDll file exists. A part whose path comes back empty makes the
  // model not ready.
  for (const Json& part : (*entry)["files"].GetItems()) {
    if (Text(part, "role") == "cudaDll") continue;
    const std::string path = MediaPartPath(modelsFolder, part);
    if (path.empty() || !FileExists(path)) return false;
  }
  return true;
}

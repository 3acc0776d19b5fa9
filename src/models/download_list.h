// The download list for the roles in use: which catalogue files are missing,
// where they go, the settings that point at them, and whether the user is
// asked first. Pure decisions over the settings document and the catalogue;
// the main window starts the engine with the result. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "models/capability_report.h"
#include "models/download_job.h"
#include "models/model_choice.h"

inline constexpr const char* kCatalogueMissingNote =
    "⚠️ agent\\models.json is missing or invalid — cannot download the AI models.";
inline constexpr const char* kDownloadDeclinedNote =
    "Nothing was downloaded. When you want to choose a model — one you already run, or an online one such as NVIDIA "
    "with a free key — open Settings. [[nvidia]] [[settings]]";

// True when the entry's model file (then its projector) is not where the
// role's "modelPath" ("mmprojPath") says, or not there yet.
bool NeedsDownload(const Json& roleSettings, const Json& entry, std::string_view modelsFolder);
// Queues one part ("model" or "mmproj") of the entry into its subfolder and
// points roleSettings[pathKey] at it. A file already in the list (two roles
// sharing a model) is not queued twice.
void AddJob(Json& roleSettings, std::string_view pathKey, const Json& entry, std::string_view part,
            std::string_view modelsFolder, TDLJobs& jobs);
// Model and projector, and the role's "model" := the entry's name.
void AddModelJobs(Json& roleSettings, const Json& entry, std::string_view modelsFolder, TDLJobs& jobs);

// One line "Name:Size" per job, sorted, joined with CR LF: what the user
// approves, compared with "dlApprovedFor".
std::string JobsSummary(const TDLJobs& jobs);

// What the main window knows at the moment it prepares the models.
struct PrepareContext {
  std::string programFolder;
  bool brainLocal = false;
  bool grounderLocal = false;
  bool hearingAvailable = false;
  bool voiceTypingAsked = false;
  bool hearingUsedThisRun = false;
  bool whisperExists = false;  // ToolsDir + "whisper\whisper-cli.exe"
  FitContext fit;
  NotePoster post;  // the chat notes: model switches, a missing catalogue
};

struct PreparedDownload {
  TDLJobs jobs;
  std::string summary;           // empty when there are no jobs
  bool settingsChanged = false;  // save them before starting
};

// The files the roles in use still need. `catalogue` is nullptr when the file
// is missing or unreadable (the user is told when a local model has no file).
PreparedDownload BuildModelDownloads(Json& settings, const Json* catalogue, const PrepareContext& context);

// Whether to show the machine report and wait for the user's answer. Not when
// downloads are approved once and for all, for a list already approved, or
// for one already asked about in this run (remembered in lastAskedThisRun);
// and only when the page can show the report and it holds a row worse than
// good.
bool AskBeforeDownload(const Json& settings, const std::string& summary, std::string& lastAskedThisRun,
                       bool pageReady, const TCapReport& report);
// The user approved `summary` (and maybe every later download).
void ApproveDownload(Json& settings, const std::string& summary, bool neverAsk);

// Media models (pictures and videos): parts stored under the models folder's
// "media" folder, and the NVIDIA acceleration pack of the generator.
struct MediaContext {
  std::string modelsFolder;
  std::string generatorFolder;  // MediaGeneratorFolder
  bool nvidiaUsable = false;    // an NVIDIA card the generator can use
  // Asked only when the pack's version file is current.
  std::function<bool()> generatorListsCuda;
};

struct MediaDownload {
  TDLJobs jobs;
  std::string pendingPackVersion;  // the pack's version when it is among the jobs
};

// programFolder + "win64" + "sd", ending with a separator.
std::string MediaGeneratorFolder(std::string_view programFolder);
// The file holding the installed acceleration pack's version.
std::string CudaPackVersionFile(std::string_view generatorFolder);

// The jobs for the named image or video entry's missing parts (and the pack
// when the card can use it and it is not installed); none when there is no
// such entry or it lists no files.
MediaDownload MediaModelJobs(const Json* catalogue, std::string_view role, std::string_view name,
                             int64_t programBuild, const MediaContext& context);
// Every part of the media model the settings choose ("media" "imageModel" or
// "videoModel", else the machine's choice) is on disk.
bool MediaModelReady(const Json& settings, const Json* catalogue, std::string_view kind, const FitContext& fit,
                     std::string_view modelsFolder);

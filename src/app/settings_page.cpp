// TfrmSetting's flows: filling, the page's messages, the provider reaction,
// the toggles, the buttons, closing and the console timer. What the page is
// sent is built in settings_page_calls.cpp.
#include "app/settings_page.h"

#include <utility>

#include "app/settings_page_calls.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "models/providers.h"

namespace {

constexpr const char* kRestartQuestion = "Restarting all llama servers, are you sure?";
constexpr const char* kResetQuestion = "Resetting RAG and Memory, are you sure?";
constexpr const char* kStopTaskFirst = "Please stop the running task before resetting RAG.";
constexpr const char* kLicencesMissing = "licenses\\THIRD-PARTY.txt is missing from this installation.";
// A page that lost its connection this many console ticks in a row was closed
// without its Close button (the tab or browser went away).
constexpr int kGoneTicks = 3;

// Indexed by TServerRole. These are also the role objects whose port members SetPort writes.
const char* const kRoleNames[] = {"brain", "grounder", "embedder"};

// Accepts one to six decimal digits only, so there is no sign, no space and no overflow; anything
// else returns fallback. "65536" parses, and SetPort then rejects it by range.
int ParseIndex(const std::string& text, int fallback) {
  if (text.empty() || text.size() > 6) return fallback;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Holds all of the page's state. host and settings are references, so both must outlive the page.
struct TSettingsPage::State {
  State(TPageHost& h, TSettingsStore& st, TSettingsPageSetup su) : host(h), settings(st), setup(std::move(su)) {}

  TPageHost& host;
  TSettingsStore& settings;
  TSettingsPageSetup setup;
  TSettingsControls controls;

  bool visible = false;     // shown and filled
  bool pageLoaded = false;  // the page has loaded (a window of its own)
  bool windowShown = false;  // the window of its own was asked to show
  bool loading = false;
  // Set when a saved control change means the models should start again; FormClose consumes it.
  bool changed = false;
  // The provider and key as of the last filling or close, so a usage event is sent only when they
  // differ.
  std::string rememberedProvider;
  std::string rememberedKey;
  int page = -1;  // the page shown; -1 until the first filling picks one
  int pendingProvider = -1;  // ShowProviderPage waiting for the page to load
  std::string pendingQuestion;  // the button whose Yes/No question is open
  bool consoleVisible[3] = {false, false, false};
  bool consoleHasText[3] = {false, false, false};
  int goneTicks = 0;
  // These guard against a second restart or reset while one is still running.
  bool restarting = false;
  bool resetting = false;
  // Asynchronous callbacks hold a weak_ptr to this flag and see it expire once State is destroyed.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  const TSettingsPageHooks& Hooks() const { return setup.hooks; }
  bool HasDocument() const { return settings.HasDocument(); }
  void Call(const std::string& call) { host.RunScript(call); }
  void Save() {
    // A failed save is only logged; the in-memory document keeps the change.
    if (Status saved = settings.Save(); !saved) LogWarning("The settings were not saved: " + saved.error());
  }
  std::vector<std::string> ModelList(const std::string& provider, const std::string& baseURL,
                                     const std::string& apiKey, const std::string& role) const {
    // Without a modelList hook every list is empty.
    return Hooks().modelList ? Hooks().modelList(provider, baseURL, apiKey, role) : std::vector<std::string>();
  }
  std::string ProviderName() const {
    const int p = controls.provider;
    return p >= 0 && p < static_cast<int>(kProviderTable.size()) ? std::string(kProviderTable[static_cast<size_t>(p)].name)
                                                                  : std::string();
  }
  void SendState(bool showing = false) {
    // Sends the whole control state in one script call; showing marks the call made while the
    // window is being shown.
    Call(SettingsFillCall(controls, page, ProviderLook(controls.provider), showing));
  }

  void Fill();
  void FillBrainModels(bool keep);
  void ProviderReaction();
  void SaveTheControls();
  void SetToggle(const std::string& id, bool on);
  void SetValue(const std::string& id, const std::string& value);
  void SetPort(int role, const std::string& value);
  void SelectPage(int index);
  void ApplyProvider(int index);
  void Click(const std::string& id);
  void Answer(const std::string& id, bool yes);
  void Restart();
  void ResetRetrieval();
};

TSettingsPage::TSettingsPage(TPageHost& host, TSettingsStore& settings, TSettingsPageSetup setup)
    : s_(std::make_unique<State>(host, settings, std::move(setup))) {}

TSettingsPage::~TSettingsPage() { *s_->alive = false; }

TPageHostEvents TSettingsPage::HostEvents() {
  TPageHostEvents events;
  // The lambdas capture this, so the host must stop calling them before the page is destroyed.
  events.onPageLoaded = [this] { OnPageLoaded(); };
  events.onMessage = [this](const std::string& message) { OnMessage(message); };
  return events;
}

bool TSettingsPage::Visible() const { return s_->visible; }
const TSettingsControls& TSettingsPage::Controls() const { return s_->controls; }

void TSettingsPage::Show() {
  State& s = *s_;
  // A page that is its own window is filled only once it has loaded; OnPageLoaded covers loading
  // that finishes after Show. Otherwise an already connected page is filled at once, and a missing
  // page is opened through the hook.
  if (s.setup.pageIsWindow) {
    s.windowShown = true;
    if (s.Hooks().openWindow) s.Hooks().openWindow();
    if (s.pageLoaded && !s.visible) FormShow();
    return;
  }
  // A page open in the browser is the window shown already; a page still
  // open after its Close button shows the window again where it is.
  if (s.visible) return;
  if (s.Hooks().pageConnected && s.Hooks().pageConnected()) {
    FormShow();
    return;
  }
  if (s.Hooks().openWindow) s.Hooks().openWindow();
}

void TSettingsPage::ShowProviderPage(int index) {
  State& s = *s_;
  // While the window is visible the provider applies at once.
  if (s.visible) {
    s.ApplyProvider(index);
    return;
  }
  // Hidden: the showing fills the controls first, then the provider follows.
  s.pendingProvider = index;
  Show();
}

void TSettingsPage::OnPageLoaded() {
  State& s = *s_;
  s.pageLoaded = true;
  // In window mode the page may load before Show is called, so filling waits for windowShown.
  if (!s.setup.pageIsWindow || s.windowShown) FormShow();
}

void TSettingsPage::FormShow() {
  State& s = *s_;
  s.visible = true;
  s.goneTicks = 0;
  // Per-showing state is reset before filling, so an old question or the console flags of a
  // previous showing do not carry over. A pending provider is applied last, after the controls
  // hold the document's values.
  s.pendingQuestion.clear();
  for (bool& text : s.consoleHasText) text = false;
  for (bool& shown : s.consoleVisible) shown = false;
  s.Fill();
  s.SendState(/*showing=*/true);
  s.Call(SettingsConsolesCall(s.consoleVisible));
  if (s.pendingProvider >= 0) {
    const int index = s.pendingProvider;
    s.pendingProvider = -1;
    s.ApplyProvider(index);
  }
}

// FormShow: the controls from the settings document.
void TSettingsPage::State::Fill() {
  // Without a document the controls keep their previous values, although FormShow still sends
  // them.
  if (!HasDocument()) return;
  const Json& d = settings.Document();
  TSettingsControls& c = controls;
  for (int role = 0; role < 3; ++role) c.ports[role] = StoredPort(d, static_cast<TServerRole>(role));
  const TSettingsLiveOptions live = Hooks().liveOptions ? Hooks().liveOptions() : TSettingsLiveOptions{};
  // Setting a toggle writes its value back, as its change handler does.
  if (live.hasSession) SetToggle("tgbConfirm", live.options.autoConfirm);
  SetToggle("tgbGrid", live.options.screenGrid);
  SetToggle("tgbMark", live.options.screenMark);
  SetToggle("tgbHide", live.options.windowHide);
  SetToggle("tgbStats", d["sendStats"].AsBool(true));
  c.skillsFolder = JoinPath(JoinPath(setup.programFolder, "agent"), "skill");
  c.modelsFolder = d["modelsPath"].AsString();
  c.mmoPATH = d["PATH"].AsString();

  // While loading is set, SaveTheControls and ProviderReaction do nothing, so filling the controls
  // never writes them back.
  loading = true;
  c.editName = d["userName"].AsString();
  c.mmoInstructions = d["userNotes"].AsString();
  const Json& brain = d["brain"];
  // A missing or unknown provider name selects the internal provider; if several rows match, the
  // last one wins.
  const std::string provider = brain["provider"].AsString("Internal");
  c.provider = kInternalProvider;
  for (size_t i = 0; i < kProviderTable.size(); ++i) {
    if (kProviderTable[i].name == provider) c.provider = static_cast<int>(i);
  }
  c.edtBrainBaseURL = brain["baseURL"].AsString();
  c.edtBrainAPIKey = brain["apiKey"].AsString();
  rememberedProvider = ProviderName();
  rememberedKey = c.edtBrainAPIKey;
  c.brainModel.text = brain["model"].AsString();
  // The stored model is kept in the box even when the list lacks it.
  c.brainModel.Fill(ModelList(provider, c.edtBrainBaseURL, c.edtBrainAPIKey, "brain"), c.brainModel.text);
  // Missing values read as 262144 and 32768, giving 4K through "256K - model max" with 32K
  // selected.
  c.ctx = ContextList(brain["maxCtx"].AsInt(262144), brain["ctx"].AsInt(32768));
  c.fseBrainTemp = brain["temperature"].AsDouble(0.85);
  c.tgbGrounderSame = d["grounderSameAsBrain"].AsBool(true);
  c.grounderModel.Fill(ModelList("Internal", "", "", "grounder"), d["grounder"]["model"].AsString());
  c.tgbAudioOn = d["audio"]["on"].AsBool(true);
  // A stored audio model the list lacks is not kept: the recogniser is chosen instead.
  c.audioModel.Fill(ModelList("Internal", "", "", "audio"), "");
  c.audioModel.items.insert(c.audioModel.items.begin(), std::string(kWhisperItem));
  const std::string audio = d["audio"]["model"].AsString();
  c.audioModel.text = std::string(kWhisperItem);
  for (const std::string& item : c.audioModel.items) {
    if (!audio.empty() && item == audio) c.audioModel.text = item;
  }
  const Json& media = d["media"];
  c.imageModel.Fill(ModelList("Internal", "", "", "image"), media["imageModel"].AsString());
  c.videoModel.Fill(ModelList("Internal", "", "", "video"), media["videoModel"].AsString());
  c.imageSize = ImageSizeList(Hooks().vramMB ? Hooks().vramMB() : 0, media["imageSize"].AsInt(1));
  c.videoSize = VideoSizeList(media["videoSize"].AsInt(0));
  c.videoLength = VideoLengthList(media["videoLength"].AsInt(0));
  loading = false;
  // changed is cleared after filling, so only later edits start the models on close.
  changed = false;

  // The stored page is used only on the first filling; later showings keep the page selected last.
  if (page < 0) {
    const int stored = static_cast<int>(d["settingPage"].AsInt(0));
    page = stored >= 0 && stored < kSettingPageCount ? stored : 0;
  }
}

// Filling the model box for the brain with the provider, address and key in the controls.
void TSettingsPage::State::FillBrainModels(bool keep) {
  TSettingsControls& c = controls;
  // Passing false empties the kept text, so the text becomes the first listed model.
  c.brainModel.Fill(ModelList(ProviderName(), c.edtBrainBaseURL, c.edtBrainAPIKey, "brain"),
                    keep ? c.brainModel.text : std::string());
}

// cmbBrainProviderChange, after the selection changed (never while loading).
void TSettingsPage::State::ProviderReaction() {
  TSettingsControls& c = controls;
  // Ignored while filling or when no provider is selected.
  if (c.provider < 0 || loading) return;
  c.edtBrainBaseURL = ProviderBaseURL(c.edtBrainBaseURL, c.provider);
  // The box is refilled for the new provider with nothing kept. The row's default model, when it
  // has one, then overrides the first listed model even if it is unlisted.
  c.brainModel.text.clear();
  FillBrainModels(false);
  const std::string_view model = kProviderTable[static_cast<size_t>(c.provider)].defaultModel;
  if (!model.empty()) c.brainModel.text = std::string(model);
  SaveTheControls();
}

// Marks changed only when something was written; while loading, nothing is.
void TSettingsPage::State::SaveTheControls() {
  if (loading || !HasDocument()) return;
  SaveControls(controls, settings.Document());
  Save();
  changed = true;
}

void TSettingsPage::State::SetToggle(const std::string& id, bool on) {
  TSettingsControls& c = controls;
  // A live option goes to the control, to the running session through setLiveOption, and to the
  // document's top-level key of the same name, which is saved at once. It does not mark changed.
  const auto live = [&](const char* key, bool& control) {
    control = on;
    if (Hooks().setLiveOption) Hooks().setLiveOption(key, on);
    if (!HasDocument()) return;
    settings.Document()[key] = on;
    Save();
  };
  if (id == "tgbConfirm") {
    // Ignored without a session; the liveOptions hook is called anew to check.
    if (Hooks().liveOptions && Hooks().liveOptions().hasSession) live("autoConfirm", c.tgbConfirm);
  } else if (id == "tgbGrid") {
    live("screenGrid", c.tgbGrid);
  } else if (id == "tgbMark") {
    live("screenMark", c.tgbMark);
  } else if (id == "tgbHide") {
    live("windowHide", c.tgbHide);
  } else if (id == "tgbStats") {
    // sendStats goes only to the document, not to a live option, and does not mark changed.
    c.tgbStats = on;
    if (!HasDocument()) return;
    settings.Document()["sendStats"] = on;
    Save();
  } else if (id == "tgbGrounderSame") {
    // The grounder and audio toggles go through SaveTheControls, so they mark changed and the
    // models start again on close.
    c.tgbGrounderSame = on;
    SaveTheControls();
  } else if (id == "tgbAudioOn") {
    c.tgbAudioOn = on;
    SaveTheControls();
  }
}

// cmbChange and the other single-value controls.
void TSettingsPage::State::SetValue(const std::string& id, const std::string& value) {
  TSettingsControls& c = controls;
  // Lists and model boxes take an item index and ignore one that is out of range or unparseable.
  // Every branch that reaches the end saves all the controls.
  const auto pick = [&](TChoiceList& list) {
    const int index = ParseIndex(value, -1);
    if (index >= 0 && index < static_cast<int>(list.items.size())) list.selected = index;
  };
  const auto pickModel = [&](TModelBox& box) {
    const int index = ParseIndex(value, -1);
    if (index >= 0 && index < static_cast<int>(box.items.size())) box.text = box.items[static_cast<size_t>(index)];
  };
  if (id == "editName") {
    c.editName = value;
  } else if (id == "mmoInstructions") {
    c.mmoInstructions = value;
  } else if (id == "edtBrainBaseURL") {
    c.edtBrainBaseURL = value;
  } else if (id == "edtBrainAPIKey") {
    c.edtBrainAPIKey = value;
  } else if (id == "cmbBrainModel") {
    // The text of an editable box; a fixed list ("Internal") takes only its items.
    if (!ProviderLook(c.provider).modelEditable) {
      bool listed = false;
      for (const std::string& item : c.brainModel.items) listed = listed || item == value;
      if (!listed) return;
    }
    c.brainModel.text = value;
  } else if (id == "cmbBrainCtx") {
    pick(c.ctx);
  } else if (id == "fseBrainTemp") {
    char* end = nullptr;
    const double t = std::strtod(value.c_str(), &end);
    // Rejects text with no leading number and any value outside 0 to 1; the negated test also
    // rejects NaN. Text after the number is ignored.
    if (end == value.c_str() || !(t >= 0 && t <= 1)) return;
    c.fseBrainTemp = t;
  } else if (id == "cmbGrounderModel") {
    pickModel(c.grounderModel);
  } else if (id == "cmbAudioModel") {
    pickModel(c.audioModel);
  } else if (id == "cmbMediaImageModel") {
    pickModel(c.imageModel);
  } else if (id == "cmbMediaVideoModel") {
    pickModel(c.videoModel);
  } else if (id == "cmbMediaImageSize") {
    pick(c.imageSize);
  } else if (id == "cmbMediaVideoSize") {
    pick(c.videoSize);
  } else if (id == "cmbMediaVideoLength") {
    pick(c.videoLength);
  } else if (id == "mmoPATH") {
    // mmoPATHChange: only "PATH", and not a model change.
    c.mmoPATH = value;
    if (!HasDocument()) return;
    settings.Document()["PATH"] = value;
    Save();
    // Returns early so that a PATH edit is not saved as a control change and does not mark
    // changed.
    return;
  } else if (id == "speBrainPort") {
    return SetPort(kServerBrain, value);
  } else if (id == "speGrounderPort") {
    return SetPort(kServerGrounder, value);
  } else if (id == "speEmbedderPort") {
    return SetPort(kServerEmbedder, value);
  } else if (id == "cmbBrainProvider") {
    const int index = ParseIndex(value, -1);
    // Reselecting the current provider does nothing. Otherwise the reaction replaces the address
    // and model, and the whole state is resent.
    if (index < 0 || index >= static_cast<int>(kProviderTable.size()) || index == c.provider) return;
    c.provider = index;
    ProviderReaction();
    SendState();
    return;
  } else {
    return;  // not a control of this window
  }
  SaveTheControls();
}

// spePortChange: the three ports together.
void TSettingsPage::State::SetPort(int role, const std::string& value) {
  const int port = ParseIndex(value, -1);
  // A port must parse and lie in 1 to 65535. All three roles' ports are then written, creating any
  // missing role object, so the document holds the full set after any single change.
  if (port < 1 || port > 65535) return;
  controls.ports[role] = port;
  if (!HasDocument()) return;
  Json& d = settings.Document();
  for (int r = 0; r < 3; ++r) {
    Json& object = d[kRoleNames[r]];
    if (!object.IsObject()) object = Json::MakeObject();
    object["port"] = controls.ports[r];
  }
  Save();
  if (!loading) changed = true;
}

// trvMainChange.
void TSettingsPage::State::SelectPage(int index) {
  // Out-of-range indices, including the -1 of an unparseable message, are ignored.
  if (index < 0 || index >= kSettingPageCount) return;
  page = index;
  // Written with the next save.
  if (HasDocument()) settings.Document()["settingPage"] = index;
}

void TSettingsPage::State::ApplyProvider(int index) {
  // Always switches to the brain page and sends the state. The reaction runs only for a valid
  // provider different from the current one, and the key field is focused when that provider takes
  // a key.
  SelectPage(kBrainPage);
  if (index >= 0 && index < static_cast<int>(kProviderTable.size()) && controls.provider != index) {
    controls.provider = index;
    ProviderReaction();
  }
  SendState();
  if (ProviderLook(controls.provider).apiKeyEnabled) Call(SettingsFocusKeyCall());
}

void TSettingsPage::State::Click(const std::string& id) {
  const TSettingsControls& c = controls;
  const auto open = [this](const std::string& target) {
    // An empty target, or a missing shellOpen hook, does nothing.
    if (!target.empty() && Hooks().shellOpen) Hooks().shellOpen(target);
  };
  const auto row = [&]() -> const TProviderRow* {
    return c.provider >= 0 && c.provider < static_cast<int>(kProviderTable.size())
               ? &kProviderTable[static_cast<size_t>(c.provider)]
               : nullptr;
  };
  if (id == "btnRestart") {
    // Restart and reset both ask first. The answer comes back as an "answer" message and is
    // checked against pendingQuestion.
    if (restarting) return;
    pendingQuestion = id;
    Call(SettingsAskCall(id, kRestartQuestion));
  } else if (id == "btnResetRAG") {
    ResetRetrieval();
  } else if (id == "btnSkillShowFolder") {
    open(c.skillsFolder);
  } else if (id == "btnModelShowFolder") {
    open(c.modelsFolder);
  } else if (id == "btnSkillShowFolder1") {
    if (Hooks().showSkillEditor) Hooks().showSkillEditor();
  } else if (id == "btnBrain" || id == "btnGrounder" || id == "btnEmbedder") {
    const int role = id == "btnBrain" ? kServerBrain : id == "btnGrounder" ? kServerGrounder : kServerEmbedder;
    // A server's local address opens only while its console is shown, which means a local server
    // that has produced log text.
    if (consoleVisible[role]) open("http://localhost:" + std::to_string(c.ports[role]));
  } else if (id == "btnPATHAdd") {
    const std::string folder = Hooks().chooseFolder ? Hooks().chooseFolder("") : std::string();
    if (folder.empty()) return;
    std::string path = controls.mmoPATH;
    // Appends the folder on a new line, adding CRLF unless the text already ends with a newline.
    // It then goes through SetValue, so PATH is saved just like a typed change.
    if (!path.empty() && path.back() != '\n') path += "\r\n";
    SetValue("mmoPATH", path + folder);
    SendState();
  } else if (id == "btnModelFolder") {
    // The chooser starts at the current folder. A cancelled choice, or no document, changes
    // nothing.
    const std::string folder = Hooks().chooseFolder ? Hooks().chooseFolder(c.modelsFolder) : std::string();
    if (folder.empty() || !HasDocument()) return;
    controls.modelsFolder = folder;
    settings.Document()["modelsPath"] = folder;
    Save();
    SendState();
  } else if (id == "btnLicences") {
    const std::string file = JoinPath(JoinPath(setup.programFolder, "licenses"), "THIRD-PARTY.txt");
    if (FileExists(file)) {
      open(file);
    } else {
      Call(SettingsTellCall(kLicencesMissing));
    }
  } else if (id == "lblBrainProviderWebsite") {
    if (const TProviderRow* r = row()) open(std::string(r->website));
  } else if (id == "lblBrainAPIKeyURL") {
    if (const TProviderRow* r = row()) open(std::string(r->keyPage));
  } else if (id == "lblSetup") {
    open(std::string(kSetupGuidePage));
  } else if (id == "lblWeb") {
    open(std::string(kMakerWebSite));
  } else if (id == "lblSupport") {
    open(std::string(kMakerContactPage));
  }
}

void TSettingsPage::State::Answer(const std::string& id, bool yes) {
  // Only the answer to the open question counts, and only once. A stale or repeated answer is
  // dropped, and No just closes the question.
  if (id.empty() || id != pendingQuestion) return;
  pendingQuestion.clear();
  if (!yes) return;
  if (id == "btnRestart") Restart();
  if (id == "btnResetRAG") {
    resetting = true;
    Call(SettingsBusyCall("btnResetRAG", true));
    // The three files are removed before the reset hook runs. A failed removal is logged and the
    // remaining files are still tried.
    const std::string agent = JoinPath(setup.programFolder, "agent");
    const std::string skill = JoinPath(agent, "skill");
    for (const std::string& file :
         {JoinPath(skill, "Memory.Skill"), JoinPath(skill, "Task.Skill"), JoinPath(agent, "rag.json")}) {
      if (!FileExists(file)) continue;  // a missing file is no error
      if (Status removed = RemoveFile(file); !removed) LogWarning("Reset: " + removed.error());
    }
    if (Hooks().chatModelsLoading) Hooks().chatModelsLoading(true, "Skills");
    // done may run later from the hook, and the weak pointer makes it do nothing once State is
    // gone. Without the hook, done runs at once.
    std::weak_ptr<bool> alive = this->alive;
    auto done = [this, alive] {
      if (alive.expired()) return;
      resetting = false;
      if (Hooks().chatModelsLoading) Hooks().chatModelsLoading(false, "");
      Call(SettingsBusyCall("btnResetRAG", false));
    };
    if (Hooks().resetRetrieval) {
      Hooks().resetRetrieval(done);
    } else {
      done();
    }
  }
}

// btnRestartClick after its Yes.
void TSettingsPage::State::Restart() {
  // The flag and the busy state are set and cleared around a synchronous hook call, so they last
  // only while restartServers runs. The console text flags are cleared so the panes hide until new
  // output arrives.
  restarting = true;
  Call(SettingsBusyCall("btnRestart", true));
  Call(SettingsLogClearCall());
  for (bool& text : consoleHasText) text = false;
  if (Hooks().restartServers) Hooks().restartServers();
  restarting = false;
  Call(SettingsBusyCall("btnRestart", false));
}

// btnResetRAGClick: refused while a task runs, else asked.
void TSettingsPage::State::ResetRetrieval() {
  // Does nothing while a reset is running or when there is no reset hook.
  if (resetting || !Hooks().resetRetrieval) return;
  if (Hooks().taskRunning && Hooks().taskRunning()) {
    Call(SettingsTellCall(kStopTaskFirst));
    return;
  }
  pendingQuestion = "btnResetRAG";
  Call(SettingsAskCall("btnResetRAG", kResetQuestion));
}

void TSettingsPage::OnMessage(const std::string& message) {
  State& s = *s_;
  Result<Json> parsed = Json::Parse(message);
  // Messages are JSON objects whose type, id and value are read as strings; anything else is
  // dropped. A "close" message is handled even while hidden, but every other type needs a visible
  // window.
  if (!parsed.ok() || !parsed->IsObject()) return;
  const std::string type = (*parsed)["type"].AsString();
  const std::string id = (*parsed)["id"].AsString();
  const std::string value = (*parsed)["value"].AsString();
  if (type == "close") {
    const bool wasVisible = s.visible;
    FormClose();
    // The hide hook is called only when this message actually closed a visible window.
    if (wasVisible && s.Hooks().hideWindow) s.Hooks().hideWindow();
    return;
  }
  if (!s.visible) return;  // a page that was closed does not change settings
  if (type == "set") {
    if (id.rfind("tgb", 0) == 0) {
      // A toggle arrives as "1" for on, and any other value is off. The grounder and audio toggles
      // resend the whole state afterwards.
      s.SetToggle(id, value == "1");
      if (id == "tgbGrounderSame" || id == "tgbAudioOn") s.SendState();
    } else {
      s.SetValue(id, value);
    }
  } else if (type == "page") {
    s.SelectPage(ParseIndex(value, -1));
  } else if (type == "click") {
    s.Click(id);
  } else if (type == "answer") {
    s.Answer(id, value == "yes");
  } else if (type == "credit") {
    const std::string address = CreditAddress(ParseIndex(value, -1));
    // Does nothing when CreditAddress returns an empty address or there is no shellOpen hook.
    if (!address.empty() && s.Hooks().shellOpen) s.Hooks().shellOpen(address);
  }
}

void TSettingsPage::FormClose() {
  State& s = *s_;
  // Saves the document and reports a provider change or a newly entered key as usage events. It
  // then tells the page, and starts the models only when a control change was saved since the last
  // filling. A blank or unchanged key sends no event, and the key is remembered either way.
  if (!s.visible) return;
  s.visible = false;
  s.windowShown = false;
  s.pendingQuestion.clear();
  if (s.HasDocument()) s.Save();
  const std::string provider = s.ProviderName();
  if (!provider.empty() && provider != s.rememberedProvider) {
    s.rememberedProvider = provider;
    if (s.Hooks().usageEvent) s.Hooks().usageEvent("provider set: " + provider);
  }
  const std::string& key = s.controls.edtBrainAPIKey;
  if (!Trim(key).empty() && key != s.rememberedKey && s.Hooks().usageEvent) s.Hooks().usageEvent("key entered");
  s.rememberedKey = key;
  s.Call(SettingsClosedCall());
  if (!s.changed) return;
  s.changed = false;
  if (s.Hooks().startModels) s.Hooks().startModels();
}

void TSettingsPage::ConsoleTimer() {
  // Runs on each console tick. While hidden, server output is drained rather than shown. While
  // visible, a connection lost for kGoneTicks ticks in a row closes the window; otherwise each
  // local server's new log text is sent. The console panes are resent only when the set of panes
  // with text changes.
  State& s = *s_;
  const auto exists = [&](int role) {
    return s.Hooks().serverExists && s.Hooks().serverExists(static_cast<TServerRole>(role));
  };
  const auto local = [&](int role) {
    // The embedder always counts as local; output from a non-local server is drained without being
    // shown.
    return role == kServerEmbedder || (s.Hooks().roleLocal && s.Hooks().roleLocal(static_cast<TServerRole>(role)));
  };
  if (!s.visible) {
    for (int role = 0; role < 3; ++role) {
      if (exists(role) && s.Hooks().drainServer) s.Hooks().drainServer(static_cast<TServerRole>(role));
    }
    return;
  }
  // A browser tab closed without the Close button counts as the window closing.
  if (s.Hooks().pageConnected && !s.Hooks().pageConnected()) {
    if (++s.goneTicks >= kGoneTicks) FormClose();
    return;
  }
  s.goneTicks = 0;
  bool shown[3];
  for (int role = 0; role < 3; ++role) {
    const auto r = static_cast<TServerRole>(role);
    shown[role] = false;
    if (!exists(role)) continue;
    if (!local(role)) {
      if (s.Hooks().drainServer) s.Hooks().drainServer(r);
      continue;
    }
    const std::string text = s.Hooks().takeServerLog ? s.Hooks().takeServerLog(r) : std::string();
    if (!text.empty()) {
      s.consoleHasText[role] = true;
      s.Call(SettingsLogCall(kRoleNames[role], text));
    }
    // A console stays shown once it has received text in this showing, until FormShow or Restart
    // clears its flag.
    shown[role] = s.consoleHasText[role];
  }
  bool same = true;
  for (int role = 0; role < 3; ++role) same = same && shown[role] == s.consoleVisible[role];
  if (same) return;
  for (int role = 0; role < 3; ++role) s.consoleVisible[role] = shown[role];
  s.Call(SettingsConsolesCall(s.consoleVisible));
}

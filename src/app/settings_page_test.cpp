/*
 * Tests TSettingsPage against a host that records every script call and hook lambdas that count or
 * log their calls. The settings store sits on agent/config.json inside a scratch folder. Page
 * messages are built as JSON objects {type,id,value} and handed to OnMessage. Results are checked
 * through the recorded calls, the file on disk, Controls() and the fixture's counters. The last
 * test checks ContextList, ImageSizeList, VideoLengthList and VideoSizeList directly, without a
 * page.
 */
#include "app/settings_page.h"

#include <gtest/gtest.h>

#include "app/settings_page_calls.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

// Only RunScript does work here: it stores each script text and reports success. The other
// overrides are no-ops, and the zoom stays at 1.0.
class RecordingHost : public TPageHost {
 public:
  void SetEvents(TPageHostEvents) override {}
  Status Open() override { return {}; }
  bool RunScript(const std::string& call) override {
    calls.push_back(call);
    return true;
  }
  double ZoomFactor() const override { return 1.0; }
  void SetZoomFactor(double) override {}
  void Focus() override {}
  void SetVisible(bool) override {}

  std::vector<std::string> calls;
  // All calls joined with newlines, so that one find covers every text sent to the page, as the
  // key test needs.
  std::string All() const {
    std::string all;
    for (const std::string& call : calls) all += call + "\n";
    return all;
  }
  // The state of the last settingsFill call.
  Json LastState() const {
    // Searches from the newest call. rfind(kFill, 0) == 0 is a prefix test, and the substr drops
    // the prefix and the closing ");" (2 characters), so "settingsFill({...});" yields "{...}". A
    // parse failure, or no fill at all, gives a null Json.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      constexpr std::string_view kFill = "settingsFill(";
      if (it->rfind(kFill, 0) == 0) return Json::Parse(it->substr(kFill.size(), it->size() - kFill.size() - 2)).value_or(Json());
    }
    return Json();
  }
};

// The arguments of one modelList call, kept so tests can check which provider, address and key a
// list was asked with.
struct ListAsk {
  std::string provider, baseURL, apiKey, role;
};

class SettingsPageTest : public ::testing::Test {
 protected:
  // The store's file is folder/agent/config.json. The result of Load is ignored, and the page is
  // built in browser mode.
  SettingsPageTest() : settings_(JoinPath(JoinPath(folder_.path(), "agent"), "config.json")) {
    (void)settings_.Load();
    MakePage(false);
  }
  // Replaces page_, destroying the previous page. The hooks capture `this`, so each one reads or
  // updates the fixture's fields when the page calls it.
  void MakePage(bool pageIsWindow) {
    TSettingsPageSetup setup;
    setup.pageIsWindow = pageIsWindow;
    setup.programFolder = folder_.path();
    setup.version = "1.2.3";
    TSettingsPageHooks& h = setup.hooks;
    h.openWindow = [this] { ++opened_; };
    h.hideWindow = [this] { ++hidden_; };
    h.pageConnected = [this] { return connected_; };
    h.modelList = [this](const std::string& provider, const std::string& baseURL, const std::string& apiKey,
                         const std::string& role) {
      asks_.push_back({provider, baseURL, apiKey, role});
      // Internal's list is derived from the role: "brain" gives brain-a and brain-b. This is why,
      // in the write-through test, cmbGrounderModel "1" stores "grounder-b".
      if (provider == "Internal") return std::vector<std::string>{role + "-a", role + "-b"};
      return std::vector<std::string>{"remote-1", "remote-2"};
    };
    h.liveOptions = [this] { return live_; };
    h.setLiveOption = [this](const std::string& key, bool on) { liveSet_.push_back(key + "=" + (on ? "1" : "0")); };
    h.startModels = [this] { ++startups_; };
    h.restartServers = [this] { ++restarts_; };
    h.taskRunning = [this] { return taskRunning_; };
    // `done` runs synchronously here, so the reset's whole end has finished before OnMessage
    // returns. Tests can therefore check loading_ and the busy call at once.
    h.resetRetrieval = [this](std::function<void()> done) {
      ++resets_;
      done();
    };
    h.chatModelsLoading = [this](bool on, const std::string& label) {
      loading_.push_back((on ? "on " : "off ") + label);
    };
    h.serverExists = [](TServerRole) { return true; };
    // Only the brain can be made non-local; every other role is always local.
    h.roleLocal = [this](TServerRole role) { return role != kServerBrain || brainLocal_; };
    // std::exchange hands over the pending output and empties it, so a second tick without new
    // output finds "".
    h.takeServerLog = [this](TServerRole role) { return std::exchange(logs_[role], std::string()); };
    h.drainServer = [this](TServerRole role) { drained_.push_back(role); };
    h.shellOpen = [this](const std::string& target) { opens_.push_back(target); };
    h.usageEvent = [this](const std::string& text) { usage_.push_back(text); };
    h.vramMB = [] { return int64_t{0}; };
    page_ = std::make_unique<TSettingsPage>(host_, settings_, std::move(setup));
  }

  void Load() { page_->OnPageLoaded(); }
  // The value is always a string, such as "1" for a toggle or an index like "5" for a list.
  void Set(const std::string& id, const std::string& value) {
    Json message = Json::MakeObject();
    message["type"] = "set";
    message["id"] = id;
    message["value"] = value;
    page_->OnMessage(message.Dump());
  }
  void Message(const std::string& type, const std::string& id, const std::string& value = "") {
    Json message = Json::MakeObject();
    message["type"] = type;
    message["id"] = id;
    message["value"] = value;
    page_->OnMessage(message.Dump());
  }
  // The settings as the file holds them (keys still protected).
  Json File() const {
    // Reads the raw file, so protected keys appear as stored. A missing or unparsable file gives a
    // null Json.
    return Json::Parse(ReadFileBytes(settings_.path()).value_or("")).value_or(Json());
  }

  ScratchFolder folder_;
  TSettingsStore settings_;
  RecordingHost host_;
  std::unique_ptr<TSettingsPage> page_;
  int opened_ = 0, hidden_ = 0, startups_ = 0, restarts_ = 0, resets_ = 0;
  bool connected_ = true, taskRunning_ = false, brainLocal_ = true;
  // A session exists and its options are default-constructed.
  TSettingsLiveOptions live_{true, TSessionOptions{}};
  std::vector<ListAsk> asks_;
  std::vector<std::string> liveSet_, loading_, opens_, usage_;
  // Indexed by TServerRole value.
  std::string logs_[3];
  std::vector<TServerRole> drained_;
};

// Each control writes its setting through at once (the file is rewritten).
TEST_F(SettingsPageTest, EachControlWritesItsSettingThrough) {
  // The page must be loaded before controls react; a closed page ignores set messages (see the
  // provider page test).
  Load();
  const struct {
    const char* control;
    const char* value;
    const char* object;  // "" for a top-level key
    const char* key;
    Json written;
  } kCases[] = {
      {"editName", "Ana", "", "userName", Json("Ana")},
      {"mmoInstructions", "Be brief.\r\nAsk first.", "", "userNotes", Json("Be brief.\r\nAsk first.")},
      {"edtBrainBaseURL", "http://127.0.0.1:9/v1/chat/completions", "brain", "baseURL",
       Json("http://127.0.0.1:9/v1/chat/completions")},
      {"cmbBrainModel", "brain-b", "brain", "model", Json("brain-b")},
      {"cmbBrainCtx", "1", "brain", "ctx", Json(8192)},
      {"fseBrainTemp", "0.35", "brain", "temperature", Json(0.35)},
      {"cmbGrounderModel", "1", "grounder", "model", Json("grounder-b")},
      {"cmbAudioModel", "2", "audio", "model", Json("audio-b")},
      {"cmbAudioModel", "0", "audio", "model", Json("")},  // "Whisper (speech only)" is no model
      {"cmbMediaImageModel", "1", "media", "imageModel", Json("image-b")},
      {"cmbMediaImageSize", "3", "media", "imageSize", Json(3)},
      {"cmbMediaVideoSize", "2", "media", "videoSize", Json(2)},
      {"cmbMediaVideoLength", "1", "media", "videoLength", Json(1)},
      {"mmoPATH", "C:\\Tools\r\nD:\\bin", "", "PATH", Json("C:\\Tools\r\nD:\\bin")},
      {"speBrainPort", "9001", "brain", "port", Json(9001)},
      {"speEmbedderPort", "9003", "embedder", "port", Json(9003)},
      {"tgbStats", "0", "", "sendStats", Json(false)},
      {"tgbConfirm", "1", "", "autoConfirm", Json(true)},
      {"tgbGrid", "1", "", "screenGrid", Json(true)},
      {"tgbMark", "0", "", "screenMark", Json(false)},
      {"tgbHide", "1", "", "windowHide", Json(true)},
      {"tgbGrounderSame", "0", "", "grounderSameAsBrain", Json(false)},
      {"tgbAudioOn", "0", "audio", "on", Json(false)},
  };
  // Each value is read back from the file right after its set, which proves the setting is written
  // through at once. Numbers map through lists: cmbBrainCtx "1" is the second context item (8K),
  // so 8192 is stored. cmbAudioModel "2" is "audio-b" because item 0 is the Whisper entry, and
  // index "0" stores "".
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.control) + " = " + c.value);
    Set(c.control, c.value);
    const Json file = File();
    const Json& holder = *c.object ? file[c.object] : file;
    EXPECT_EQ(holder[c.key], c.written) << holder[c.key].Dump();
  }
  // The live options follow their toggles at once.
  EXPECT_EQ(liveSet_.back(), "windowHide=1");
  // Values that are no value of their control change nothing.
  Set("cmbBrainCtx", "99");
  // 7 lies outside the temperature range the page accepts, 70000 is above the largest port number
  // 65535, and provider index 42 is past the table's end.
  Set("fseBrainTemp", "7");
  Set("speBrainPort", "70000");
  Set("cmbBrainProvider", "42");
  const Json file = File();
  // These are still the values from the cases above (index 1 gave 8192, and so on), so each
  // rejected value left its setting untouched.
  EXPECT_EQ(file["brain"]["ctx"], Json(8192));
  EXPECT_EQ(file["brain"]["temperature"], Json(0.35));
  EXPECT_EQ(file["brain"]["port"], Json(9001));
  EXPECT_EQ(file["brain"]["provider"], Json("Internal"));
}

TEST_F(SettingsPageTest, FillingShowsTheStoredSettingsAndFallsBackWhereTheyAreOff) {
  Json& d = settings_.Document();
  d["brain"]["provider"] = "NoSuchProvider";
  d["brain"]["model"] = "my-own";
  d["brain"]["maxCtx"] = 131072;
  d["brain"]["ctx"] = 32768;
  d["audio"]["model"] = "gone-model";
  d["media"]["imageSize"] = 9;
  d["settingPage"] = 3;
  Load();
  const TSettingsControls& c = page_->Controls();
  // An unknown stored provider is shown as Internal in the provider list.
  EXPECT_EQ(c.provider, kInternalProvider);
  // The list comes from the provider as stored; a stored model missing from
  // it goes first and stays chosen.
  EXPECT_EQ(asks_.front().provider, "NoSuchProvider");
  // The stored "my-own" is missing from the returned list, so it is put first and stays chosen.
  EXPECT_EQ(c.brainModel.items, (std::vector<std::string>{"my-own", "remote-1", "remote-2"}));
  EXPECT_EQ(c.brainModel.text, "my-own");
  // 131072 = 128 × 1024, so the last context item reads "128K - model max".
  EXPECT_EQ(c.ctx.items.back(), "128K - model max");
  EXPECT_EQ(c.ctx.items[static_cast<size_t>(c.ctx.selected)], "32K");
  // "gone-model" is absent from the audio list, so the box falls back to the Whisper item.
  EXPECT_EQ(c.audioModel.items.front(), kWhisperItem);
  EXPECT_EQ(c.audioModel.text, kWhisperItem);
  // The stored image size 9 is past the list's end, so the selection falls back to index 1.
  EXPECT_EQ(c.imageSize.selected, 1);
  EXPECT_EQ(host_.LastState()["page"].AsInt(), 3);
  // Filling alone is no change: closing does not start the models again.
  page_->FormClose();
  EXPECT_EQ(startups_, 0);
}

// A stored key stays on this side: the page learns only that one is set, and
// a key typed in is stored protected and never sent back.
TEST_F(SettingsPageTest, KeysAreNeverSentToThePage) {
  constexpr const char* kStored = "sk-stored-abcdef0123456789";
  constexpr const char* kTyped = "nvapi-typed-9876543210fedcba";
  settings_.Document()["brain"]["apiKey"] = kStored;
  ASSERT_TRUE(settings_.Save().ok());
  Load();
  EXPECT_TRUE(host_.LastState()["values"]["apiKeySet"].AsBool());
  Set("edtBrainAPIKey", kTyped);
  // Index 5 (OpenAI) makes the page send the whole state again, and ShowProviderPage(8) switches
  // to NVIDIA with its own fill.
  Set("cmbBrainProvider", "5");  // a reaction that sends the whole state again
  page_->ShowProviderPage(8);
  page_->FormClose();
  page_->OnPageLoaded();  // shown again
  // Neither the stored key nor the typed one appears in any text sent to the page, across fills,
  // reactions, closing and showing again.
  EXPECT_EQ(host_.All().find(kStored), std::string::npos);
  EXPECT_EQ(host_.All().find(kTyped), std::string::npos);
  // The document in memory holds the typed key in plain text, while the file holds a
  // "dpapi:"-prefixed form that does not contain it.
  EXPECT_EQ(settings_.Document()["brain"]["apiKey"].AsString(), kTyped);
  const std::string onDisk = ReadFileBytes(settings_.path()).value_or("");
  EXPECT_EQ(onDisk.find(kTyped), std::string::npos);
  EXPECT_EQ(File()["brain"]["apiKey"].AsString().rfind("dpapi:", 0), 0u);
  // The provider's model list was asked with the key that is in the field.
  bool askedWithKey = false;
  for (const ListAsk& ask : asks_) askedWithKey = askedWithKey || (ask.provider == "NVIDIA" && ask.apiKey == kTyped);
  EXPECT_TRUE(askedWithKey);
  // Only two usage events are expected: the NVIDIA choice through ShowProviderPage and the key
  // entry. The OpenAI choice through the list adds none in this sequence.
  EXPECT_EQ(usage_, (std::vector<std::string>{"provider set: NVIDIA", "key entered"}));
}

TEST_F(SettingsPageTest, ChoosingAProviderFillsItsAddressAndModels) {
  Load();
  // On a fresh store the provider is Internal, whose fixed list makes the model box not editable.
  EXPECT_TRUE(host_.LastState()["look"]["modelEditable"].IsBool());
  EXPECT_FALSE(host_.LastState()["look"]["modelEditable"].AsBool());
  Set("cmbBrainProvider", "5");  // OpenAI after Internal
  const TSettingsControls& c = page_->Controls();
  EXPECT_EQ(c.edtBrainBaseURL, "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(asks_.back().provider, "OpenAI");
  EXPECT_EQ(asks_.back().baseURL, c.edtBrainBaseURL);
  EXPECT_EQ(c.brainModel.items, (std::vector<std::string>{"remote-1", "remote-2"}));
  // The box takes the first model the remote list returns.
  EXPECT_EQ(c.brainModel.text, "remote-1");
  EXPECT_EQ(File()["brain"]["provider"].AsString(), "OpenAI");
  EXPECT_TRUE(host_.LastState()["look"]["getOneVisible"].AsBool());
  Set("cmbBrainModel", "my-typed-model");  // an editable box takes any text
  EXPECT_EQ(File()["brain"]["model"].AsString(), "my-typed-model");
  Set("cmbBrainProvider", "0");  // Custom: that address belonged to OpenAI
  // "-" replaces the OpenAI address, since that address came from the previous provider and not
  // from the user.
  EXPECT_EQ(page_->Controls().edtBrainBaseURL, "-");
  Set("edtBrainBaseURL", "http://127.0.0.1:5000/v1/chat/completions");
  Set("cmbBrainProvider", "4");  // an address of the user's own is kept
  // An address the user typed is kept when the provider changes to index 4.
  EXPECT_EQ(page_->Controls().edtBrainBaseURL, "http://127.0.0.1:5000/v1/chat/completions");
  Set("cmbBrainProvider", "1");
  Set("cmbBrainModel", "not-in-the-list");  // the fixed list of Internal takes only its items
  // Index 1 is Internal, whose box is fixed: typed text outside its list leaves the first item,
  // brain-a, chosen.
  EXPECT_EQ(page_->Controls().brainModel.text, "brain-a");
}

TEST_F(SettingsPageTest, ProviderPageOnAFreshInstallationChoosesNvidiaAndClosingStartsTheModels) {
  connected_ = false;  // no settings tab open yet: the browser opens one
  page_->ShowProviderPage(8);
  // Browser mode with no connected tab asks the window hook to open one, and no script runs until
  // the page reports it loaded.
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(host_.calls.size(), 0u);  // nothing before the page loaded
  connected_ = true;
  Load();
  // Index 8 chooses NVIDIA, and the load picks that provider's model, stores the provider and
  // remembers the brain page.
  EXPECT_EQ(page_->Controls().brainModel.text, "nvidia/nemotron-3.5-super-vl-120b-a12b");
  EXPECT_EQ(File()["brain"]["provider"].AsString(), "NVIDIA");
  EXPECT_EQ(File()["settingPage"].AsInt(), kBrainPage);
  // The key field is focused only after the fill, so the focus call is the last one sent.
  EXPECT_EQ(host_.calls.back(), SettingsFocusKeyCall());
  EXPECT_EQ(host_.LastState()["page"].AsInt(), kBrainPage);
  Message("close", "");
  // Closing after a provider change starts the models once.
  EXPECT_EQ(startups_, 1);
  EXPECT_EQ(usage_, (std::vector<std::string>{"provider set: NVIDIA"}));
  EXPECT_FALSE(page_->Visible());
  // A closed page changes nothing any more.
  Set("editName", "late");
  // After closing, a set message is ignored and the file keeps userName "".
  EXPECT_EQ(File()["userName"].AsString(), "");
  page_->FormClose();
  // A second close after the first starts nothing more.
  EXPECT_EQ(startups_, 1);
}

// A window of its own loads its page once, hidden: it is filled when shown,
// and its Close button hides it.
TEST_F(SettingsPageTest, AWindowOfItsOwnIsFilledWhenShownNotWhenLoaded) {
  // Window mode: the page loads once, hidden, and a load alone sends no script.
  MakePage(true);
  Load();
  EXPECT_FALSE(page_->Visible());
  EXPECT_TRUE(host_.calls.empty());
  page_->Show();
  EXPECT_EQ(opened_, 1);
  EXPECT_TRUE(page_->Visible());
  EXPECT_FALSE(host_.LastState().IsNull());
  // The page's Close button goes through hideWindow in this mode and marks the page not visible.
  Message("close", "");
  EXPECT_EQ(hidden_, 1);
  EXPECT_FALSE(page_->Visible());
  // Shown before the page loaded: the load fills it.
  MakePage(true);
  host_.calls.clear();
  // Shown before its page loaded: nothing is sent yet, and the following load fills the page with
  // provider 8 and focuses the key.
  page_->ShowProviderPage(8);
  EXPECT_TRUE(host_.calls.empty());
  Load();
  EXPECT_EQ(page_->Controls().provider, 8);
  EXPECT_EQ(host_.calls.back(), SettingsFocusKeyCall());
}

TEST_F(SettingsPageTest, ConsolePagesShowLocalServersOutput) {
  // The brain runs online, so its output is drained and not shown. The grounder's output is sent
  // before the console visibility call, while the embedder, local but with no output yet, stays
  // hidden.
  brainLocal_ = false;
  Load();
  host_.calls.clear();
  logs_[kServerBrain] = "brain line\n";
  logs_[kServerGrounder] = "grounder line\n";
  page_->ConsoleTimer();
  // The online brain is only drained; the grounder's output is shown with its page.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{SettingsLogCall("grounder", "grounder line\n"),
                                                   "settingsConsoles([false,true,false]);"}));
  EXPECT_EQ(drained_, (std::vector<TServerRole>{kServerBrain}));
  host_.calls.clear();
  page_->ConsoleTimer();
  // No new output from either server means no script at all for this tick.
  EXPECT_TRUE(host_.calls.empty());  // nothing new, nothing sent
  // A tab that went away counts as closed after a few ticks.
  connected_ = false;
  // Three ticks without a connected tab mark the page closed; the next tick drains all three
  // servers' pipes.
  for (int i = 0; i < 3; ++i) page_->ConsoleTimer();
  EXPECT_FALSE(page_->Visible());
  drained_.clear();
  page_->ConsoleTimer();
  EXPECT_EQ(drained_.size(), 3u);  // hidden: every server's pipe drained
  // Asked for again: the browser opens it anew, or, while the old tab is
  // still there, that tab is filled again.
  page_->Show();
  EXPECT_EQ(opened_, 1);
  connected_ = true;
  page_->Show();
  EXPECT_EQ(opened_, 1);
  EXPECT_TRUE(page_->Visible());
}

TEST_F(SettingsPageTest, RestartAndResetAskFirstAndResetRefusesDuringATask) {
  Load();
  const std::string skill = JoinPath(JoinPath(folder_.path(), "agent"), "skill");
  ASSERT_TRUE(MakeFolders(skill).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(skill, "Memory.Skill"), "m").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(skill, "Other.Skill"), "o").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(JoinPath(folder_.path(), "agent"), "rag.json"), "{}").ok());

  // While a task runs, the reset button only tells the user to stop the task. A later "yes" answer
  // is ignored, because no question was asked.
  taskRunning_ = true;
  Message("click", "btnResetRAG");
  EXPECT_EQ(host_.calls.back(), SettingsTellCall("Please stop the running task before resetting RAG."));
  Message("answer", "btnResetRAG", "yes");  // no question was asked
  EXPECT_EQ(resets_, 0);
  EXPECT_TRUE(FileExists(JoinPath(skill, "Memory.Skill")));

  taskRunning_ = false;
  Message("click", "btnResetRAG");
  EXPECT_EQ(host_.calls.back(), SettingsAskCall("btnResetRAG", "Resetting RAG and Memory, are you sure?"));
  // The confirmed reset deletes Memory.Skill and rag.json but keeps Other.Skill. It shows the
  // chat's "Skills" loading label, then clears it with an empty label, and finally re-enables the
  // button.
  Message("answer", "btnResetRAG", "yes");
  EXPECT_EQ(resets_, 1);
  EXPECT_FALSE(FileExists(JoinPath(skill, "Memory.Skill")));
  EXPECT_TRUE(FileExists(JoinPath(skill, "Other.Skill")));
  EXPECT_FALSE(FileExists(JoinPath(JoinPath(folder_.path(), "agent"), "rag.json")));
  EXPECT_EQ(loading_, (std::vector<std::string>{"on Skills", "off "}));
  EXPECT_EQ(host_.calls.back(), SettingsBusyCall("btnResetRAG", false));

  Message("click", "btnRestart");
  // "no" leaves the servers running, and only a "yes" after a new click restarts them.
  Message("answer", "btnRestart", "no");
  EXPECT_EQ(restarts_, 0);
  Message("click", "btnRestart");
  Message("answer", "btnRestart", "yes");
  EXPECT_EQ(restarts_, 1);
}

TEST(SettingsLists, ContextImageAndVideoLists) {
  const struct {
    int64_t maxCtx, ctx;
    const char* first;
    const char* last;
    const char* selected;
  } kContexts[] = {
      {262144, 32768, "4K", "256K - model max", "32K"},
      {131072, 32768, "4K", "128K - model max", "32K"},
      {100000, 32768, "4K", "97K - model max", "32K"},
      {1000, 2000, "4K", "16K - model max", "16K - model max"},  // both raised to 16K
      {65536, 200000, "4K", "195K - model max", "195K - model max"},
  };
  // The list always starts at 4K and ends at the larger of the model's maximum and the stored
  // context, shown in whole K rounded down. For example, 100000 / 1024 ≈ 97.6 gives 97K, 200000
  // gives 195K, and values under 16K are raised to 16K.
  for (const auto& c : kContexts) {
    SCOPED_TRACE(std::to_string(c.maxCtx) + "/" + std::to_string(c.ctx));
    const TChoiceList list = ContextList(c.maxCtx, c.ctx);
    ASSERT_FALSE(list.items.empty());
    EXPECT_EQ(list.items.front(), c.first);
    EXPECT_EQ(list.items.back(), c.last);
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.items[static_cast<size_t>(list.selected)], c.selected);
  }
  // 4K, 8K, 16K, 32K, 64K: the list doubles from 4K, so item 4 is 64K.
  EXPECT_EQ(ContextList(100000, 0).items[4], "64K");
  EXPECT_EQ(ContextFromText("97K - model max"), 97 * 1024);
  // "3K" and "lots" both give 0, while "97K - model max" parses back to 97 × 1024 = 99328.
  EXPECT_EQ(ContextFromText("3K"), 0);
  EXPECT_EQ(ContextFromText("lots"), 0);

  const TChoiceList small = ImageSizeList(8192, 1);
  // With 8192 MiB of graphics memory, every image size carries the CPU warning. With 10000 MiB, 1
  // megapixel is still clean and 2 megapixels is flagged.
  for (const std::string& item : small.items) EXPECT_NE(item.find(" - may run partly on the CPU"), std::string::npos) << item;
  EXPECT_EQ(ImageSizeList(0, 7).items,
            (std::vector<std::string>{"0.3 megapixels  (Fast)", "1 megapixels", "2 megapixels", "4 megapixels  (Slow)"}));
  // Selection index 7 is past the list's end, so it falls back to 1. With unknown memory (0), no
  // item carries the warning.
  EXPECT_EQ(ImageSizeList(0, 7).selected, 1);
  EXPECT_EQ(ImageSizeList(10000, 0).items[2], "2 megapixels - may run partly on the CPU");
  EXPECT_EQ(ImageSizeList(10000, 0).items[1], "1 megapixels");
  EXPECT_EQ(VideoLengthList(5).items,
            (std::vector<std::string>{"2 seconds", "3 seconds", "5 seconds  (Slow)", "10 seconds  (Very Slow)"}));
  // For the length list, index 5 is past its end and falls back to 0.
  EXPECT_EQ(VideoLengthList(5).selected, 0);
  EXPECT_EQ(VideoSizeList(2).items[2], "1280 x 720  (HD)");
}

}  // namespace

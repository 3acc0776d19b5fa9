// TfrmMain made in the test program: closing while a local model runs hides
// it to the tray, a second start's message brings it back, closing for good
// stores the bounds, and stored bounds are restored only when usable.
#include "agent/action_names.h"
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agent/action_fields.h"
#include "agent/agent_ops.h"
#include "agent/brain_session.h"
#include "app/single_instance.h"
#include "base/files.h"
#include "base/http_client.h"
#include "base/process.h"
#include "base/text.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"
#include "base/win_include.h"
#include "base/zip.h"
#include "tools/document_writer.h"

namespace {

// The local servers and downloads as a test sets them.
class FakeModels final : public TModelRuntime {
 public:
  explicit FakeModels(bool brainLocal) : brainLocal_(brainLocal) {}
  bool BrainIsLocal() override { return brainLocal_; }
  bool GrounderIsLocal() override { return false; }
  bool DownloadRunning() override { return false; }
  bool LocalBrainMissing() override { return false; }
  void CancelDownloadForExit() override {}

 private:
  bool brainLocal_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    // No page viewer on the test bed: the page goes to the browser, which the
    // bridge's test hook replaces by writing the address to this file.
    SetEnvironmentVariableW(L"AGENT_BRIDGE_URL_FILE", Utf8ToWide(UrlFile()).c_str());
  }
  void TearDown() override {
    form_.reset();
    SetEnvironmentVariableW(L"AGENT_BRIDGE_URL_FILE", nullptr);
    ShutdownMainThread();
  }

  std::string UrlFile() const { return JoinPath(folder_.path(), "browser-url.txt"); }

  std::string ConfigPath() const { return JoinPath(JoinPath(folder_.path(), "agent"), "config.json"); }

  void WriteConfig(const std::string& text) {
    ASSERT_TRUE(MakeFolders(JoinPath(folder_.path(), "agent")).ok());
    ASSERT_TRUE(WriteFileAtomic(ConfigPath(), text).ok());
  }

  void Open(bool brainLocal, const std::string& companion = "") {
    TMainWindowSetup setup;
    setup.programFolder = folder_.path();
    setup.args.companion = companion;
    setup.models = std::make_unique<FakeModels>(brainLocal);
    setup.endsProgram = false;
    form_ = std::make_unique<TfrmMain>(std::move(setup));
    ASSERT_TRUE(form_->Create().ok());
    form_->Show();
    window_ = reinterpret_cast<HWND>(form_->Handle());
    ASSERT_TRUE(IsWindowVisible(window_));
  }

  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  static RECT Bounds(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  }

  ScratchFolder folder_;
  std::unique_ptr<TfrmMain> form_;
  HWND window_ = nullptr;
};

TEST_F(MainWindowTest, ClosingWhileALocalModelRunsHidesToTheTray) {
  Open(/*brainLocal=*/true);
  SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(window_));
  EXPECT_TRUE(form_->TrayIconShown());
  EXPECT_FALSE(form_->Quitting());

  // A second start's request: shown again, the tray icon gone.
  SendMessageW(window_, ActivateMessage(), 0, 0);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_FALSE(form_->TrayIconShown());

  // "Quit" closes for good, storing the bounds on the way out.
  MoveWindow(window_, 120, 80, 700, 820, TRUE);
  const RECT bounds = Bounds(window_);
  form_->CloseForGood();
  Pump();
  EXPECT_FALSE(IsWindow(window_));
  auto stored = ReadFileBytes(ConfigPath());
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto document = Json::Parse(*stored);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ((*document)["winLeft"].AsInt(), bounds.left);
  EXPECT_EQ((*document)["winTop"].AsInt(), bounds.top);
  EXPECT_EQ((*document)["winWidth"].AsInt(), bounds.right - bounds.left);
  EXPECT_EQ((*document)["winHeight"].AsInt(), bounds.bottom - bounds.top);
  EXPECT_FALSE((*document)["winMax"].AsBool(true));
}

TEST_F(MainWindowTest, WithoutAPageViewerThePageGoesToTheBrowser) {
  Open(/*brainLocal=*/false);
  auto url = ReadFileBytes(UrlFile());
  ASSERT_TRUE(url.ok()) << "no address was handed to the browser";
  EXPECT_EQ(url->rfind("http://127.0.0.1:", 0), 0u) << *url;
  EXPECT_NE(url->find("/agent/agent.htm"), std::string::npos) << *url;
  // Asked for again (tray, second start) with no page connected: opened again.
  ASSERT_TRUE(RemoveFile(UrlFile()).ok());
  SendMessageW(window_, ActivateMessage(), 0, 0);
  auto again = ReadFileBytes(UrlFile());
  ASSERT_TRUE(again.ok()) << "the page was not opened again";
  EXPECT_EQ(*again, *url);
}

// A page in a "browser": the bridge's event stream read on a thread of its
// own, as the page's shim holds it open.
class PageStream {
 public:
  // `page`: another page of the bridge ("settings"), empty for the chat page.
  explicit PageStream(const std::string& pageUrl, const std::string& page = "") {
    const std::string base = pageUrl.substr(0, pageUrl.find("/agent/"));
    const std::string url = base + "/bridge/events?load=first" + (page.empty() ? "" : "&page=" + page);
    reader_ = std::thread([this, url] {
      HttpRequest request;
      request.url = url;
      (void)HttpSend(request, [this](std::string_view bytes) {
        std::lock_guard lock(mutex_);
        text_.append(bytes);
        return true;
      }, &abort_);
    });
  }
  ~PageStream() {
    abort_.Abort();
    reader_.join();
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  HttpAbort abort_;
  std::thread reader_;
};

TEST_F(MainWindowTest, ClosingWhileALocalModelRunsAndThePageIsReadyAsksThePage) {
  Open(/*brainLocal=*/true);
  auto url = ReadFileBytes(UrlFile());
  ASSERT_TRUE(url.ok());
  PageStream page(*url);
  // The page's first load makes the page side ready (it also focuses the input).
  for (int i = 0; i < 1200 && page.Text().find("textInput.focus()") == std::string::npos; ++i) PumpMainThread(50);
  ASSERT_NE(page.Text().find("textInput.focus()"), std::string::npos) << page.Text();

  SendMessageW(window_, WM_CLOSE, 0, 0);
  for (int i = 0; i < 1200 && page.Text().find("showCloseDialog(") == std::string::npos; ++i) PumpMainThread(50);
  EXPECT_NE(page.Text().find("showCloseDialog(false)"), std::string::npos) << page.Text();
  // The page offers to hide or quit; the window stays as it was.
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_FALSE(form_->TrayIconShown());
}

// "setting" opens the settings page of the same bridge in the browser; once
// it is connected the settings are filled into it, without the stored key.
TEST_F(MainWindowTest, SettingOpensTheSettingsPageOnTheBridge) {
  WriteConfig(R"({"brain":{"provider":"OpenAI","baseURL":"http://127.0.0.1:9/v1/chat/completions",)"
              R"("model":"vision-large","apiKey":"sk-window-test-0123456789"}})");
  Open(/*brainLocal=*/false);
  auto url = ReadFileBytes(UrlFile());
  ASSERT_TRUE(url.ok());
  PageStream page(*url);
  for (int i = 0; i < 1200 && page.Text().find("textInput.focus()") == std::string::npos; ++i) PumpMainThread(50);
  ASSERT_NE(page.Text().find("textInput.focus()"), std::string::npos) << page.Text();

  const std::string base = url->substr(0, url->find("/agent/agent.htm"));
  const std::string origin = base.substr(0, base.find('/', std::string("http://").size()));
  HttpRequest post;
  post.method = "POST";
  post.url = base + "/bridge/post";
  post.headers = {{"Origin", origin}, {"Content-Type", "text/plain"}};
  post.body = R"({"type":"setting"})";
  auto answered = HttpSend(post);
  ASSERT_TRUE(answered.ok()) << answered.error();
  const std::string settingsFile = UrlFile() + ".settings";
  for (int i = 0; i < 1200 && !FileExists(settingsFile); ++i) PumpMainThread(50);
  auto settingsUrl = ReadFileBytes(settingsFile);
  ASSERT_TRUE(settingsUrl.ok());
  EXPECT_EQ(*settingsUrl, base + "/agent/settings.htm");

  PageStream settings(*settingsUrl, "settings");
  for (int i = 0; i < 1200 && settings.Text().find("settingsFill(") == std::string::npos; ++i) PumpMainThread(50);
  const std::string text = settings.Text();
  EXPECT_NE(text.find("\"edtBrainBaseURL\":\"http://127.0.0.1:9/v1/chat/completions\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"apiKeySet\":true"), std::string::npos) << text;
  EXPECT_EQ(text.find("sk-window-test"), std::string::npos) << text;
  EXPECT_EQ(page.Text().find("settingsFill("), std::string::npos);  // the chat page gets none of it
}

TEST_F(MainWindowTest, APageLoadAppliesTheSettingsToTheSession) {
  WriteConfig(R"({"brain":{"provider":"OpenAI","baseURL":"https://models.example/v1","model":"vision-large",)"
              R"("reasoning":"High"}})");
  Open(/*brainLocal=*/false);
  ASSERT_EQ(form_->Session()->brain.model, "");  // nothing applied before the page loads
  auto url = ReadFileBytes(UrlFile());
  ASSERT_TRUE(url.ok());
  PageStream page(*url);
  for (int i = 0; i < 1200 && page.Text().find("V(\"reasonSelect\")") == std::string::npos; ++i) PumpMainThread(50);
  EXPECT_NE(page.Text().find("V(\"reasonSelect\").value = \"high\";"), std::string::npos) << page.Text();
  EXPECT_EQ(form_->Session()->brain.model, "vision-large");
  EXPECT_EQ(form_->Session()->brain.baseURL, "https://models.example/v1");
}

// Every information action the shipped prompt teaches has its handler in the
// window's operations, so none answers the brain "not available".
TEST_F(MainWindowTest, EveryInformationActionHasItsHandler) {
  Open(/*brainLocal=*/false);
  const TAgentOps& ops = form_->Session()->Ops();
  size_t checked = 0;
  for (int k = static_cast<int>(TActionKind::kChat); k <= static_cast<int>(TActionKind::kOpenUrl); ++k) {
    const auto kind = static_cast<TActionKind>(k);
    if (!HasTrait(kind, kInformationAction)) continue;
    const std::string name(ActionKindName(kind));
    SCOPED_TRACE(name);
    const auto handler = ops.handlers.find(name);
    EXPECT_TRUE(handler != ops.handlers.end() && handler->second);
    ++checked;
  }
  EXPECT_GT(checked, 10u);
}

// "write_file" through the window's own operations and hooks, on a task
// thread as in a task. The test bed has no web view (the page went to the
// browser), so a PDF cannot be printed: the brain is told so at once.
TEST_F(MainWindowTest, WriteFileMakesOfficeFilesAndTellsWhyNoPdfCanBeMade) {
  Open(/*brainLocal=*/false);
  TBrainSession& session = *form_->Session();
  session.SetAutoConfirm(true);
  const auto write = [&](const std::string& path, const std::string& text) {
    TActionFields action;
    action.name = "write_file";
    action.value = path;
    action.text = text;
    std::atomic<bool> finished{false};
    std::thread task([&] {
      session.Ops().handlers.at("write_file")(session, action);
      finished = true;
    });
    // The hooks hand their work to this thread; only a hang takes a minute.
    for (int i = 0; i < 1200 && !finished; ++i) PumpMainThread(50);
    task.join();
    std::string last;
    for (const Json& message : session.History().GetItems()) {
      if (message.Has("data")) last = message["content"].AsString();
    }
    return last;
  };

  const std::string csv = "Region,Total\r\nNord,1250\r\n\"S\xC3\xBC" "d, West\",=B2*2\r\n";
  const std::string book = JoinPath(folder_.path(), "sales.xlsx");
  EXPECT_EQ(write(book, csv), "Saved the file " + book + ".");
  auto xlsx = ZipReader::OpenFile(book);
  ASSERT_TRUE(xlsx.ok()) << xlsx.error();
  EXPECT_EQ(xlsx->Read("xl/worksheets/sheet1.xml").value_or(""), CsvWorksheet(csv));

  const std::string letter = JoinPath(folder_.path(), "letter.docx");
  EXPECT_EQ(write(letter, "Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nEnd"), "Saved the file " + letter + ".");
  auto docx = ZipReader::OpenFile(letter);
  ASSERT_TRUE(docx.ok()) << docx.error();
  const std::string document = docx->Read("word/document.xml").value_or("");
  EXPECT_NE(document.find(">Gr\xC3\xBC\xC3\x9F" "e</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\"></w:t>"),
            std::string::npos)
      << document;

  const std::string pdf = JoinPath(folder_.path(), "report.pdf");
  EXPECT_EQ(write(pdf, "Total: 1250"), "Could not write " + pdf + " (PDF export is unavailable here).");
  EXPECT_FALSE(FileExists(pdf));
}

TEST_F(MainWindowTest, ClosingWithoutLocalModelsEndsTheWindow) {
  Open(/*brainLocal=*/false);
  SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(form_->TrayIconShown());
}

TEST_F(MainWindowTest, ACloseAskedForDuringAPageWaitHappensAfterIt) {
  Open(/*brainLocal=*/false);
  PostMessageW(window_, WM_CLOSE, 0, 0);
  // The page waiting for an answer processes messages through the window:
  // the close must not free the page under that wait.
  form_->PumpMessages();
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_TRUE(form_->Terminating());  // the wait ends
  Pump();                             // back in the outer loop
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(MainWindowTest, DocksBesideTheCompanionAndClosesWhenItGoes) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  ProcessOptions shown;
  shown.show_windows = true;
  auto notepad = ChildProcess::Start({WideToUtf8(system) + "\\notepad.exe"}, shown);
  ASSERT_TRUE(notepad.ok()) << notepad.error();
  HWND companion = nullptr;
  for (int i = 0; i < 600 && !companion; ++i) {
    Sleep(50);
    companion = FindWindowW(L"Notepad", nullptr);
  }
  ASSERT_NE(companion, nullptr) << "Notepad showed no window";
  // Taller than the main window's 500-pixel minimum, so the docked height is its own.
  SetWindowPos(companion, HWND_TOP, 300, 200, 640, 600, SWP_SHOWWINDOW);
  for (int i = 0; i < 3000 && Bounds(companion).left != 300; ++i) Sleep(20);

  Open(/*brainLocal=*/false, "notepad.exe");
  const RECT docked = Bounds(window_);
  const RECT target = Bounds(companion);
  EXPECT_EQ(docked.left, target.right);
  EXPECT_EQ(docked.top, target.top);
  EXPECT_EQ(docked.bottom - docked.top, target.bottom - target.top);

  notepad->Kill();
  notepad->Wait(10000);
  // The timer notices within a tick or two; only a hang runs out the wait.
  for (int i = 0; i < 1200 && IsWindow(window_); ++i) PumpMainThread(50);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_TRUE(form_->Quitting());
}

TEST_F(MainWindowTest, SkillsLoadAtStartAndAFileSavedOnDiskIsReloaded) {
  const std::string skills = JoinPath(JoinPath(folder_.path(), "agent"), "skill");
  ASSERT_TRUE(MakeFolders(skills).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(skills, "Paint.Skill"), "<Paint>\nDraw with the brush.\n").ok());
  Open(/*brainLocal=*/false);
  TBrainSession* session = form_->Session();
  ASSERT_NE(session, nullptr);
  // Loaded as the window starts, before any timer tick.
  EXPECT_TRUE(session->Skills().HasApp("Paint"));
  for (int i = 0; i < 5; ++i) PumpMainThread(50);
  ASSERT_FALSE(session->Skills().HasApp("Notepad"));

  ASSERT_TRUE(WriteFileAtomic(JoinPath(skills, "Notepad.Skill"), "<Notepad>\nA plain text editor.\n").ok());
  // About a second after the change; only a hang runs out the wait.
  for (int i = 0; i < 1200 && !session->Skills().HasApp("Notepad"); ++i) PumpMainThread(50);
  EXPECT_TRUE(session->Skills().HasApp("Notepad"));
  EXPECT_TRUE(session->Skills().HasApp("Paint"));
}

TEST_F(MainWindowTest, StoredBoundsAreRestoredOnlyWhenUsable) {
  struct Case {
    const char* name;
    RECT stored;  // left, top, right, bottom
    bool applied;
  };
  const Case cases[] = {
      {"usable", {150, 60, 150 + 640, 60 + 700}, true},
      {"300 x 500 is too small", {150, 60, 150 + 300, 60 + 500}, false},
      {"centre on no monitor", {5000, 60, 5000 + 640, 60 + 700}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig("{\"winLeft\":" + std::to_string(c.stored.left) + ",\"winTop\":" + std::to_string(c.stored.top) +
                ",\"winWidth\":" + std::to_string(c.stored.right - c.stored.left) +
                ",\"winHeight\":" + std::to_string(c.stored.bottom - c.stored.top) + ",\"winMax\":false}");
    Open(/*brainLocal=*/false);
    const RECT bounds = Bounds(window_);
    const bool applied = bounds.left == c.stored.left && bounds.top == c.stored.top &&
                         bounds.right == c.stored.right && bounds.bottom == c.stored.bottom;
    EXPECT_EQ(applied, c.applied);
    if (!c.applied) {
      // The default: 600 x 900 of client area.
      RECT client{};
      GetClientRect(window_, &client);
      EXPECT_EQ(client.right, 600);
      EXPECT_EQ(client.bottom, 900);
    }
    form_.reset();
  }
}

}  // namespace

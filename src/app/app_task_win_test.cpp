// One whole task on the test bed's desktop with the program's own operation
// set: the brain is the model-server stand-in on loopback, configured as an
// online provider through the settings; it looks at the real screen (its
// rules answer what the screen notes say is in front), opens Notepad, types a
// line in three scripts, saves it through the save dialog and says done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "agent/brain_session.h"
#include "agent/scripted_model_server.h"
#include "agent/standin_loop.h"
#include "agent/stop_waiting.h"
#include "app/app_ops.h"
#include "app/notepad_test_support_win.h"
#include "app/settings_apply.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"
#include "model_server/model_server.h"
#include "screen/black_frame.h"
#include "screen/jpeg_codec.h"
#include "screen/vision_geometry.h"
#include "testing/paint_window_client.h"

namespace {

// "Grüße, 世界 — Привет": Latin with umlauts, Chinese and Cyrillic.
const std::string kLine =
    "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C \xE2\x80\x94 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const std::string kCyrillicWord = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// A rule that looks at the whole request (the screen notes say what is in
// front, the SO-FAR section what was done): every text must occur.
std::string SeenRule(std::initializer_list<std::string> texts, const std::string& actions) {
  Json contains = Json::MakeArray();
  for (const std::string& text : texts) contains.Push(Json(text));
  return R"({"contains": )" + contains.Dump() + R"(, "scope": "request", "content_json": )" + actions + "}";
}

std::string Actions(std::initializer_list<std::string> actions) {
  std::string json = "[";
  for (const std::string& action : actions) json += (json.size() > 1 ? "," : "") + action;
  return json + "]";
}

std::string TypeAction(const std::string& text) { return R"({"action":"type","text":)" + Json(text).Dump() + "}"; }
std::string KeyAction(const std::string& keys) { return R"({"action":"key","text":)" + Json(keys).Dump() + "}"; }

// The brain, turn by turn, as the screen shows the task's progress. With no
// target program the notes read: In front: "<title>". Notepad's main window
// is in front before and after typing; what the brain did so far tells them
// apart (the typed line is in the SO-FAR section only once it was typed).
std::string NotepadScenario(const std::string& path) {
  const std::string rules =
      "[" + Rule("APPS THIS TASK TOUCHED:", "EMPTY") + "," + Rule("ACTIONS TRIED (in order):", "Tried it.") + "," +
      Rule("WHAT THE USER ASKED FOR:", "YES") + "," +
      Rule("CHAT HISTORY: ", IntentAnswer("Write the greeting into Notepad and save it as greeting.txt")) + "," +
      // Saved: Notepad's title names the file.
      SeenRule({"In front: \"greeting.txt - Notepad\""},
               Actions({R"({"action":"chat","value":"done","text":"Saved greeting.txt."})"})) +
      "," +
      // The save dialog: the file name field has the focus. Notepad saves in
      // the ANSI code page ("ANSI Latin 1") unless told otherwise and would
      // lose the Chinese and Cyrillic letters (it warns first), so UTF-8, the
      // last entry of the dialog's encoding list, is chosen. Alt+E does not
      // reach that list on the test bed, so it is clicked: the grounder
      // places it.
      SeenRule({"In front: \"Save As\""},
               Actions({TypeAction(path), R"({"action":"click","target":"the Encoding drop-down list"})",
                        KeyAction("end, enter"), KeyAction("enter")})) +
      "," +
      // Notepad's warning that letters would be lost: the brain gives up.
      SeenRule({"In front: \"Notepad\""},
               Actions({R"({"action":"chat","value":"ask","text":"Notepad warns that letters would be lost."})"})) +
      "," + SeenRule({"In front: \"Untitled - Notepad\"", kCyrillicWord}, Actions({KeyAction("ctrl+s")})) + "," +
      SeenRule({"In front: \"Untitled - Notepad\""}, Actions({TypeAction(kLine)})) + "]";
  // The first turn launches Notepad; while it starts the brain looks again.
  return R"({"replies": [{"content_json": [{"action":"window","value":"Notepad"}]}], "rules": )" + rules +
         R"(, "default": {"content_json": [{"action":"wait","value":"300"}]}})";
}

// The centre of the save dialog's encoding list on the screen (the drop-down
// list showing the ANSI code page), if one is shown.
std::optional<ScreenPoint> EncodingListCentre() {
  struct Search {
    std::optional<ScreenPoint> found;
  } search;
  EnumWindows(
      [](HWND top, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(top, name, 64);
        if (!IsWindowVisible(top) || std::wstring(name) != L"#32770") return TRUE;
        EnumChildWindows(
            top,
            [](HWND child, LPARAM param) -> BOOL {
              wchar_t name[64] = {}, text[128] = {};
              GetClassNameW(child, name, 64);
              // Another process's control: only WM_GETTEXT reads its text.
              DWORD_PTR copied = 0;
              SendMessageTimeoutW(child, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                                  &copied);
              RECT r;
              if (std::wstring(name) == L"ComboBox" && std::wstring(text).find(L"ANSI") != std::wstring::npos &&
                  IsWindowVisible(child) && GetWindowRect(child, &r)) {
                reinterpret_cast<Search*>(param)->found = ScreenPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                return FALSE;
              }
              return TRUE;
            },
            param);
        return !reinterpret_cast<Search*>(param)->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A grounder that knows where things are: it answers from the desktop's own
// window positions, in the coordinates of the picture it was sent (the whole
// screen at the default limits, or the close-up around the point it gave).
class DesktopGrounder {
 public:
  DesktopGrounder() {
    server_.Serve([this](const HttpServerRequest& request, HttpResponseWriter& out) {
      Json reply = Json::MakeObject();
      reply["choices"] = Json::MakeArray();
      Json choice = Json::MakeObject();
      choice["message"]["role"] = "assistant";
      choice["message"]["content"] = Answer(request.body);
      reply["choices"].Push(std::move(choice));
      out.Send(200, "application/json", reply.Dump());
    });
  }
  std::string Url() const { return server_.Url(); }
  // The sizes of the pictures it was sent, in order.
  std::vector<std::pair<int, int>> Pictures() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

 private:
  std::string Answer(const std::string& body) {
    auto request = Json::Parse(body);
    if (!request.ok()) return "EMPTY";
    std::string url;
    for (const Json& message : (*request)["messages"].GetItems()) {
      for (const Json& part : message["content"].GetItems()) {
        if (part["type"].AsString() == "image_url") url = part["image_url"]["url"].AsString();
      }
    }
    const size_t comma = url.find(',');
    auto jpeg = Base64Decode(comma == std::string::npos ? std::string() : url.substr(comma + 1));
    auto picture = jpeg.ok() ? DecodeJpeg(*jpeg) : Result<BgraFrame>(MakeError("no picture"));
    if (!picture.ok()) return "EMPTY";
    {
      std::lock_guard lock(mutex_);
      pictures_.emplace_back(picture->width, picture->height);
    }
    const std::optional<ScreenPoint> target = EncodingListCentre();
    if (!target) return "EMPTY";
    TLLMVision vision;
    SetDefaultVisionLimits(vision);
    const int screenW = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int screenX = GetSystemMetrics(SM_XVIRTUALSCREEN), screenY = GetSystemMetrics(SM_YVIRTUALSCREEN);
    PictureFit fit;
    FitToBudget(vision, screenW, screenH, fit);
    int x = -1, y = -1;
    if (picture->width == fit.canvasW && picture->height == fit.canvasH) {
      // The step's picture: the screen shrunk to the content, letterboxed.
      x = RoundToInt(((target->x - screenX) * double(fit.contentW) / screenW + fit.padX) * vision.norm / fit.canvasW);
      y = RoundToInt(((target->y - screenY) * double(fit.contentH) / screenH + fit.padY) * vision.norm / fit.canvasH);
    } else if (picture->width == NormBox(vision) && picture->height == NormBox(vision)) {
      // The close-up: a box at one picture pixel per screen pixel around the
      // point given before, centred on the square.
      const int box = UpscaleThreshold(vision), side = NormBox(vision), pad = (side - box) / 2;
      const int left = std::clamp(target->x - box / 2, screenX, screenX + screenW - box);
      const int top = std::clamp(target->y - box / 2, screenY, screenY + screenH - box);
      x = (target->x - left + pad) * vision.norm / side;
      y = (target->y - top + pad) * vision.norm / side;
    }
    if (x < 0 || y < 0) return "EMPTY";
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }

  ScriptedModelServer server_;
  std::mutex mutex_;
  std::vector<std::pair<int, int>> pictures_;
};

// The text of a file Notepad wrote: UTF-8 (with or without its mark) or
// UTF-16 with its byte-order mark.
std::string NotepadText(const std::string& bytes, std::string& encoding) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    encoding = "UTF-8 with BOM";
    return bytes.substr(3);
  }
  if (bytes.rfind("\xFF\xFE", 0) == 0 && bytes.size() % 2 == 0) {
    encoding = "UTF-16LE";
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<wchar_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                     static_cast<uint8_t>(bytes[3 + 2 * i]) << 8);
    }
    return WideToUtf8(wide);
  }
  encoding = "no mark (UTF-8 or ANSI)";
  return bytes;
}

// What each brain turn was told is in front, for the failure messages.
std::string InFrontLines(const std::vector<Json>& turns) {
  std::string lines;
  for (const Json& turn : turns) {
    const std::string text = RequestText(turn);
    const size_t at = text.find("n front: ");
    const size_t end = at == std::string::npos ? at : text.find_first_of("\r\n", at);
    lines += at == std::string::npos ? std::string("(nothing said)") : text.substr(at + 9, end - at - 9);
    lines += "\n";
  }
  return lines;
}

class AppTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    CloseNotepads();
  }
  void TearDown() override {
    if (session_) session_->Stop();
    session_.reset();
    CloseNotepads();
    ShutdownMainThread();
  }

  // Pumps the main thread's hand-over until `done`; the bound only catches a hang.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      PumpMainThread(10);
    }
    return true;
  }

  std::unique_ptr<TBrainSession> session_;
};

TEST_F(AppTask, NotepadSavesALineInThreeScripts) {
  // The test bed's desktop is black, which no picture may be: a window of
  // another program stands on it, as on any user's screen.
  auto other = paint_window::Client::Start({"--at", "1100", "500", "700", "450", "--title", "Photo viewer"});
  ASSERT_TRUE(other.ok()) << other.error();
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "greeting.txt");
  const std::string record = JoinPath(folder.path(), "requests.jsonl");

  auto scenario = ParseScenario(NotepadScenario(path));
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  StandinOptions standin;
  standin.port = 0;
  standin.model = "vision-brain";
  standin.record_path = record;
  ModelServerStandin server(standin, *scenario, StandinHooks{});
  auto port = server.Start();
  ASSERT_TRUE(port.ok()) << port.error();
  ASSERT_TRUE(PumpUntil([&] { return server.Loaded(); }, 30000));

  DesktopGrounder grounder;

  // The settings as the window applies them: an online OpenAI-compatible
  // brain, and a grounder of its own whose answers are checked on close-ups.
  auto document = Json::Parse(R"({"brain": {"provider": "OpenAI", "model": "vision-brain", "apiKey": "sk-test",
      "baseURL": "http://127.0.0.1:)" + std::to_string(*port) + R"(/v1/chat/completions"},
      "grounder": {"provider": "OpenAI", "model": "vision-grounder", "apiKey": "sk-test", "baseURL": ")" +
                              grounder.Url() + R"("},
      "grounderSameAsBrain": false, "screenGrid": false, "screenMark": true, "brainZoom": true})");
  ASSERT_TRUE(document.ok()) << document.error();
  TRoleLocality locality;
  const std::optional<TAppliedSettings> applied = ApplyConfig(*document, locality, TApplyHooks{});
  ASSERT_TRUE(applied && applied->models);

  auto settings = std::make_shared<TAppOpsSettingsCell>(AppOpsSettingsFrom(*applied));
  TAppOpsOptions options;
  options.settings = settings;
  std::vector<std::string> lines;
  std::string result;
  bool finished = false;
  TSessionHooks hooks;
  hooks.OnReport = [&](const std::string& kind, const std::string& shown, const std::string&) {
    lines.push_back(kind + ": " + shown);
  };
  hooks.OnTaskFinished = [&](const std::string& r) {
    result = r;
    finished = true;
  };
  session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, BuildAppOps(options), std::move(hooks));
  session_->ApplySettings(applied->models->brain, applied->models->grounder);

  session_->Start("Open Notepad, write the greeting line in it and save it as greeting.txt in my folder.");
  const bool ended = PumpUntil([&] { return finished; }, 120000);
  std::string shown;
  for (const std::string& line : lines) shown += line.substr(0, 300) + "\n";
  shown += "In front, turn by turn:\n" + InFrontLines(BrainTurns(RecordedChats(record)));
  ASSERT_TRUE(ended) << "the task did not end; the page saw:\n" << shown;
  EXPECT_EQ(result, "done") << shown;

  // The file holds exactly the line, in an encoding that keeps every letter.
  ASSERT_TRUE(PumpUntil([&] { return ReadFileBytes(path).ok(); }, 10000)) << "no file at " << path << "\n" << shown;
  const std::string bytes = ReadFileBytes(path).value_or("");
  std::string encoding;
  EXPECT_EQ(NotepadText(bytes, encoding), kLine)
      << "Notepad wrote " << bytes.size() << " bytes (" << encoding << ")\n" << shown;
  std::printf("[ notepad ] saved %zu bytes, %s\n", bytes.size(), encoding.c_str());

  // The encoding list was placed by the grounder on its picture of the step
  // (the whole screen) and checked on a close-up, a plain 1000 x 1000 copy.
  const std::vector<std::pair<int, int>> grounded = grounder.Pictures();
  EXPECT_NE(std::find(grounded.begin(), grounded.end(), std::make_pair(1920, 1920)), grounded.end());
  EXPECT_NE(std::find(grounded.begin(), grounded.end(), std::make_pair(1000, 1000)), grounded.end());

  // Every brain turn saw the real screen: a JPEG of the 1920 x 1080 test
  // desktop on the brain's square canvas (the screen from row 420 on), with
  // the other program's window where it stands: its centre square (never
  // under Notepad or its dialogs, which open at the left) in its colour.
  const paint_window::ShownWindow& shownWindow = (*other).shown();
  const paint_window::Mark centre = paint_window::Marks(shownWindow.clientW, shownWindow.clientH)[4];
  const int markX = shownWindow.clientLeft + centre.x + paint_window::kMarkSide / 2;
  const int markY = shownWindow.clientTop + centre.y + paint_window::kMarkSide / 2 + 420;
  const std::vector<Json> turns = BrainTurns(RecordedChats(record));
  ASSERT_GE(turns.size(), 5u) << "window, type, save, name the file, done";
  for (size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE("brain turn " + std::to_string(i + 1));
    const Json& messages = turns[i]["messages"];
    std::string url;
    for (const Json& part : messages.At(messages.size() - 1)["content"].GetItems()) {
      if (part["type"].AsString() == "image_url") url = part["image_url"]["url"].AsString();
    }
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url.substr(0, 60);
    auto jpeg = Base64Decode(url.substr(prefix.size()));
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    auto picture = DecodeJpeg(*jpeg);
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->width, 1920);
    EXPECT_EQ(picture->height, 1920);
    const Status lit = CheckNotBlack(picture->View().Sub(0, 420, 1920, 1080));
    EXPECT_TRUE(lit.ok()) << lit.error();
    const uint8_t* bgra = picture->View().Pixel(markX, markY);
    EXPECT_TRUE(std::abs(bgra[2] - 0xFF) < 40 && bgra[1] < 40 && std::abs(bgra[0] - 0xFF) < 40)
        << "rgb " << int(bgra[2]) << "," << int(bgra[1]) << "," << int(bgra[0]) << " at " << markX << "," << markY;
  }
}

}  // namespace

#include "agent/reading_actions.h"

#include <gtest/gtest.h>

#include <chrono>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/scripted_model_server.h"
#include "agent/task_loop_fixture.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"
#include "screen/picture_writers.h"

namespace {

class ReadingActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), TSessionHooks{},
                                               std::make_shared<TFakeClock>());
    tools_.fetch = [this](std::string_view input) {
      fetched.emplace_back(input);
      return answer;
    };
    tools_.clipboard = [this] { return clipboard; };
  }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }
  void Load(const std::string& value, const std::string& text = {}) {
    TActionFields action;
    action.name = "load";
    action.value = value;
    action.text = text;
    HandleLoadAction(*session_, action, tools_);
  }
  std::vector<std::string> DataTexts() const {
    std::vector<std::string> texts;
    for (const Json& message : session_->History().GetItems()) {
      if (message.Has("data")) texts.push_back(message["content"].AsString());
    }
    return texts;
  }
  std::string LastData() const {
    const std::vector<std::string> texts = DataTexts();
    return texts.empty() ? std::string() : texts.back();
  }

  std::unique_ptr<TBrainSession> session_;
  TReadingTools tools_;
  std::vector<std::string> fetched;
  WebText answer;
  std::optional<std::string> clipboard;
};

TEST_F(ReadingActions, LoadTellsPagesFilesAndSearchesApart) {
  ScratchFolder scratch;
  const std::string notes = JoinPath(scratch.path(), "notes.txt");
  ASSERT_TRUE(WriteFileAtomic(notes, "first line\nsecond line\n").ok());
  const std::string fileHeader =
      "FILE CONTENT of \"" + notes +
      "\" (use ONLY this text, not memory. Each line is prefixed with its LINE NUMBER followed by \": \" -- that "
      "prefix is NOT part of the file, never write it back):\r\n";
  const std::string page(300, 'p');
  struct Case {
    const char* name;
    std::string value;
    WebText fetchAnswer;
    std::string fetchedInput;  // "" when nothing may be fetched
    std::string data;
  } cases[] = {
      {"a page inside the browser", "chrome://settings", {}, "",
       "\"chrome://settings\" is a page INSIDE the browser, not a page on the web, so it cannot be read this way. "
       "Get the same answer another way: look at the browser window on the screen, or list the folder with the "
       "\"run\" action and read the file itself."},
      {"a web page", "https://example.org/a", {page, ""}, "https://example.org/a",
       "PAGE TEXT of https://example.org/a (answer/summarize ONLY from this text, NOT from memory):\r\n" + page},
      {"a thin page", "http://example.org/b", {"tiny", ""}, "http://example.org/b",
       "PAGE TEXT of http://example.org/b (answer/summarize ONLY from this text, NOT from memory):\r\ntiny\r\n\r\n"
       "(NOTE: very little text came back — the page may be JavaScript-heavy so its full content did not load. If "
       "this looks incomplete, do NOT fill in the rest from memory; try a different, plainer source or tell the "
       "user.)"},
      {"a page that fails", "https://example.org/c", {"", "http 404"}, "https://example.org/c",
       "Could not fetch https://example.org/c (http 404). Tell the user you could not read the page."},
      {"a local file, numbered", notes, {}, "", fileHeader + "1: first line\r\n2: second line"},
      {"a bare name with a known extension that is missing", "budget-2031.txt", {}, "",
       "Could not read \"budget-2031.txt\" (file does not exist)."},
      {"a search", "weather in Lisbon", {"1. A result", ""}, "weather in Lisbon",
       "SEARCH RESULTS for \"weather in Lisbon\" (each line is a REAL link, some with a snippet — answer from a "
       "snippet if it already covers it, otherwise \"load\" the most relevant URL for detail. Do NOT open a "
       "browser):\r\n1. A result"},
      {"a search that fails", "nothing", {"", "no results"}, "nothing",
       "Could not search for \"nothing\" (no results). Tell the user you could not search."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fetched.clear();
    answer = c.fetchAnswer;
    session_->task.readOutsideText = false;
    Load(c.value);
    EXPECT_EQ(fetched, c.fetchedInput.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fetchedInput});
    EXPECT_EQ(LastData(), c.data);
    EXPECT_TRUE(session_->task.readOutsideText);
  }
  // Reading the same file again replaces the older reading.
  const size_t before = DataTexts().size();
  Load(notes);
  EXPECT_EQ(DataTexts().size(), before);
}

TEST_F(ReadingActions, LoadOfAPictureAsksAboutItAsJpeg) {
  SetChatRetryPause(std::chrono::milliseconds(1));
  ScriptedModelServer server;
  server.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    Json body = Json::MakeObject();
    Json choice = Json::MakeObject();
    choice["message"]["role"] = "assistant";
    choice["message"]["content"] = "A red square.";
    body["choices"].Push(std::move(choice));
    out.Send(200, "application/json", body.Dump());
  });
  session_->side.provider = TProviderKind::Internal;
  session_->side.baseURL = server.Url();
  session_->side.model = "brain";

  ScratchFolder scratch;
  const std::string picture = JoinPath(scratch.path(), "shot.bmp");  // a format no model reads as it is
  RgbaPicture red;
  ASSERT_TRUE(red.Resize(32, 32).ok());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) red.Set8(x, y, 220, 10, 10);
  }
  std::string bmp;
  ASSERT_TRUE(WriteBmp(red, bmp).ok());
  ASSERT_TRUE(WriteFileAtomic(picture, bmp).ok());
  Load(picture, "What colour is it?");
  EXPECT_NE(LastData().find("A red square."), std::string::npos) << LastData();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json sent = Json::Parse(requests[0].body).value_or(Json());
  const Json& content = sent["messages"].At(1)["content"];
  EXPECT_EQ(content.At(0)["text"].AsString(), "What colour is it?");
  // "/9j/" is the start of a JPEG in base64.
  EXPECT_EQ(content.At(1)["image_url"]["url"].AsString().rfind("data:image/jpeg;base64,/9j/", 0), 0u);

  const std::string broken = JoinPath(scratch.path(), "broken.png");
  ASSERT_TRUE(WriteFileAtomic(broken, "\x89PNG\r\n\x1a\nnot really").ok());
  Load(broken);
  EXPECT_EQ(LastData(), "Could not read \"" + broken + "\" (this picture could not be decoded on this PC).");
  SetChatRetryPause(std::chrono::milliseconds(1500));
}

TEST_F(ReadingActions, ALongFileIsCutWithItsNote) {
  ScratchFolder scratch;
  const std::string cutNote =
      "(CUT OFF HERE -- the file goes on past this line. The rest is NOT shown; do not treat it as missing, and do "
      "not rewrite the whole file from what you see here.)";
  for (size_t size : {size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(size);
    const std::string path = JoinPath(scratch.path(), "f" + std::to_string(size) + ".txt");
    ASSERT_TRUE(WriteFileAtomic(path, std::string(size, 'x')).ok());
    Load(path);
    EXPECT_EQ(LastData().find(cutNote) != std::string::npos, size > 65536);
  }
}

TEST_F(ReadingActions, CalculateClipboardAndZoom) {
  TActionFields calculate;
  calculate.text = "2+3*4";
  HandleCalculateAction(*session_, calculate);
  EXPECT_EQ(LastData(), "CALCULATE of 2+3*4: \"14\".");

  struct Case {
    std::optional<std::string> clipboard;
    std::string data;
  } cases[] = {
      {std::nullopt, "CLIPBOARD CONTENT:\r\n(the clipboard is empty or not text)"},
      {"  ", "CLIPBOARD CONTENT:\r\n(the clipboard is empty or not text)"},
      {"copied words", "CLIPBOARD CONTENT:\r\ncopied words"},
      {std::string(15999, 'a') + "ßß", "CLIPBOARD CONTENT:\r\n" + std::string(15999, 'a') + "ß ...(truncated)"},
  };
  for (const Case& c : cases) {
    clipboard = c.clipboard;
    HandleReadClipboardAction(*session_, tools_);
    EXPECT_EQ(LastData(), c.data);
  }
  int clipboardItems = 0;
  for (const std::string& text : DataTexts()) clipboardItems += text.rfind("CLIPBOARD CONTENT:", 0) == 0;
  EXPECT_EQ(clipboardItems, 1);

  session_->brain.vision.norm = 1000;
  TActionFields zoom;
  zoom.x = 120;
  zoom.y = 640;
  HandleZoomAction(*session_, zoom);
  EXPECT_TRUE(session_->screen.zoomPending);
  EXPECT_EQ(session_->screen.zoomX, 120);
  EXPECT_EQ(session_->screen.zoomY, 640);
  zoom.x = -1;
  HandleZoomAction(*session_, zoom);
  EXPECT_EQ(session_->screen.zoomX, 500);
  EXPECT_EQ(session_->screen.zoomY, 500);
  EXPECT_EQ(session_->PendingNote().rfind("Zoomed in: the next screenshot is a 1:1 close-up", 0), 0u);
}

TEST_F(ReadingActions, ListenHandsWhatWasHeardToTheBrain) {
  struct Case {
    const char* value;
    int ms;
  };
  const Case durations[] = {{"100", 1000}, {"999999", 300000}, {"", 5000}, {"0", 5000}, {" 2500 ", 2500}};
  for (const Case& c : durations) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ListenMilliseconds(c.value), c.ms);
  }

  TActionFields listen;
  listen.name = "listen";
  listen.value = "3000";
  HandleListenAction(*session_, listen);
  EXPECT_EQ(session_->PendingNote(), "Listening is not available. Turn Audio on in Settings.");

  std::vector<std::pair<int, std::string>> calls;
  std::string heard = "SPEECH-TO-TEXT (...):\r\nhello";
  TSessionHooks hooks;
  hooks.OnListen = [&](int ms, const std::string& prompt) {
    calls.emplace_back(ms, prompt);
    return heard;
  };
  session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), hooks, std::make_shared<TFakeClock>());
  listen.target = "the speakers";
  HandleListenAction(*session_, listen);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(3000, std::string("3000"))) << "the value is the prompt when there is no text";
  EXPECT_EQ(LastData(), "WHAT HEARD (3s):\r\nSPEECH-TO-TEXT (...):\r\nhello");

  listen.text = "which song is this?";
  heard = "  ";
  HandleListenAction(*session_, listen);
  EXPECT_EQ(calls.back().second, "which song is this?");
  EXPECT_EQ(session_->PendingNote(), "listened but heard nothing usable.");
}

}  // namespace

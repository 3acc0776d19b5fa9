// The page side without a running task: notes, questions, the page's load,
// session lines, zoom, and the messages that go to the window, the files or
// the parts still to come.
#include "app/main_page.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/main_page_fixture.h"
#include "app/page_calls.h"
#include "app/page_file_rules.h"
#include "screen/picture.h"
#include "screen/picture_formats.h"
#include "screen/picture_writers.h"

// Notes shown before the page is ready are held and shown in order at the load; the repeated
// "first" appears once. They are shown only once: a later load does not repeat them.
TEST(MainPage, NotesBeforeTheLoadAppearInOrderOnceItIsDone) {
  TPageBench bench;
  bench.page.ShowNote("first");
  bench.page.ShowNote("first");  // a repeat within 5 s
  bench.page.ShowNote("second");
  EXPECT_TRUE(bench.host.calls.empty());
  bench.page.OnPageLoaded();
  std::vector<std::string> notes;
  for (const std::string& call : bench.host.Take()) {
    if (call.starts_with("addMessage(")) notes.push_back(call);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{NoteCall("first"), NoteCall("second")}));
  // Shown once: a later load does not repeat them.
  bench.page.OnPageLoaded();
  for (const std::string& call : bench.host.Take()) EXPECT_FALSE(call.starts_with("addMessage(")) << call;
}

// A note repeats only when its text differs or at least 5000 ms have passed since the last one: a
// 4999 ms gap drops it, 5000 ms shows it again.
TEST(MainPage, ARepeatedNoteWithinFiveSecondsIsShownOnce) {
  struct Case {
    const char* what;
    int gapMs;
    const char* second;
    bool shownAgain;
  } cases[] = {
      {"the same note at once", 0, "busy", false},
      {"the same note just before 5 s", 4999, "busy", false},
      {"the same note after 5 s", 5000, "busy", true},
      {"another note at once", 0, "other", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageBench bench;
    bench.page.OnPageLoaded();
    bench.host.Take();
    bench.page.ShowNote("busy");
    // The fake clock moves on without waiting.
    bench.clock->SleepMs(c.gapMs);
    bench.page.ShowNote(c.second);
    std::vector<std::string> expected{NoteCall("busy")};
    if (c.shownAgain) expected.push_back(NoteCall(c.second));
    EXPECT_EQ(bench.host.Take(), expected);
  }
}

// RunScript fails while detached; the note that could not be shown is kept for the next load.
TEST(MainPage, ANoteThePageCouldNotTakeWaitsForTheNextLoad) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.attached = false;  // the browser tab went away
  bench.page.ShowNote("while away");
  bench.host.attached = true;
  bench.host.Take();
  bench.page.OnPageLoaded();
  EXPECT_TRUE(bench.host.Made(NoteCall("while away")));
}

// The load's page calls follow a fixed order: focus the input, the recorded agreement, the
// reasoning select, the welcome, the think visibility, the held notes, and the think visibility
// again. The start chat, the update check and the models are started in that order, and the splash
// closes.
TEST(MainPage, ThePageLoadRunsItsStepsInOrder) {
  TPageBench bench;
  bench.OpenSession();
  // Spaces and capitals: the page is shown "high".
  bench.session->SetReasoning(" High");
  bench.Write("welcome.json", R"({"title":"Hi"})");
  std::vector<std::string> parts;
  TMainPageParts later;
  later.openStartChat = [&](const std::string& chat) { parts.push_back("open chat " + chat); };
  later.startUpdateCheck = [&] { parts.push_back("update check"); };
  later.startModels = [&] { parts.push_back("start models"); };
  later.thinkVisible = [] { return false; };
  bench.page.SetParts(later);
  // An agreement before the page is ready produces no call until the load.
  bench.Post("agree");  // before the page is ready: recorded and saved, nothing run
  bench.page.ShowNote("early");
  EXPECT_TRUE(bench.host.calls.empty());

  bench.page.OnPageLoaded();
  EXPECT_TRUE(bench.page.PageReady());
  EXPECT_EQ(bench.host.focused, 1);
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{
                                   FocusInputCall(), AgreedCall(), ReasonSelectAfterLoadCall("high"),
                                   R"(setWelcome("Hi\n\n");)", ThinkVisibleCall(false), NoteCall("early"),
                                   ThinkVisibleCall(false)}));
  // With no chat named in the settings, the start chat asked for is "last".
  EXPECT_EQ(parts, (std::vector<std::string>{"open chat last", "update check", "start models"}));
  EXPECT_EQ(bench.window.events, (std::vector<std::string>{"close splash"}));
  // The page gets the welcome with \n line ends; the kept copy has \r\n.
  EXPECT_EQ(bench.page.PendingWelcome(), "Hi\r\n\r\n");

  // A reload with a conversation: no welcome, no second update check, and the
  // chat the settings name.
  ASSERT_TRUE(bench.store.Set("chat", "c-17").ok());
  // A conversation in the history means no welcome; the update check does not run a second time in
  // the same run.
  bench.session->History().Push(Json::Parse(R"({"role":"user","content":"[2024-01-01 10:00] hi"})").value());
  parts.clear();
  bench.page.OnPageLoaded();
  for (const std::string& call : bench.host.Take()) EXPECT_FALSE(call.starts_with("setWelcome")) << call;
  EXPECT_EQ(parts, (std::vector<std::string>{"open chat c-17", "start models"}));
}

// Each session line kind becomes one page call. A phase gets "..." appended (an empty phase is
// just "..."); task and note lines are added under their kind; a talk line carries its
// untranslated text as a third argument. Before the page is ready no call is made.
TEST(MainPage, SessionLinesBecomePageCalls) {
  struct Case {
    const char* kind;
    const char* shown;
    const char* untranslated;
    const char* call;
  } cases[] = {
      {"phase", "thinking", "", R"(setPhase("thinking...");)"},
      {"phase", "", "", R"(setPhase("...");)"},
      {"task", "<b>click</b> → \"OK\"", "", R"(addMessage("task","<b>click</b> → \"OK\"");)"},
      {"talk", "Hallo", "Hello", R"(addMessage("talk","Hallo","Hello");)"},
      {"note", "Stopping…", "", R"(addMessage("note","Stopping…");)"},
  };
  TPageBench bench;
  for (const Case& c : cases) bench.page.OnReport(c.kind, c.shown, c.untranslated);
  EXPECT_TRUE(bench.host.calls.empty()) << "no page calls before the page is ready";
  bench.page.OnPageLoaded();
  bench.host.Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    bench.page.OnReport(c.kind, c.shown, c.untranslated);
    EXPECT_EQ(bench.host.Take(), std::vector<std::string>{c.call});
  }

  // A picture the local server failed on brings the end of its log along.
  bool running = false;
  // 100 'a's, 2600 'b's and a newline, so only the end of the log can show.
  const std::string log = std::string(100, 'a') + std::string(2600, 'b') + "\n";
  TMainPageParts later;
  later.brainServerRunning = [&] { return running; };
  later.brainServerLog = [&] { return log; };
  bench.page.SetParts(later);
  bench.page.OnReport("error", "Server said: Failed to process image", "");
  // Only the error line: the log is added just while brainServerRunning answers true.
  EXPECT_EQ(bench.host.Take().size(), 1u) << "no log while the server is not running";
  running = true;
  bench.page.OnReport("error", "Server said: Failed to process image", "");
  const auto calls = bench.host.Take();
  ASSERT_EQ(calls.size(), 2u);
  // 2499 'b's: none of the leading 'a's and not the final newline.
  EXPECT_EQ(calls[1], NoteCall("[llama-server log]\n" + std::string(2499, 'b')));
}

// The reply text picks the answer: "1" is yes, "2" is yes to all, "0" is no; text that is no
// integer, and "-1", also answer no. The answer is posted on the third pump of the question's
// wait, and no question is open afterwards.
TEST(MainPage, QuestionsAreAnsweredOnThePage) {
  struct Case {
    const char* reply;
    bool yes;
    bool all;
  } cases[] = {{"1", true, false}, {"2", true, true}, {"0", false, false}, {"yes", false, false}, {"-1", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TPageBench bench;
    bench.page.OnPageLoaded();
    bench.host.Take();
    bench.window.onPump = [&](int pump) {
      if (pump == 3) bench.Post("askreply", c.reply);
    };
    const TConfirmAnswer answer = bench.page.Ask("Run it?", "dir", "Run", "Skip", "Run all");
    EXPECT_EQ(answer.yes, c.yes);
    EXPECT_EQ(answer.all, c.all);
    EXPECT_EQ(bench.host.Take(), std::vector<std::string>{ShowAskCall("Run it?", "dir", "Run", "Skip", "Run all")});
    EXPECT_FALSE(bench.page.AskOpen());
  }
}

// An unanswered question waits kAskTimeoutMs of the fake clock, then answers no and removes its
// overlay; the elapsed time ends within a second past the limit. A later answer finds no open
// question.
TEST(MainPage, AQuestionNobodyAnswersIsNoAfterFiveMinutesAndItsOverlayGoes) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  const int64_t started = bench.clock->NowMs();
  const TConfirmAnswer answer = bench.page.Ask("Run it?", "dir", "Run", "Skip", "");
  EXPECT_FALSE(answer.yes);
  EXPECT_GE(bench.clock->NowMs() - started, TMainPage::kAskTimeoutMs);
  EXPECT_LT(bench.clock->NowMs() - started, TMainPage::kAskTimeoutMs + 1000);
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{ShowAskCall("Run it?", "dir", "Run", "Skip", ""),
                                                          HideAskCall()}));
  // A late answer finds no question.
  bench.Post("askreply", "1");
  EXPECT_FALSE(bench.page.AskOpen());
}

// Before the page is ready, and when the page call fails, the question goes to a native yes/no box
// whose text ends with the button names; the box never sets all. CancelAsk during the wait ends it
// with no, and while the window is terminating Ask answers no without pumping.
TEST(MainPage, QuestionsEndEarlyWhenClosedOrTerminatingAndFallBackToABox) {
  TPageBench bench;
  bench.window.boxAnswer = true;
  // Before the page is ready the native box asks.
  TConfirmAnswer answer = bench.page.Ask("Title", "Text", "Yes", "No", "All");
  EXPECT_TRUE(answer.yes);
  EXPECT_FALSE(answer.all);
  EXPECT_EQ(bench.window.events, std::vector<std::string>{"box Title: Text\r\n\r\n[Yes / No]"});

  bench.page.OnPageLoaded();
  bench.window.events.clear();
  bench.host.attached = false;  // the call cannot be made: the box again
  EXPECT_TRUE(bench.page.Ask("Title", "Text", "Yes", "No", "All").yes);
  EXPECT_EQ(bench.window.events.size(), 1u);
  bench.host.attached = true;

  bench.window.onPump = [&](int) { bench.page.CancelAsk(); };  // the window closes
  EXPECT_FALSE(bench.page.Ask("Title", "Text", "Yes", "No", "All").yes);
  bench.window.onPump = nullptr;
  bench.window.terminating = true;
  const int pumps = bench.window.pumps;
  EXPECT_FALSE(bench.page.Ask("Title", "Text", "Yes", "No", "All").yes);
  EXPECT_EQ(bench.window.pumps, pumps);
}

// The inner question arrives during the outer one's wait and takes the first answer. When it
// closes the outer question is shown again and takes the second answer.
TEST(MainPage, ANestedQuestionTakesTheAnswerAndPutsTheOlderOneBack) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  TConfirmAnswer inner;
  bench.window.onPump = [&](int pump) {
    if (pump == 1) inner = bench.page.Ask("Inner", "i", "Y", "N", "");  // a task's confirmation arrives
    if (pump == 2) bench.Post("askreply", "1");                         // answers the inner one
    if (pump == 3) bench.Post("askreply", "2");                         // then the outer one
  };
  const TConfirmAnswer outer = bench.page.Ask("Outer", "o", "Y", "N", "A");
  EXPECT_TRUE(inner.yes);
  EXPECT_FALSE(inner.all);
  EXPECT_TRUE(outer.yes);
  EXPECT_TRUE(outer.all);
  EXPECT_EQ(bench.host.Take(),
            (std::vector<std::string>{ShowAskCall("Outer", "o", "Y", "N", "A"), ShowAskCall("Inner", "i", "Y", "N", ""),
                                      ShowAskCall("Outer", "o", "Y", "N", "A")}));
}

// zoomin and zoomout step by 0.1 within 0.5 to 3; zoom0 returns to 1; any other text keeps the
// factor. Each case still stores the factor, so 1.5 is saved for the unknown text. For example
// 0.52 stepped out gives 0.42, held at 0.5.
TEST(MainPage, ZoomStepsStayWithinTheirLimitsAndAreStored) {
  struct Case {
    double start;
    const char* text;
    double result;
  } cases[] = {
      {2.9, "zoomin", 3.0},  {0.52, "zoomout", 0.5}, {1.0, "zoomin", 1.1},   {1.1, "zoomout", 1.0},
      {2.0, "zoom0", 1.0},   {1.5, "zoomsideways", 1.5}, {3.0, "zoomin", 3.0}, {0.5, "zoomout", 0.5},
  };
  TPageBench bench;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + c.text);
    bench.host.zoom = c.start;
    bench.Post("zoom", c.text);
    EXPECT_NEAR(bench.host.zoom, c.result, 1e-9);
    EXPECT_NEAR(bench.SavedSettings()["chatZoom"].AsDouble(), c.result, 1e-9);
  }
  // The stored factor comes back, limited, when the view is made.
  ASSERT_TRUE(bench.store.Set("chatZoom", 7.5).ok());
  // The stored 7.5 is held to 3 when applied.
  bench.page.ApplyStoredZoom();
  EXPECT_DOUBLE_EQ(bench.host.zoom, 3.0);
  bench.page.OnZoomChanged(1.25);
  EXPECT_DOUBLE_EQ(bench.SavedSettings()["chatZoom"].AsDouble(), 1.25);
}

// Not an object, no type, a type that is not a string, broken JSON, an unknown type and a type in
// capitals are all dropped without a page call, window event or zoom change.
TEST(MainPage, MalformedMessagesAreIgnored) {
  const char* messages[] = {
      "",
      "not json",
      "[1,2]",
      R"("send")",
      R"({"text":"zoomin"})",
      R"({"type":5,"text":"zoomin"})",
      R"({"type":["zoom"],"text":"zoomin"})",
      R"({"type":"zoom","text":"zoomin")",
      R"({"type":"no such type","text":"x"})",
      R"({"type":"ZOOM","text":"zoomin"})",
  };
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  bench.window.events.clear();
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    bench.page.OnWebMessage(message);
    EXPECT_TRUE(bench.host.calls.empty());
    EXPECT_TRUE(bench.window.events.empty());
    EXPECT_DOUBLE_EQ(bench.host.zoom, 1.0);
  }
}

// Each window message reaches its window service and records its usage line; closing for good
// records none.
TEST(MainPage, WindowMessagesReachTheWindow) {
  struct Case {
    const char* type;
    std::vector<std::string> events;
    std::vector<std::string> usage;
  } cases[] = {
      {"setting", {"settings"}, {"settings opened"}},
      {"settingnvidia", {"settings nvidia"}, {"connect nvidia opened"}},
      {"closehide", {"hide to tray"}, {"hidden"}},
      {"closeexit", {"close for good"}, {}},
      {"agreementshown", {}, {"agreement shown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TPageBench bench;
    bench.page.OnPageLoaded();
    bench.window.events.clear();
    bench.Post(c.type);
    EXPECT_EQ(bench.window.events, c.events);
    EXPECT_EQ(bench.window.usage, c.usage);
  }

  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  bench.window.events.clear();
  // Dragging hides the view.
  bench.Post("drag");
  EXPECT_FALSE(bench.host.visible);
  // Emoji: the view takes the focus, and its next focus event presses the keys once.
  bench.Post("emoji");
  EXPECT_EQ(bench.host.focused, 2);
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{FocusInputCall()});
  bench.host.events.onGotFocus();
  bench.host.events.onGotFocus();
  EXPECT_EQ(bench.window.events, std::vector<std::string>{"emoji keys"});
  // Attach: the chosen file goes to the page; a cancelled dialog adds nothing.
  bench.window.openAnswer = R"(C:\Users\me\a "b".txt)";
  bench.Post("attach");
  bench.window.openAnswer.clear();
  bench.Post("attach");
  // The chosen path is escaped into the page's string literal; the empty answer of a cancelled
  // dialog adds no call.
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{R"(addFile("C:\\Users\\me\\a \"b\".txt");)"});
}

// Without the hooks each message answers with a note; "mic" answers micDone with nothing;
// restarting the brain depends on BrainIsLocal. Once hooks are set they get the message instead.
TEST(MainPage, PartsStillToComeAnswerWithANote) {
  struct Case {
    const char* type;
    const char* text;
    bool brainLocal;
    std::vector<std::string> calls;
  } cases[] = {
      {"new", "", false, {NoteCall("Chats are not available yet.")}},
      {"chatopen", "c-1", false, {NoteCall("Chats are not available yet.")}},
      {"chatexport", "c-1", false, {NoteCall("Chats are not available yet.")}},
      {"dlyes", "1", false, {NoteCall("Downloads are not available yet.")}},
      {"dlresume", "", false, {NoteCall("Downloads are not available yet.")}},
      {"mic", "start", false, {R"(micDone("");)"}},
      {"restartbrain", "", false, {NoteCall("The AI model is already running.")}},
      {"restartbrain", "", true, {NoteCall("The local AI model cannot be started from here yet.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TPageBench bench;
    bench.window.brainLocal = c.brainLocal;
    bench.page.OnPageLoaded();
    bench.host.Take();
    bench.Post(c.type, c.text);
    EXPECT_EQ(bench.host.Take(), c.calls);
  }

  // Once a part is there it gets the message, its text trimmed of spaces and
  // line ends but not of the TAB that separates its fields.
  TPageBench bench;
  std::vector<std::string> seen;
  TMainPageParts later;
  later.chatMessage = [&](const std::string& type, const std::string& text) { seen.push_back(type + "|" + text); };
  later.brainServerRunning = [] { return false; };
  later.restartLocalModels = [&] { seen.push_back("restart"); };
  bench.page.SetParts(later);
  bench.window.brainLocal = true;
  // Outer spaces and line ends are trimmed but the TAB is kept, even when it ends the text.
  bench.page.OnWebMessage(R"({"type":"chats","text":" 20\tnotes \r\n"})");
  bench.page.OnWebMessage(R"({"type":"chats","text":"20\t"})");
  // A local brain whose server is not running is restarted through restartLocalModels.
  bench.Post("restartbrain");
  EXPECT_EQ(seen, (std::vector<std::string>{"chats|20\tnotes", "chats|20\t", "restart"}));
}

// openfile and openfolder act only on an existing file; a folder, a missing file and a network
// path do nothing. A program file is only shown in its folder, with a note. openurl opens the
// https address; a file URL and a plain path do nothing.
TEST(MainPage, FilesAndAddressesOpenOnlyWhenSafe) {
  TPageBench bench;
  const std::string doc = JoinPath(bench.scratch(), "doc.pdf");
  const std::string tool = JoinPath(bench.scratch(), "tool.exe");
  ASSERT_TRUE(WriteFileAtomic(doc, "%PDF").ok());
  ASSERT_TRUE(WriteFileAtomic(tool, "MZ").ok());
  const std::string programNote =
      NoteCall("For safety, programs and scripts are not started from the chat. The file is shown in its folder instead.");
  struct Case {
    const char* type;
    std::string text;
    std::vector<std::string> events;
    std::vector<std::string> calls;
  } cases[] = {
      {"openfile", doc, {"shell open " + BackslashPath(doc)}, {}},
      {"openfolder", doc, {"explorer " + BackslashPath(doc)}, {}},
      {"openfile", doc + ".missing", {}, {}},
      {"openfolder", bench.scratch(), {}, {}},  // a folder is not a file
      {"openfile", tool, {"explorer " + BackslashPath(tool)}, {programNote}},
      {"openfile", "//server/share/doc.pdf", {}, {}},
      {"openurl", "https://example.com/a?b=1", {"shell open https://example.com/a?b=1"}, {}},
      {"openurl", "file:///C:/Windows/System32/calc.exe", {}, {}},
      {"openurl", R"(C:\Windows\notepad.exe)", {}, {}},
  };
  bench.page.OnPageLoaded();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    bench.host.Take();
    bench.window.events.clear();
    bench.Post(c.type, c.text);
    EXPECT_EQ(bench.window.events, c.events);
    EXPECT_EQ(bench.host.Take(), c.calls);
  }
}

// The save dialog offers the file's own name and type; the chosen target gets a copy of the bytes.
// A target that cannot be written gives a note, and a missing source opens no dialog.
TEST(MainPage, SaveAsCopiesTheFileWhereTheUserChooses) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  bench.window.events.clear();
  const std::string report = JoinPath(bench.scratch(), "report.docx");
  const std::string copy = JoinPath(bench.scratch(), "copy.docx");
  ASSERT_TRUE(WriteFileAtomic(report, "docx bytes").ok());

  bench.window.saveAnswer = copy;
  bench.Post("saveas", report);
  EXPECT_EQ(bench.window.events,
            std::vector<std::string>{"save dialog report.docx Same type|*.docx|All files|*.* docx"});
  EXPECT_EQ(ReadFileBytes(copy).value_or(""), "docx bytes");
  EXPECT_TRUE(bench.host.Take().empty());

  bench.window.saveAnswer = JoinPath(bench.scratch(), "no/such/folder/copy.docx");
  bench.Post("saveas", report);
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{NoteCall("Could not save a copy there.")});

  bench.window.events.clear();
  bench.Post("saveas", report + ".gone");
  EXPECT_TRUE(bench.window.events.empty());
}

// A picture's dialog offers its name without extension and starts on filter 1. The typed extension
// picks the format; with no extension the selected filter's is used (filter 10 gives .tga); an
// unknown extension is kept and the filter's appended (filter 5 gives .xyz.psd).
TEST(MainPage, SaveAsConvertsPicturesToTheChosenFormat) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  RgbaPicture picture;
  ASSERT_TRUE(picture.Resize(20, 10).ok());
  std::string png;
  ASSERT_TRUE(WritePng(picture, png).ok());  // transparent black
  const std::string source = JoinPath(bench.scratch(), "shot.png");
  ASSERT_TRUE(WriteFileAtomic(source, png).ok());
  const std::string filter = SaveFilter(".png").filter;

  struct Case {
    const char* name;
    std::string answer;  // what the user typed
    int filterLeft;      // the filter the user left selected (0: unchanged)
    std::string written;
    std::string magic;  // how the written file starts
  } cases[] = {
      {"a bitmap by its extension", "copy.bmp", 0, "copy.bmp", "BM"},
      {"no extension: the selected filter's", "copy", 10, "copy.tga", std::string("\0\0\2", 3)},
      {"an unknown extension keeps it and adds the filter's", "copy.xyz", 5, "copy.xyz.psd", "8BPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.window.events.clear();
    bench.window.saveAnswer = JoinPath(bench.scratch(), c.answer);
    bench.window.saveFilterAnswer = c.filterLeft;
    bench.Post("saveas", source);
    EXPECT_EQ(bench.window.events, std::vector<std::string>{"save dialog shot " + filter + " png #1"});
    auto bytes = ReadFileBytes(JoinPath(bench.scratch(), c.written));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->rfind(c.magic, 0), 0u);
    EXPECT_TRUE(bench.host.Take().empty());
  }
  // A picture that cannot be read: the converter's warning as a note.
  ASSERT_TRUE(WriteFileAtomic(source, "not a picture").ok());
  bench.window.saveAnswer = JoinPath(bench.scratch(), "again.bmp");
  bench.window.saveFilterAnswer = 0;
  bench.Post("saveas", source);
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{NoteCall("⚠️ This picture could not be read.")});
}

// The SVG's opening tag is lowercased and given its namespace, while the closing tag stays as
// written and the trailing newline goes. Blank text opens no dialog. Other text is saved as HTML,
// and a failed write gives a note.
TEST(MainPage, SaveTextWritesAnSvgWithItsNamespace) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  bench.window.events.clear();
  const std::string target = JoinPath(bench.scratch(), "picture.svg");
  bench.window.saveAnswer = target;
  bench.Post("savetext", "<SVG viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></SVG>\n");
  EXPECT_EQ(bench.window.events, std::vector<std::string>{"save dialog quavel.svg Document|*.svg|All files|*.* svg"});
  EXPECT_EQ(ReadFileBytes(target).value_or(""),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></SVG>");

  bench.window.events.clear();
  bench.Post("savetext", "   ");
  EXPECT_TRUE(bench.window.events.empty());
  bench.window.saveAnswer = JoinPath(bench.scratch(), "no/such/folder/x.html");
  bench.Post("savetext", "<p>hi</p>");
  EXPECT_EQ(bench.window.events.back(), "save dialog quavel.html Document|*.html|All files|*.* html");
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{NoteCall("Could not save it there.")});
}

// A reasoning value is applied to the session and stored; text that is not a reasoning value
// changes neither.
TEST(MainPage, ReasoningGoesToTheSessionAndTheSettings) {
  TPageBench bench;
  bench.OpenSession();
  bench.Post("reasoning", "high");
  EXPECT_EQ(bench.session->Reasoning(), "high");
  EXPECT_EQ(bench.SavedSettings()["brain"]["reasoning"].AsString(), "high");
  bench.Post("reasoning", "budget:2048");
  EXPECT_EQ(bench.session->Reasoning(), "budget:2048");
  bench.Post("reasoning", "high\" && del");  // not a reasoning value
  EXPECT_EQ(bench.session->Reasoning(), "budget:2048");
  EXPECT_EQ(bench.SavedSettings()["brain"]["reasoning"].AsString(), "budget:2048");
}

// A language reported from another thread is stored once the main thread is pumped, trimmed; a
// blank one leaves the stored language as it was.
TEST(MainPage, ALanguageDetectedOnTheTaskThreadIsStored) {
  TPageBench bench;
  bench.OpenSession();
  const auto detect = [&](const std::string& language) {
    bool done = false;
    std::thread task([&] {
      bench.session->UserLanguageChanged(language);
      done = true;
    });
    EXPECT_TRUE(TLoopHarness::PumpUntil([&] { return done; }));
    task.join();
  };
  detect("  Persian ");
  EXPECT_EQ(bench.SavedSettings()["userLanguage"].AsString(), "Persian");
  detect("  ");
  EXPECT_EQ(bench.SavedSettings()["userLanguage"].AsString(), "Persian");
}

// "teach" first asks, naming the session's app as the heading, and opens the editor only on "1";
// "edit" opens it without asking. The flow waits for the next main-thread turn.
TEST(MainPage, TeachingAsksFirstAndOpensTheEditorUnderTheApp) {
  struct Case {
    const char* text;
    const char* reply;  // "" when no question is expected
    bool editor;
  } cases[] = {{"teach", "1", true}, {"teach", "0", false}, {"edit", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.reply);
    TPageBench bench;
    bench.OpenSession();
    bench.session->appName = "notepad";
    bench.page.OnPageLoaded();
    bench.host.Take();
    bench.window.events.clear();
    bench.window.onPump = [&](int) { bench.Post("askreply", c.reply); };
    bench.Post("skill", c.text);
    EXPECT_TRUE(bench.window.events.empty()) << "the flow runs on the next turn";
    PumpMainThread(0);
    const auto calls = bench.host.Take();
    if (*c.reply) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_TRUE(calls[0].starts_with(R"(showAsk("Teach the agent",)")) << calls[0];
      EXPECT_NE(calls[0].find(R"(It will go under \"notepad\" — the heading for that app.)"), std::string::npos);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(bench.window.events,
              c.editor ? std::vector<std::string>{"skill editor notepad"} : std::vector<std::string>{});
  }
}

// "1" keeps the first exchange, two entries, and cuts from the second user message on; text that
// is not a number leaves all four.
TEST(MainPage, EditingAMessageCutsTheConversationThere) {
  TPageBench bench;
  bench.OpenSession();
  Json& history = bench.session->History();
  for (const char* item : {R"({"role":"user","content":"[2024-01-01 10:00] first"})",
                           R"({"role":"assistant","content":"{\"action\":\"note\",\"text\":\"ok\"}"})",
                           R"({"role":"user","content":"[2024-01-01 10:05] second"})",
                           R"({"role":"assistant","content":"{\"action\":\"chat\",\"text\":\"done\"}"})"}) {
    history.Push(Json::Parse(item).value());
  }
  bench.Post("editfrom", "two");  // not a number: nothing
  EXPECT_EQ(history.size(), 4u);
  bench.Post("editfrom", "1");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history.At(0)["content"].AsString(), "[2024-01-01 10:00] first");
}

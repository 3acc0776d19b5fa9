// The page side's state, shared by the files that make up TMainPage. Main
// thread only. Not for use outside TMainPage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_page.h"

class TSettingsStore;

// The zoom factor limited to 0.5 .. 3 (1 for a value that is no factor).
double ClampZoom(double factor);
// A page message's integer text ("2", "-1"); `fallback` when it is not one.
int ParsePageInt(std::string_view text, int fallback);

// One question put to the user on the page. Questions nest (a confirmation of
// the task can arrive while the window's own question waits): the newest open
// one is on the page and takes the answer.
struct TPageQuestion {
  std::string title, message, yes, no, all;
  bool open = true;
  bool answer = false;
  int code = 0;
};

struct TMainPage::State {
  State(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window, std::string agentFolder)
      : host(host), settings(settings), window(window), agentFolder(std::move(agentFolder)) {}

  TPageHost& host;
  TSettingsStore& settings;
  TMainWindowServices& window;
  const std::string agentFolder;
  TBrainSession* session = nullptr;
  TMainPageParts parts;
  std::shared_ptr<TSessionClock> clock;
  // Work queued for the main thread's next turn checks that the page side still exists.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  bool pageReady = false;
  bool closing = false;  // messages from the page are no longer taken
  bool modelsLoading = false;
  bool modelsReady = false;

  std::vector<std::string> pendingNotes;
  std::string lastNote;
  int64_t lastNoteTime = 0;

  std::vector<std::shared_ptr<TPageQuestion>> questions;  // open questions, newest last

  bool teach = false;
  bool firstMessageSent = false;
  bool slowNoticeShown = false;
  bool updateCheckStarted = false;
  bool speakNoteShown = false;
  bool speaking = false;
  bool zoomInitialising = false;
  int emojiArmed = 0;
  bool captureExcluded = false;  // our windows are kept out of screen pictures for the running task
  std::string phase;             // the running task's phase as last shown
  // The page loaded again under a running task: its conversation is shown
  // once the task ends (until then it belongs to the task's thread).
  bool chatBehindPage = false;

  std::string pendingWelcome;
  struct {
    std::string version, notes, address;
    bool pending = false;
  } update;
};

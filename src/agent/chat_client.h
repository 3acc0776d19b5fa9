// The brain chat client: every conversation with a language model goes through
// ChatComplete. It blocks on the calling thread (the task thread or a short-lived
// worker); its owner's TChatCalls::Abort may come from the main thread at any time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/llm_config.h"
#include "agent/sse_stream.h"
#include "base/json.h"

inline constexpr const char* kNotRespondingReply = "The AI model server is not responding.";

// What one call ended with, beside its answer text.
struct TChatReply {
  std::string text;           // the answer (thinking removed), or the raw body
  int status = 0;             // HTTP status, 0 when none came back
  bool notResponding = false;  // every attempt failed without any HTTP status
  bool transportError = false;  // text is the "[HTTP <status>] <message>" form
  bool aborted = false;         // TChatCalls::Abort ended it
  std::string rawBody;          // the body the answer was read from
};

// Sends one chat-completions request for `config` with `messages` (merged first)
// and returns the answer. Never throws. Streams (and reports reading progress)
// only while this thread's progress hook is set and the provider is Internal.
std::string ChatComplete(const TLLMConfig& config, const Json& messages);
// The same call with its outcome, for callers that need to tell failures apart.
TChatReply ChatCompleteReply(const TLLMConfig& config, const Json& messages);

// The outcome of the last call, process-wide: the task loop turns it into the
// words shown to the user.
struct TChatOutcome {
  bool notResponding = false;
  std::string lastHttpError;  // "http <status>" for 400 and above, not for Internal
  std::string lastRawReply;
};
TChatOutcome LastChatOutcome();

// "finish=%s prompt=%d cached=%d completion=%d" from the last raw reply (missing
// numbers are -1); empty when there is no reply or it is not a JSON object.
std::string UsageSummary();

// Per-thread progress hook; only the task thread sets it, around each brain call.
void SetProgressHook(TProgressHook hook);
void ClearProgressHook();

// The chat calls of one owner (the session and its task thread). Abort ends
// the calls in flight on the threads that joined it, at once (their sockets
// are shut down), and leaves every other thread's calls alone.
class TChatCalls {
 public:
  void Abort();  // any thread

 private:
  friend class TChatCallRegistration;
  std::mutex lock_;  // also keeps a registered HttpAbort alive while Abort runs on it
  std::vector<HttpAbort*> inFlight_;
};

// From now on this thread's calls belong to `calls` (nullptr: to no owner).
void JoinChatCalls(TChatCalls* calls);

// RestartCrashedBrain: installed by the main window when a local brain is used;
// records the crash and restarts the servers, returning true when they are back.
// Called at most once per task, after the second failed attempt of a call.
using TRestartHook = std::function<bool()>;
void SetRestartCrashedBrain(TRestartHook hook);
// The task start gives the client its one restart per task back.
void ResetBrainRestartPermission();

// The pause between failed attempts (1500 ms); an abort ends it early.
void SetChatRetryPause(std::chrono::milliseconds pause);

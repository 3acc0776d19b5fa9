// Scenario of the model-server stand-in: what it prints while it "loads", how long
// loading takes, and what it answers to chat and embeddings requests. Parsed once
// at start (main thread), then read by every connection thread (never changed).
//
// A scenario is one JSON object; every key is optional and unknown keys are an
// error, so a typo in a test's scenario fails loudly:
//
// {
//   "loading_ms": 800,            // /health, /v1/models and the rest answer 503
//                                 // "Loading model" this long after the start, and
//                                 // at least until the last startup line is written
//   "startup": {                  // lines written while loading, then an optional exit
//     "offloaded": "29/29",       // "load_tensors: offloaded 29/29 layers to GPU"
//     "out_of_memory": "device",  // "device" (graphics memory, Vulkan wording),
//                                 // "cuda" (cudaMalloc wording) or "host" (RAM);
//                                 // implies an exit with code 1 unless "exit" is set
//     "assert": "addr",           // "<path>/ggml-backend.cpp:1862: GGML_ASSERT(addr) failed";
//                                 // implies an exit with code 1 unless "exit" is set
//     "failed_to_load": true,     // "llama_model_load: error loading model: ..." and
//                                 // "... failed to load model"; implies an exit too
//     "log": [                    // more lines, after the ones above
//       "plain text goes to stderr at 0 ms",
//       {"text": "...", "stream": "stdout", "at_ms": 200}
//     ],
//     "exit": {"code": 3, "at_ms": 300}  // end the process; at_ms defaults to the
//                                 // time of the last line. An exit due at the same
//                                 // moment as the end of loading comes first.
//   },
//   "replies": [ REPLY, ... ],    // replies[i] answers the i-th chat request that
//                                 // no rule took
//   "rules": [                    // tried first, in order, on the text of the last
//     {"contains": "language", REPLY keys...},   // "user" message (text parts joined
//     {"regex": "^Verify .*", REPLY keys...},    // with "\n"); "contains" ignores
//     {"contains": ["Save As", "typed"], "scope": "request", REPLY keys...}
//   ],                            // ASCII case (a list: every text must occur),
//                                 // "regex" is ECMAScript, searched; "scope":
//                                 // "request" looks at every message's text
//                                 // instead (in order, joined with "\n"), so a
//                                 // scripted brain can answer what it is shown
//   "default": REPLY,             // when no rule matches and the list is used up
//                                 // (built in: content "(stand-in: no scripted reply)")
//   "embeddings": {
//     "dims": 256,                // vector length
//     "delay_ms": 0,
//     "status": 200,              // another status answers with an error object
//     "zero_when_contains": "..." // inputs containing this get an all-zero vector
//   }
// }
//
// REPLY is an object:
//   "content": "text" or ["line", "line"] (joined with "\n")
//   "content_json": any JSON value, sent as its compact text (for action arrays)
//   "reasoning_content": "text"
//   "finish_reason": "stop" (default) or any text
//   "usage": {...}, "timings": {...}   replace the computed objects as given
//   "status": 500, "error": {"message": "...", "type": "..."}   an HTTP error reply
//   "raw_body": "text"            sent as it is (text/plain) with "status" (200)
//   "delay_ms": 0                 pause before the reply starts
//   "chunk_bytes": 12             streamed content piece size (UTF-8 safe)
//   "chunk_delay_ms": 0           pause between streamed pieces
//   "progress": {"total": N, "cache": 0, "batches": 4, "batch_ms": 600, "sleep_ms": 0}
//                                 prompt_progress events sent when the request has
//                                 "return_progress"; total defaults to the prompt's
//                                 estimated tokens; batch_ms is the reported time per
//                                 batch, sleep_ms the real pause between events
//   "cut": "after_headers" | "mid_reply"   close the connection there, the body
//                                 short of its announced length
//   "log": ["line", ...]          written to stderr when this reply is served
//   "exit": 3                     after "log", end the process without answering
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

struct StandinLogLine {
  std::string text;
  bool to_stderr = true;
  int at_ms = 0;
};

struct StandinExit {
  int code = 1;
  int at_ms = 0;
};

struct ScriptedProgress {
  int64_t total = -1;  // -1: the request's estimated prompt tokens
  int64_t cache = 0;
  int batches = 4;
  int batch_ms = 600;
  int sleep_ms = 0;
};

enum class ReplyCut { None, AfterHeaders, MidReply };

struct ScriptedReply {
  std::string content;
  std::string reasoning_content;
  std::string finish_reason = "stop";
  Json usage;    // null: computed from the request and the reply
  Json timings;  // null: computed
  int status = 200;
  Json error;    // fields of the error object for a status >= 400
  std::optional<std::string> raw_body;
  int delay_ms = 0;
  int chunk_bytes = 12;
  int chunk_delay_ms = 0;
  ScriptedProgress progress;
  ReplyCut cut = ReplyCut::None;
  std::vector<std::string> log;
  std::optional<int> exit_code;
};

struct ReplyRule {
  std::vector<std::string> contains;  // all must occur; lower-cased when parsed
  std::string regex_text;
  std::optional<std::regex> regex;
  bool whole_request = false;  // "scope": "request"
  ScriptedReply reply;

  // `text`: the last user message's, or the whole request's for whole_request.
  bool Matches(std::string_view text) const;
};

struct EmbeddingScript {
  int dims = 256;
  int delay_ms = 0;
  int status = 200;
  std::string zero_when_contains;
};

struct Scenario {
  int loading_ms = 0;
  std::vector<StandinLogLine> startup_log;  // presets expanded, in time order
  std::optional<StandinExit> exit;
  std::vector<ScriptedReply> replies;
  std::vector<ReplyRule> rules;
  ScriptedReply default_reply;
  EmbeddingScript embeddings;
};

constexpr std::string_view kNoScriptedReply = "(stand-in: no scripted reply)";

// A scenario with nothing scripted: loads at once, answers the built-in default.
Scenario DefaultScenario();
Result<Scenario> ParseScenario(std::string_view json_text);
// Reads and parses a file; errors name the file.
Result<Scenario> LoadScenario(const std::string& path);

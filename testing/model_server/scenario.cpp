// Reads the scenario format described at the top of scenario.h.
#include "model_server/scenario.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "base/text.h"
#include "model_server/standin_file.h"

namespace {

constexpr int kMaxMs = 600'000;

Status CheckKeys(const Json& object, std::initializer_list<std::string_view> allowed, const std::string& where) {
  for (const auto& [key, value] : object.GetMembers()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return MakeError("unknown key \"" + key + "\" in " + where);
    }
  }
  return {};
}

Status ReadInt(const Json& object, std::string_view key, const std::string& where, int64_t min, int64_t max,
               int64_t& out) {
  const Json* value = object.Find(key);
  if (!value) return {};
  const int64_t number = value->AsInt(INT64_MIN);  // a float with a fraction reads as the fallback
  if (number == INT64_MIN) return MakeError(where + "." + std::string(key) + " must be a whole number");
  if (number < min || number > max) {
    return MakeError(where + "." + std::string(key) + " must be between " + std::to_string(min) + " and " +
                     std::to_string(max));
  }
  out = number;
  return {};
}

Status ReadInt(const Json& object, std::string_view key, const std::string& where, int64_t min, int64_t max,
               int& out) {
  int64_t wide = out;
  Status status = ReadInt(object, key, where, min, max, wide);
  out = static_cast<int>(wide);
  return status;
}

Status ReadString(const Json& object, std::string_view key, const std::string& where, std::string& out) {
  const Json* value = object.Find(key);
  if (!value) return {};
  if (!value->IsString()) return MakeError(where + "." + std::string(key) + " must be a string");
  out = value->StringRef();
  return {};
}

// A string, or an array of strings joined with "\n".
Status ReadText(const Json& object, std::string_view key, const std::string& where, std::string& out) {
  const Json* value = object.Find(key);
  if (!value) return {};
  if (value->IsString()) {
    out = value->StringRef();
    return {};
  }
  if (!value->IsArray()) return MakeError(where + "." + std::string(key) + " must be a string or an array of strings");
  out.clear();
  for (size_t i = 0; i < value->size(); ++i) {
    if (!value->At(i).IsString()) return MakeError(where + "." + std::string(key) + " holds a non-string line");
    if (i) out += '\n';
    out += value->At(i).StringRef();
  }
  return {};
}

#define RETURN_IF_ERROR(expr)          \
  do {                                 \
    Status status_ = (expr);           \
    if (!status_.ok()) return status_; \
  } while (0)

Status ParseProgress(const Json& object, const std::string& where, ScriptedProgress& out) {
  if (!object.IsObject()) return MakeError(where + " must be an object");
  RETURN_IF_ERROR(CheckKeys(object, {"total", "cache", "batches", "batch_ms", "sleep_ms"}, where));
  RETURN_IF_ERROR(ReadInt(object, "total", where, 0, INT32_MAX, out.total));
  RETURN_IF_ERROR(ReadInt(object, "cache", where, 0, INT32_MAX, out.cache));
  RETURN_IF_ERROR(ReadInt(object, "batches", where, 1, 1000, out.batches));
  RETURN_IF_ERROR(ReadInt(object, "batch_ms", where, 0, kMaxMs, out.batch_ms));
  RETURN_IF_ERROR(ReadInt(object, "sleep_ms", where, 0, kMaxMs, out.sleep_ms));
  if (out.total >= 0 && out.cache > out.total) return MakeError(where + ".cache must not exceed total");
  return {};
}

constexpr std::string_view kReplyKeyList[] = {
    "content", "content_json", "reasoning_content", "finish_reason", "usage",  "timings",
    "status",  "error",        "raw_body",          "delay_ms",      "chunk_bytes", "chunk_delay_ms",
    "progress", "cut",         "log",               "exit"};

bool IsReplyKey(std::string_view key) {
  return std::find(std::begin(kReplyKeyList), std::end(kReplyKeyList), key) != std::end(kReplyKeyList);
}

// Reads the reply keys of `object`; the caller has checked for unknown keys.
Status ParseReplyFields(const Json& object, const std::string& where, ScriptedReply& out) {
  if (object.Has("content") && object.Has("content_json")) {
    return MakeError(where + " has both \"content\" and \"content_json\"");
  }
  RETURN_IF_ERROR(ReadText(object, "content", where, out.content));
  if (const Json* value = object.Find("content_json")) out.content = value->Dump();
  RETURN_IF_ERROR(ReadText(object, "reasoning_content", where, out.reasoning_content));
  RETURN_IF_ERROR(ReadString(object, "finish_reason", where, out.finish_reason));
  for (std::string_view key : {"usage", "timings", "error"}) {
    const Json* value = object.Find(key);
    if (value && !value->IsObject()) return MakeError(where + "." + std::string(key) + " must be an object");
  }
  if (const Json* value = object.Find("usage")) out.usage = *value;
  if (const Json* value = object.Find("timings")) out.timings = *value;
  if (const Json* value = object.Find("error")) out.error = *value;
  RETURN_IF_ERROR(ReadInt(object, "status", where, 100, 599, out.status));
  if (object.Has("raw_body")) {
    std::string raw;
    RETURN_IF_ERROR(ReadText(object, "raw_body", where, raw));
    out.raw_body = raw;
  }
  RETURN_IF_ERROR(ReadInt(object, "delay_ms", where, 0, kMaxMs, out.delay_ms));
  RETURN_IF_ERROR(ReadInt(object, "chunk_bytes", where, 1, 1 << 20, out.chunk_bytes));
  RETURN_IF_ERROR(ReadInt(object, "chunk_delay_ms", where, 0, kMaxMs, out.chunk_delay_ms));
  if (const Json* value = object.Find("progress")) {
    RETURN_IF_ERROR(ParseProgress(*value, where + ".progress", out.progress));
  }
  if (const Json* value = object.Find("cut")) {
    const std::string cut = value->AsString();
    if (cut == "after_headers") {
      out.cut = ReplyCut::AfterHeaders;
    } else if (cut == "mid_reply") {
      out.cut = ReplyCut::MidReply;
    } else {
      return MakeError(where + ".cut must be \"after_headers\" or \"mid_reply\"");
    }
  }
  if (const Json* value = object.Find("log")) {
    if (!value->IsArray()) return MakeError(where + ".log must be an array of strings");
    for (const Json& line : value->GetItems()) {
      if (!line.IsString()) return MakeError(where + ".log must be an array of strings");
      out.log.push_back(line.StringRef());
    }
  }
  if (object.Has("exit")) {
    int code = 0;
    RETURN_IF_ERROR(ReadInt(object, "exit", where, 0, 255, code));
    out.exit_code = code;
  }
  return {};
}

Status ParseReply(const Json& object, const std::string& where, ScriptedReply& out) {
  if (!object.IsObject()) return MakeError(where + " must be an object");
  for (const auto& [key, value] : object.GetMembers()) {
    if (!IsReplyKey(key)) return MakeError("unknown key \"" + key + "\" in " + where);
  }
  return ParseReplyFields(object, where, out);
}

Status ParseRule(const Json& object, const std::string& where, ReplyRule& out) {
  if (!object.IsObject()) return MakeError(where + " must be an object");
  for (const auto& [key, value] : object.GetMembers()) {
    if (key != "contains" && key != "regex" && key != "scope" && !IsReplyKey(key)) {
      return MakeError("unknown key \"" + key + "\" in " + where);
    }
  }
  if (object.Has("contains") == object.Has("regex")) {
    return MakeError(where + " needs exactly one of \"contains\" and \"regex\"");
  }
  if (const Json* contains = object.Find("contains")) {
    // One text, or several that must all occur (in any order).
    const std::vector<Json> parts = contains->IsArray() ? contains->GetItems() : std::vector<Json>{*contains};
    if (parts.empty()) return MakeError(where + ".contains must not be an empty list");
    for (const Json& part : parts) {
      if (!part.IsString()) return MakeError(where + ".contains must be a string or a list of strings");
      out.contains.push_back(AsciiLower(part.StringRef()));
    }
  }
  RETURN_IF_ERROR(ReadString(object, "regex", where, out.regex_text));
  std::string scope = "last_user";
  RETURN_IF_ERROR(ReadString(object, "scope", where, scope));
  if (scope != "last_user" && scope != "request") {
    return MakeError(where + ".scope must be \"last_user\" or \"request\"");
  }
  out.whole_request = scope == "request";
  if (object.Has("regex")) {
    try {
      out.regex.emplace(out.regex_text, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
      return MakeError(where + ".regex \"" + out.regex_text + "\" is not valid: " + error.what());
    }
  }
  return ParseReplyFields(object, where, out.reply);
}

void AddPresetLines(const Json& startup, std::vector<StandinLogLine>& lines, bool& implies_exit) {
  auto add = [&](std::string text) { lines.push_back({std::move(text), true, 0}); };
  add("llama_model_loader: loaded meta data with 34 key-value pairs and 339 tensors");
  if (const Json* offloaded = startup.Find("offloaded")) {
    add("load_tensors: offloading 28 repeating layers to GPU");
    add("load_tensors: offloaded " + offloaded->AsString() + " layers to GPU");
  }
  const std::string oom = startup["out_of_memory"].AsString();
  if (oom == "device") {
    add("ggml_vulkan: Device memory allocation of size 2147483648 failed.");
    add("ggml_vulkan: vk::Device::allocateMemory: ErrorOutOfDeviceMemory");
    add("llama_model_load: error loading model: unable to allocate Vulkan0 buffer");
  } else if (oom == "cuda") {
    add("ggml_backend_cuda_buffer_type_alloc_buffer: allocating 4096.00 MiB on device 0: cudaMalloc failed: out of memory");
    add("alloc_tensor_range: failed to allocate CUDA0 buffer of size 4294967296");
  } else if (oom == "host") {
    add("ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 8589934592");
    add("llama_model_load: error loading model: unable to allocate CPU buffer");
  }
  if (!oom.empty()) implies_exit = true;
  if (const Json* condition = startup.Find("assert")) {
    add("C:\\build\\llama\\ggml\\src\\ggml-backend.cpp:1862: GGML_ASSERT(" + condition->AsString() + ") failed");
    implies_exit = true;
  }
  if (startup["failed_to_load"].AsBool()) {
    add("llama_model_load: error loading model: tensor 'blk.0.attn_q.weight' data is not within the file bounds");
    add("llama_model_load_from_file_impl: failed to load model");
    add("main: exiting due to model loading error");
    implies_exit = true;
  }
}

Status ParseStartup(const Json& startup, Scenario& out) {
  const std::string where = "startup";
  if (!startup.IsObject()) return MakeError("startup must be an object");
  RETURN_IF_ERROR(CheckKeys(startup, {"offloaded", "out_of_memory", "assert", "failed_to_load", "log", "exit"}, where));
  for (std::string_view key : {"offloaded", "assert"}) {
    const Json* value = startup.Find(key);
    if (value && !value->IsString()) return MakeError(where + "." + std::string(key) + " must be a string");
  }
  if (const Json* oom = startup.Find("out_of_memory")) {
    const std::string kind = oom->AsString();
    if (kind != "device" && kind != "cuda" && kind != "host") {
      return MakeError("startup.out_of_memory must be \"device\", \"cuda\" or \"host\"");
    }
  }
  bool implies_exit = false;
  AddPresetLines(startup, out.startup_log, implies_exit);

  if (const Json* log = startup.Find("log")) {
    if (!log->IsArray()) return MakeError("startup.log must be an array");
    for (size_t i = 0; i < log->size(); ++i) {
      const Json& item = log->At(i);
      const std::string item_where = "startup.log[" + std::to_string(i) + "]";
      StandinLogLine line;
      if (item.IsString()) {
        line.text = item.StringRef();
      } else if (item.IsObject()) {
        RETURN_IF_ERROR(CheckKeys(item, {"text", "stream", "at_ms"}, item_where));
        RETURN_IF_ERROR(ReadString(item, "text", item_where, line.text));
        std::string stream = "stderr";
        RETURN_IF_ERROR(ReadString(item, "stream", item_where, stream));
        if (stream != "stderr" && stream != "stdout") {
          return MakeError(item_where + ".stream must be \"stdout\" or \"stderr\"");
        }
        line.to_stderr = stream == "stderr";
        RETURN_IF_ERROR(ReadInt(item, "at_ms", item_where, 0, kMaxMs, line.at_ms));
      } else {
        return MakeError(item_where + " must be a string or an object");
      }
      out.startup_log.push_back(std::move(line));
    }
  }
  std::stable_sort(out.startup_log.begin(), out.startup_log.end(),
                   [](const StandinLogLine& a, const StandinLogLine& b) { return a.at_ms < b.at_ms; });
  const int last_line_ms = out.startup_log.empty() ? 0 : out.startup_log.back().at_ms;

  if (const Json* exit = startup.Find("exit")) {
    if (!exit->IsObject()) return MakeError("startup.exit must be an object");
    RETURN_IF_ERROR(CheckKeys(*exit, {"code", "at_ms"}, "startup.exit"));
    StandinExit cue{1, last_line_ms};
    RETURN_IF_ERROR(ReadInt(*exit, "code", "startup.exit", 0, 255, cue.code));
    RETURN_IF_ERROR(ReadInt(*exit, "at_ms", "startup.exit", 0, kMaxMs, cue.at_ms));
    out.exit = cue;
  } else if (implies_exit) {
    out.exit = StandinExit{1, last_line_ms};
  }
  return {};
}

Status ParseEmbeddings(const Json& object, EmbeddingScript& out) {
  const std::string where = "embeddings";
  if (!object.IsObject()) return MakeError("embeddings must be an object");
  RETURN_IF_ERROR(CheckKeys(object, {"dims", "delay_ms", "status", "zero_when_contains"}, where));
  RETURN_IF_ERROR(ReadInt(object, "dims", where, 1, 65536, out.dims));
  RETURN_IF_ERROR(ReadInt(object, "delay_ms", where, 0, kMaxMs, out.delay_ms));
  RETURN_IF_ERROR(ReadInt(object, "status", where, 100, 599, out.status));
  return ReadString(object, "zero_when_contains", where, out.zero_when_contains);
}

}  // namespace

bool ReplyRule::Matches(std::string_view text) const {
  if (regex) return std::regex_search(text.begin(), text.end(), *regex);
  const std::string lower = AsciiLower(text);
  for (const std::string& part : contains) {
    if (lower.find(part) == std::string::npos) return false;
  }
  return true;
}

Scenario DefaultScenario() {
  Scenario scenario;
  scenario.default_reply.content = std::string(kNoScriptedReply);
  return scenario;
}

Result<Scenario> ParseScenario(std::string_view json_text) {
  auto doc = Json::Parse(json_text);
  if (!doc.ok()) return MakeError("scenario is not valid JSON: " + doc.error());
  const Json& root = *doc;
  if (!root.IsObject()) return MakeError("scenario must be a JSON object");
  Scenario scenario = DefaultScenario();
  auto fail = [](const Status& status) -> Result<Scenario> { return MakeError("scenario: " + status.error()); };

  if (Status s = CheckKeys(root, {"loading_ms", "startup", "replies", "rules", "default", "embeddings"}, "the scenario");
      !s.ok()) {
    return fail(s);
  }
  if (Status s = ReadInt(root, "loading_ms", "scenario", 0, kMaxMs, scenario.loading_ms); !s.ok()) return fail(s);
  if (const Json* startup = root.Find("startup")) {
    if (Status s = ParseStartup(*startup, scenario); !s.ok()) return fail(s);
  }
  if (const Json* replies = root.Find("replies")) {
    if (!replies->IsArray()) return MakeError("scenario: replies must be an array");
    for (size_t i = 0; i < replies->size(); ++i) {
      ScriptedReply reply;
      if (Status s = ParseReply(replies->At(i), "replies[" + std::to_string(i) + "]", reply); !s.ok()) return fail(s);
      scenario.replies.push_back(std::move(reply));
    }
  }
  if (const Json* rules = root.Find("rules")) {
    if (!rules->IsArray()) return MakeError("scenario: rules must be an array");
    for (size_t i = 0; i < rules->size(); ++i) {
      ReplyRule rule;
      if (Status s = ParseRule(rules->At(i), "rules[" + std::to_string(i) + "]", rule); !s.ok()) return fail(s);
      scenario.rules.push_back(std::move(rule));
    }
  }
  if (const Json* fallback = root.Find("default")) {
    scenario.default_reply = ScriptedReply{};
    if (Status s = ParseReply(*fallback, "default", scenario.default_reply); !s.ok()) return fail(s);
  }
  if (const Json* embeddings = root.Find("embeddings")) {
    if (Status s = ParseEmbeddings(*embeddings, scenario.embeddings); !s.ok()) return fail(s);
  }
  return scenario;
}

Result<Scenario> LoadScenario(const std::string& path) {
  auto text = ReadTextFile(path);
  if (!text.ok()) return MakeError("reading the scenario: " + text.error());
  auto scenario = ParseScenario(*text);
  if (!scenario.ok()) return MakeError(path + ": " + scenario.error());
  return scenario;
}

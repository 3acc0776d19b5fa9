#include "model_server/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Scenario, ReadsEveryPart) {
  auto scenario = ParseScenario(R"({
    "loading_ms": 250,
    "startup": {"offloaded": "29/29",
                "log": [{"text": "late", "stream": "stdout", "at_ms": 90}, "early"]},
    "replies": [
      {"content": ["line one", "line two"], "reasoning_content": "hmm", "finish_reason": "length"},
      {"content_json": [{"action": "click", "target": "OK"}], "delay_ms": 5, "chunk_bytes": 3,
       "progress": {"total": 900, "cache": 300, "batches": 3, "batch_ms": 700}, "cut": "mid_reply"},
      {"status": 429, "error": {"message": "slow down"}, "log": ["failed to process image"], "exit": 3}
    ],
    "rules": [{"contains": "Which LANGUAGE", "content": "en"}, {"regex": "^Verify\\b", "raw_body": "not json"}],
    "default": {"content": "fallback"},
    "embeddings": {"dims": 64, "zero_when_contains": "blank"}
  })");
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  EXPECT_EQ(scenario->loading_ms, 250);

  // Presets first, then the free lines, all in time order.
  std::vector<std::string> texts;
  for (const StandinLogLine& line : scenario->startup_log) texts.push_back(line.text);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "load_tensors: offloaded 29/29 layers to GPU"), texts.end());
  EXPECT_EQ(texts[texts.size() - 2], "early");
  EXPECT_EQ(texts.back(), "late");
  EXPECT_FALSE(scenario->startup_log.back().to_stderr);
  EXPECT_EQ(scenario->startup_log.back().at_ms, 90);
  EXPECT_FALSE(scenario->exit.has_value());

  ASSERT_EQ(scenario->replies.size(), 3u);
  const ScriptedReply& first = scenario->replies[0];
  EXPECT_EQ(first.content, "line one\nline two");
  EXPECT_EQ(first.reasoning_content, "hmm");
  EXPECT_EQ(first.finish_reason, "length");
  EXPECT_EQ(first.status, 200);
  const ScriptedReply& second = scenario->replies[1];
  EXPECT_EQ(second.content, R"([{"action":"click","target":"OK"}])");
  EXPECT_EQ(second.delay_ms, 5);
  EXPECT_EQ(second.chunk_bytes, 3);
  EXPECT_EQ(second.progress.total, 900);
  EXPECT_EQ(second.progress.cache, 300);
  EXPECT_EQ(second.progress.batches, 3);
  EXPECT_EQ(second.progress.batch_ms, 700);
  EXPECT_EQ(second.cut, ReplyCut::MidReply);
  const ScriptedReply& third = scenario->replies[2];
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.error["message"].AsString(), "slow down");
  EXPECT_EQ(third.log, std::vector<std::string>{"failed to process image"});
  EXPECT_EQ(third.exit_code, 3);

  ASSERT_EQ(scenario->rules.size(), 2u);
  EXPECT_EQ(scenario->rules[0].reply.content, "en");
  EXPECT_EQ(scenario->rules[1].reply.raw_body, "not json");
  EXPECT_EQ(scenario->default_reply.content, "fallback");
  EXPECT_EQ(scenario->embeddings.dims, 64);
  EXPECT_EQ(scenario->embeddings.zero_when_contains, "blank");
}

TEST(Scenario, EmptyScenarioAnswersTheBuiltInDefault) {
  auto scenario = ParseScenario("{}");
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  EXPECT_EQ(scenario->loading_ms, 0);
  EXPECT_TRUE(scenario->startup_log.empty());
  EXPECT_FALSE(scenario->exit.has_value());
  EXPECT_EQ(scenario->default_reply.content, kNoScriptedReply);
  EXPECT_EQ(scenario->embeddings.dims, 256);
}

TEST(Scenario, FailuresWhileLoadingEndTheProcess) {
  struct Case {
    const char* startup;
    const char* expected_line;  // a line that must be written
    int code;
    int at_ms;
  };
  const Case cases[] = {
      {R"({"assert": "addr"})", "C:\\build\\llama\\ggml\\src\\ggml-backend.cpp:1862: GGML_ASSERT(addr) failed", 1, 0},
      {R"({"out_of_memory": "device"})", "ggml_vulkan: vk::Device::allocateMemory: ErrorOutOfDeviceMemory", 1, 0},
      {R"({"out_of_memory": "host", "log": [{"text": "x", "at_ms": 40}]})",
       "ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 8589934592", 1, 40},
      {R"({"failed_to_load": true, "exit": {"code": 7}})", "llama_model_load_from_file_impl: failed to load model", 7, 0},
      {R"({"log": ["bye"], "exit": {"code": 0, "at_ms": 900}})", "bye", 0, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startup);
    auto scenario = ParseScenario(std::string(R"({"startup": )") + c.startup + "}");
    ASSERT_TRUE(scenario.ok()) << scenario.error();
    bool found = false;
    for (const StandinLogLine& line : scenario->startup_log) found = found || line.text == c.expected_line;
    EXPECT_TRUE(found);
    ASSERT_TRUE(scenario->exit.has_value());
    EXPECT_EQ(scenario->exit->code, c.code);
    EXPECT_EQ(scenario->exit->at_ms, c.at_ms);
  }
}

TEST(Scenario, ErrorsNameThePlace) {
  struct Case {
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"[1]", "must be a JSON object"},
      {"{", "not valid JSON"},
      {R"({"reples": []})", "unknown key \"reples\""},
      {R"({"replies": [{"content": "a"}, {"contnet": "b"}]})", "unknown key \"contnet\" in replies[1]"},
      {R"({"replies": [{"content": "a", "content_json": 1}]})", "both \"content\" and \"content_json\""},
      {R"({"replies": [{"status": 42}]})", "replies[0].status must be between 100 and 599"},
      {R"({"replies": [{"delay_ms": 1.5}]})", "replies[0].delay_ms must be a whole number"},
      {R"({"replies": [{"cut": "sometimes"}]})", "replies[0].cut must be"},
      {R"({"replies": [{"progress": {"total": 10, "cache": 20}}]})", "replies[0].progress.cache must not exceed total"},
      {R"({"rules": [{"content": "x"}]})", "rules[0] needs exactly one of"},
      {R"({"rules": [{"contains": "a", "regex": "b"}]})", "rules[0] needs exactly one of"},
      {R"({"rules": [{"regex": "(unclosed"}]})", "rules[0].regex \"(unclosed\" is not valid"},
      {R"({"rules": [{"contains": "a", "scope": "everything"}]})", "rules[0].scope must be"},
      {R"({"rules": [{"contains": []}]})", "rules[0].contains must not be an empty list"},
      {R"({"rules": [{"contains": ["a", 1]}]})", "rules[0].contains must be a string or a list of strings"},
      {R"({"startup": {"log": [{"text": "x", "stream": "stdin"}]}})", "startup.log[0].stream must be"},
      {R"({"startup": {"out_of_memory": "disk"}})", "startup.out_of_memory must be"},
      {R"({"embeddings": {"dims": 0}})", "embeddings.dims must be between 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto scenario = ParseScenario(c.json);
    ASSERT_FALSE(scenario.ok());
    EXPECT_NE(scenario.error().find(c.expected), std::string::npos) << scenario.error();
  }
}

TEST(Scenario, RulesMatchTheTextAsWritten) {
  auto scenario = ParseScenario(R"({"rules": [{"contains": "Open NOTEPAD"}, {"regex": "^type \\d+ lines$"},
      {"contains": ["lines", "Open notepad"]}]})");
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  const ReplyRule& contains = scenario->rules[0];
  const ReplyRule& regex = scenario->rules[1];
  const ReplyRule& all = scenario->rules[2];
  struct Case {
    const char* text;
    bool contains;
    bool regex;
    bool all;  // every text of the list, in any order
  };
  const Case cases[] = {
      {"please open notepad now", true, false, false},
      {"OPEN NOTEPAD", true, false, false},
      {"open note pad", false, false, false},
      {"type 3 lines", false, true, false},
      {"Type 3 lines", false, false, false},  // regular expressions keep case
      {"then type 3 lines", false, false, false},
      {"LINES to type once you open Notepad", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contains.Matches(c.text), c.contains);
    EXPECT_EQ(regex.Matches(c.text), c.regex);
    EXPECT_EQ(all.Matches(c.text), c.all);
  }
}

TEST(Scenario, LoadNamesTheFile) {
  auto scenario = LoadScenario("/nonexistent/folder/scenario.json");
  ASSERT_FALSE(scenario.ok());
  EXPECT_NE(scenario.error().find("/nonexistent/folder/scenario.json"), std::string::npos);
}

/*
 * Checks the free functions that build llama-server command-line arguments from
 * TLlamaServerSettings, split the extra-arguments text, turn a dead server's log and exit code
 * into a one-line reason, and keep a size-bounded log tail. Each test is table-driven: a local
 * Case array is walked with SCOPED_TRACE, so a failing row names itself. The expected vectors fix
 * the argument order exactly, so reordering flags in LlamaServerArguments breaks these rows even
 * when the set of flags is unchanged.
 */
#include "models/llama_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Passed verbatim after --reasoning-budget-message in every row. Its leading space is part of the
// expected argument, so the builder must not trim it.
const char* const kBudget =
    " (Thinking time is up. Write the next actions now, in the required format, from the plan so far.)";

}  // namespace

// The rows fix this order: --model; --mmproj only when mmprojExists is true; host and port; -ngl
// ("auto" for -1, otherwise the number, 0 included); -c; --flash-attn auto; --load-mode mlock
// unless the eighth settings field is true; the budget message; -lv 4; the split extra arguments;
// and last, --api-key with the ninth field.
TEST(LlamaServerArguments, EachRoleGetsItsCommandLine) {
  struct Case {
    const char* name;
    TLlamaServerSettings settings;
    // Given apart from the settings. The second row keeps a projector path but passes false, and
    // the path is dropped from the arguments.
    bool mmprojExists;
    Args expected;
  } cases[] = {
      {"brain with its projector, automatic layers, memory locked",
       {"", "C:\\m\\brain.gguf", "C:\\m\\mmproj.gguf", 8090, -1, 16384, "", false},
       true,
       {"--model", "C:\\m\\brain.gguf", "--mmproj", "C:\\m\\mmproj.gguf", "--host", "127.0.0.1", "--port", "8090",
        "-ngl", "auto", "-c", "16384", "--flash-attn", "auto", "--load-mode", "mlock",
        "--reasoning-budget-message", kBudget, "-lv", "4"}},
      {"a projector that is not on disk is left out",
       {"", "brain.gguf", "gone-mmproj.gguf", 8090, -1, 16384, "", false},
       false,
       {"--model", "brain.gguf", "--host", "127.0.0.1", "--port", "8090", "-ngl", "auto", "-c", "16384",
        "--flash-attn", "auto", "--load-mode", "mlock", "--reasoning-budget-message", kBudget, "-lv", "4"}},
      {"grounder on the processor, without locking, with a quoted phrase in its arguments",
       {"", "g.gguf", "", 8092, 0, 8192, R"(--temp 0.1 --alias "screen finder")", true},
       false,
       {"--model", "g.gguf", "--host", "127.0.0.1", "--port", "8092", "-ngl", "0", "-c", "8192", "--flash-attn",
        "auto", "--reasoning-budget-message", kBudget, "-lv", "4", "--temp", "0.1", "--alias", "screen finder"}},
      {"embedder",
       {"", "e.gguf", "", 8093, 12, 2048, "--embedding --pooling mean -b 2048 -ub 2048", false},
       false,
       {"--model", "e.gguf", "--host", "127.0.0.1", "--port", "8093", "-ngl", "12", "-c", "2048", "--flash-attn",
        "auto", "--load-mode", "mlock", "--reasoning-budget-message", kBudget, "-lv", "4", "--embedding",
        "--pooling", "mean", "-b", "2048", "-ub", "2048"}},
      {"a server that demands this run's key",
       {"", "b.gguf", "", 8090, -1, 4096, "", true, "0123abcd"},
       false,
       {"--model", "b.gguf", "--host", "127.0.0.1", "--port", "8090", "-ngl", "auto", "-c", "4096", "--flash-attn",
        "auto", "--reasoning-budget-message", kBudget, "-lv", "4", "--api-key", "0123abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LlamaServerArguments(c.settings, c.mmprojExists), c.expected);
  }
}

// Only spaces separate arguments, so a tab stays inside one. Quotes are removed and glue their
// text to the neighbouring characters. An empty pair yields no argument, and an unclosed quote
// runs to the end of the text.
TEST(LlamaServerArguments, ExtraArgumentsSplitAtSpacesOutsideQuotes) {
  struct Case {
    const char* text;
    Args expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  --jinja  ", {"--jinja"}},
      {"-a  b", {"-a", "b"}},
      {R"(--x "two words" --y)", {"--x", "two words", "--y"}},
      {R"(pre"quoted part"post)", {"prequoted partpost"}},
      {R"(--empty "" --next)", {"--empty", "--next"}},
      {R"(--open "never closed here)", {"--open", "never closed here"}},
      {"tab\tstays inside", {"tab\tstays", "inside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitExtraArgs(c.text), c.expected);
  }
}

// The rows fix the precedence. Graphics-memory phrases come before host-memory ones, and any
// memory phrase beats a GGML_ASSERT. Model-load failures come next. Otherwise the reason is the
// last non-blank line, prefixed with the exit code as eight upper-case hex digits.
TEST(LlamaServerDiagnosis, LogPhrasesGiveTheReason) {
  struct Case {
    const char* name;
    std::string log;
    uint32_t exitCode;
    std::string expected;
  } cases[] = {
      {"graphics memory (Vulkan)",
       "ggml_vulkan: Device memory allocation of size 2147483648 failed.\n"
       "ggml_vulkan: vk::Device::allocateMemory: ErrorOutOfDeviceMemory\n",
       1, "out of graphics memory"},
      {"graphics memory beats the host words in the same log",
       "failed to allocate buffer\nCUDA error: out of device memory\n", 1, "out of graphics memory"},
      {"host memory", "ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 99\n", 1,
       "out of memory"},
      {"cudaMalloc", "ggml_cuda_host_malloc: cudaMalloc failed: out of memory\n", 1, "out of memory"},
      {"C++ allocation", "terminate called after throwing an instance of 'std::bad_alloc'\n", 3, "out of memory"},
      {"device lost", "ggml_vulkan: vk::Queue::submit: ErrorDeviceLost\n", 1, "graphics device lost"},
      {"assertion with a Windows path",
       "load_tensors: loading model\nD:\\a\\llama.cpp\\ggml\\src\\ggml-backend.cpp:1862: GGML_ASSERT(addr) failed\n",
       0xC0000409, "ggml-backend.cpp:1862: GGML_ASSERT(addr)"},
      {"assertion with a POSIX path and a nested condition",
       "/src/ggml/ggml.c:2045: GGML_ASSERT(ggml_nelements(a) == ne0*ne1) failed\n", 134,
       "ggml.c:2045: GGML_ASSERT(ggml_nelements(a)"},
      {"assertion without a closing bracket within reach",
       "x.cpp:7: GGML_ASSERT" + std::string(100, 'c') + "\n", 1,
       "x.cpp:7: GGML_ASSERT" + std::string(69, 'c')},
      {"assertion at the start of the log", "GGML_ASSERT(n > 0) failed", 1, " GGML_ASSERT(n > 0)"},
      {"memory words win over an assertion", "GGML_ASSERT(buf) failed\nfailed to allocate\n", 1, "out of memory"},
      {"model load", "llama_model_load: error loading model: tensor 'x' not found\n", 1, "model failed to load"},
      {"model load (server wording)", "srv load_model: failed to load model, 'C:\\m\\a.gguf'\n", 1,
       "model failed to load"},
      {"last line with a full path", "starting\nC:\\Users\\me\\models\\brain.gguf cannot open\r\n\r\n", 1,
       "exit 0x00000001: brain.gguf cannot open"},
      {"last line with POSIX paths and extra spaces", "srv  main:   using /home/me/m/x.gguf  and  http://h:8/v1\n",
       0xC0000005, "exit 0xC0000005: srv main: using x.gguf and v1"},
      {"no log", "", 0xC0000005, "exit 0xC0000005"},
      {"only blank lines", "\r\n  \n", 2, "exit 0x00000002"},
      {"long last line is cut", "first\n" + std::string(200, 'w'), 1,
       "exit 0x00000001: " + std::string(119, 'w')},
  };
  // Assertion rows keep only the file name before the line number and end at the first ')', which
  // is why the nested condition stops after "ggml_nelements(a)". With nothing before the
  // assertion, the result keeps a leading space. Last-line rows strip directories, reduce a URL to
  // its final segment, collapse runs of spaces and cut at 119 characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiagnoseServerExit(c.log, c.exitCode), c.expected);
  }
}

// Feeds about 300,000 bytes in lines of roughly 1,000 bytes and expects exactly the last kLogLimit
// bytes of everything written. Trimming must therefore be byte-exact at each append, not aligned
// to lines.
TEST(LlamaServerLog, KeepsTheLastBytesOfALongLog) {
  std::string log;
  std::string written;
  for (int i = 0; written.size() < 300'000; ++i) {
    const std::string line = "line " + std::to_string(i) + " " + std::string(990, 'x') + "\n";
    AppendBoundedLog(log, line, TLlamaServer::kLogLimit);
    written += line;
  }
  ASSERT_EQ(log.size(), TLlamaServer::kLogLimit);
  EXPECT_EQ(log, written.substr(written.size() - TLlamaServer::kLogLimit));

  // A cut that would split a character starts after it instead.
  std::string small = "ab";
  // "ab" plus three bytes makes five bytes. Keeping the last two would start on the continuation
  // byte of the two-byte character, so the cut moves forward and only "z" remains.
  AppendBoundedLog(small, "\xC3\xA9z", 2);
  EXPECT_EQ(small, "z");
  // "z" plus the two-byte character is three bytes, exactly the limit, so nothing is cut.
  AppendBoundedLog(small, "\xC3\xA9", 3);
  EXPECT_EQ(small, "z\xC3\xA9");
}

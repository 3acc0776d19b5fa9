#include "hearing/hearing_standin.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "model_server/program_args.h"
#include "models/wav_format.h"

namespace {

// The scenario: `<model>.scenario.json` beside the model, else the file named
// by HEARING_STANDIN_SCENARIO, else an empty one.
struct Scenario {
  Json data = Json::MakeObject();
  std::string error;
};

Scenario LoadScenario(const std::string& model, const HearingStandinIo& io) {
  Scenario scenario;
  std::string path = model + ".scenario.json";
  if (model.empty() || !FileExists(path)) path = io.environment ? io.environment("HEARING_STANDIN_SCENARIO") : "";
  if (path.empty()) return scenario;
  Result<std::string> text = ReadFileBytes(path);
  if (!text.ok()) {
    scenario.error = "cannot read the scenario " + path + ": " + text.error();
    return scenario;
  }
  Result<Json> parsed = Json::Parse(*text);
  if (!parsed.ok() || !parsed->IsObject()) {
    scenario.error = "the scenario " + path + " is not a JSON object";
    return scenario;
  }
  scenario.data = std::move(*parsed);
  return scenario;
}

// The scenario's "record": one line per run with the arguments, for tests that
// check what the agent asked for.
void Record(const Json& scenario, const std::string& program, const std::vector<std::string>& arguments) {
  const std::string path = scenario["record"].AsString();
  if (path.empty()) return;
  Json line = Json::MakeObject();
  line["program"] = program;
  Json list = Json::MakeArray();
  for (const std::string& a : arguments) list.Push(a);
  line["arguments"] = std::move(list);
  (void)AppendFileBytes(path, line.Dump() + "\n");
}

void Lines(const Json& list, const std::function<void(const std::string&)>& write) {
  for (const Json& line : list.GetItems()) write(line.AsString());
}

// A "delay_ms" in the scenario: a hang the caller's time-out must end.
void Delay(const Json& scenario) {
  const int64_t ms = scenario["delay_ms"].AsInt(0);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The audio must be a WAV in the recogniser's format (16 kHz, mono, 16 bits):
// the agent converts every file first. The real programs decode more, so a
// missed conversion would pass unseen there.
std::string CheckSpeechWav(const std::string& path) {
  Result<std::string> bytes = ReadFileBytes(path, 1u << 30);
  if (!bytes.ok()) return "failed to open '" + path + "'";
  Result<WavFormat> format = ReadWavFormat(*bytes);
  if (!format.ok()) return "'" + path + "' is not a WAV file: " + format.error();
  if (!IsSpeechFormat(*format)) {
    return "'" + path + "' is " + std::to_string(format->rate) + " Hz, " + std::to_string(format->channels) +
           " channel(s), " + std::to_string(format->bits) + " bits, format " + std::to_string(format->format) +
           "; expected 16000 Hz mono 16-bit PCM";
  }
  return "";
}

// Options of the real program: those with a value, and flags.
struct OptionTable {
  std::set<std::string> withValue;
  std::set<std::string> flags;
};

// Splits the arguments into option -> value; an unknown option is the error.
bool ParseOptions(const std::vector<std::string>& arguments, const OptionTable& table,
                  std::map<std::string, std::string>& values, std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (table.flags.count(a)) {
      values[a] = std::string(1, '1');  // built, not assigned from a literal: g++ 12 -O3 warns falsely
    } else if (table.withValue.count(a)) {
      if (i + 1 >= arguments.size()) {
        error = "missing value for " + a;
        return false;
      }
      values[a] = arguments[++i];
    } else {
      error = a;
      return false;
    }
  }
  return true;
}

std::string Value(const std::map<std::string, std::string>& values, const std::string& a, const std::string& b = "") {
  auto it = values.find(a);
  if (it == values.end() && !b.empty()) it = values.find(b);
  return it == values.end() ? std::string() : it->second;
}

}  // namespace

int RunWhisperStandin(const std::vector<std::string>& arguments, const HearingStandinIo& io) {
  // The real program's options (whisper.cpp 1.9 cli), short and long forms.
  static const OptionTable table{
      {"-t", "--threads", "-p", "--processors", "-ot", "--offset-t", "-on", "--offset-n", "-d", "--duration", "-mc",
       "--max-context", "-ml", "--max-len", "-bo", "--best-of", "-bs", "--beam-size", "-ac", "--audio-ctx", "-wt",
       "--word-thold", "-et", "--entropy-thold", "-lpt", "--logprob-thold", "-tp", "--temperature", "-tpi",
       "--temperature-inc", "-of", "--output-file", "-fp", "--font-path", "-l", "--language", "--prompt", "-m",
       "--model", "-f", "--file", "-dev", "--device", "-oved", "--ov-e-device", "-dtw", "--dtw", "--grammar",
       "--grammar-rule", "--grammar-penalty", "-vm", "--vad-model", "-vt", "--vad-threshold", "--suppress-regex"},
      {"-sow", "--split-on-word", "-debug", "--debug-mode", "-tr", "--translate", "-di", "--diarize", "-tdrz",
       "--tinydiarize", "-nf", "--no-fallback", "-otxt", "--output-txt", "-ovtt", "--output-vtt", "-osrt",
       "--output-srt", "-olrc", "--output-lrc", "-owts", "--output-words", "-ocsv", "--output-csv", "-oj",
       "--output-json", "-ojf", "--output-json-full", "-np", "--no-prints", "-ps", "--print-special", "-pc",
       "--print-colors", "-pp", "--print-progress", "-nt", "--no-timestamps", "-dl", "--detect-language", "-ls",
       "--log-score", "-ng", "--no-gpu", "-fa", "--flash-attn", "-nfa", "--no-flash-attn", "-sns",
       "--suppress-nst", "--vad", "-h", "--help"}};
  std::map<std::string, std::string> values;
  std::string error;
  if (!ParseOptions(arguments, table, values, error)) {
    io.err("error: unknown argument: " + error);
    io.err("usage: whisper-cli [options] file0 file1 ...");
    return 1;
  }
  const std::string model = Value(values, "-m", "--model");
  const std::string input = Value(values, "-f", "--file");
  const Scenario scenario = LoadScenario(model, io);
  if (!scenario.error.empty()) {
    io.err("error: " + scenario.error);
    return 1;
  }
  const Json& s = scenario.data;
  Record(s, "whisper-cli", arguments);
  if (input.empty()) {
    io.err("error: no input files specified");
    return 2;
  }
  // The graphics devices the scenario gives, as the Vulkan back end lists them.
  const Json& devices = s["vulkan"];
  if (!devices.empty()) io.err("ggml_vulkan: Found " + std::to_string(devices.size()) + " Vulkan devices:");
  for (size_t i = 0; i < devices.size(); ++i) {
    const Json& device = devices.At(i);
    io.err("ggml_vulkan: " + std::to_string(i) + " = " + device["name"].AsString("Stand-in GPU") +
           " (Stand-in driver) | uma: " + std::to_string(device["uma"].AsInt(0)) +
           " | fp16: 1 | bf16: 0 | warp size: 32 | shared memory: 49152 | int dot: 1 | matrix cores: none");
  }
  const std::string device = Value(values, "-dev", "--device");
  if (!device.empty() && std::stoll("0" + device) >= static_cast<long long>(std::max<size_t>(devices.size(), 1))) {
    io.err("whisper_init_with_params_no_state: device " + device + " not found");
    return 3;
  }
  if (model.empty() || !FileExists(model)) {
    io.err("whisper_init_from_file_with_params_no_state: failed to open '" + model + "'");
    io.err("error: failed to initialize whisper context");
    return 3;
  }
  io.err("whisper_init_from_file_with_params_no_state: loading model from '" + model + "'");
  Lines(s["log"], io.err);
  if (const std::string bad = CheckSpeechWav(input); !bad.empty()) {
    io.err("error: failed to read audio file " + bad);
    return 4;
  }
  Delay(s);
  io.err("main: processing '" + input + "' (" + Value(values, "-t", "--threads") + " threads, lang = " +
         Value(values, "-l", "--language") + ", task = transcribe, timestamps = " +
         (values.count("-nt") || values.count("--no-timestamps") ? "0" : "1") + ") ...");
  const std::string text = s["text"].AsString(" (stand-in: no scripted words)");
  io.out(text);
  if (values.count("-otxt") || values.count("--output-txt")) {
    const std::string outputBase = Value(values, "-of", "--output-file");
    const std::string txt = (outputBase.empty() ? input : outputBase) + ".txt";
    io.err("output_txt: saving output to '" + txt + "'");
    if (Status written = WriteFileAtomic(txt, text + "\n"); !written) {
      io.err("output_txt: failed to open '" + txt + "' for writing");
    }
  }
  io.err("whisper_print_timings:    total time =    12.34 ms");
  return static_cast<int>(s["exit"].AsInt(0));
}

int RunMtmdStandin(const std::vector<std::string>& arguments, const HearingStandinIo& io) {
  // The options of llama.cpp's common parser that this program is run with,
  // and the ones around them a caller might add.
  static const OptionTable table{
      {"-m", "--model", "--mmproj", "--image", "--audio", "-p", "--prompt", "-t", "--threads", "--temp", "-n",
       "--n-predict", "-c", "--ctx-size", "-ngl", "--n-gpu-layers", "--gpu-layers", "-s", "--seed", "--top-k",
       "--top-p", "-sys", "--system-prompt", "--chat-template", "-dev", "--device", "-fa", "--flash-attn", "-b",
       "--batch-size", "-ub", "--ubatch-size", "-lv", "--verbosity"},
      {"--no-warmup", "--jinja", "--no-mmproj-offload", "-v", "--verbose", "--log-disable", "-h", "--help"}};
  std::map<std::string, std::string> values;
  std::string error;
  if (!ParseOptions(arguments, table, values, error)) {
    io.err("error: invalid argument: " + error);
    return 1;
  }
  const std::string model = Value(values, "-m", "--model");
  const Scenario scenario = LoadScenario(model, io);
  if (!scenario.error.empty()) {
    io.err("error: " + scenario.error);
    return 1;
  }
  const Json& s = scenario.data;
  Record(s, "llama-mtmd-cli", arguments);
  io.err("build: 0 (stand-in) with a C++ compiler for the stand-in");
  if (model.empty() || !FileExists(model)) {
    io.err("gguf_init_from_file: failed to open GGUF file '" + model + "'");
    io.err("llama_model_load_from_file_impl: failed to load model");
    return 1;
  }
  io.err("llama_model_loader: loaded meta data from " + model);
  const std::string projector = Value(values, "--mmproj");
  if (projector.empty()) {
    io.err("ERR: Missing --mmproj argument");
    return 1;
  }
  if (!FileExists(projector)) {
    io.err("clip_model_loader: failed to open '" + projector + "'");
    io.err("mtmd_init_from_file: error: Failed to load CLIP model from " + projector);
    return 1;
  }
  io.err("clip_model_loader: model name:   stand-in audio encoder");
  Lines(s["log"], io.err);
  const std::string audio = Value(values, "--audio");
  if (!audio.empty()) {
    if (const std::string bad = CheckSpeechWav(audio); !bad.empty()) {
      io.err("mtmd_helper_bitmap_init_from_file: failed to decode " + bad);
      io.err("main: failed to load audio " + audio);
      return 1;
    }
  }
  Delay(s);
  io.err("main: loading model: " + model);
  io.err("encoding audio slice...");
  io.err("decoding audio batch 1/1, n_tokens_batch = 12");
  io.out("");
  // The answer may name the prompt it was given, so tests see what arrived.
  std::string answer = s["answer"].AsString("(stand-in: no scripted answer)");
  const std::string prompt = Value(values, "-p", "--prompt");
  for (size_t at = answer.find("{prompt}"); at != std::string::npos; at = answer.find("{prompt}", at + prompt.size())) {
    answer.replace(at, 8, prompt);
  }
  io.out(answer);
  io.out("");
  io.err("llama_perf_context_print:        load time =      10.00 ms");
  return static_cast<int>(s["exit"].AsInt(0));
}

namespace {

void WriteLine(FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int HearingStandinMain(int argc, char** argv,
                       int (*run)(const std::vector<std::string>& arguments, const HearingStandinIo& io)) {
  HearingStandinIo io;
  io.out = [](const std::string& line) { WriteLine(stdout, line); };
  io.err = [](const std::string& line) { WriteLine(stderr, line); };
  io.environment = [](const char* name) { return EnvironmentValue(name); };
  return run(ProgramArguments(argc, argv), io);
}

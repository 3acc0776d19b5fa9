// Runs the whole program for a browser test: a scratch copy of the program
// folder with its own config.json, the model-server stand-in as the brain
// (an online OpenAI-compatible provider on loopback), agent.exe under Wine
// with its page bridge, and the bridge's page in the test's browser.
//
// Needs the Wine test bed (scripts/lib/winebed.sh: WINEPREFIX and DISPLAY set).
// Every wait polls with a generous bound that only catches a hang; a run is
// always ended, the stand-in killed and the bed's Windows programs ended,
// whatever the test did.
const fs = require("fs");
const os = require("os");
const path = require("path");
const crypto = require("crypto");
const { spawn, spawnSync, execFile } = require("child_process");

const root = path.resolve(__dirname, "../../..");
const binDir = process.env.AGENT_BIN_DIR || path.join(root, "build/win64/bin");
const wine = "/usr/lib/wine/wine64";
const screenshots = path.join(root, "build/e2e/screenshots");

// Polls `probe` until it gives a value other than undefined/false/null.
async function waitFor(what, probe, timeoutMs = 60000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// A Linux path as Windows programs under Wine see it (drive Z: is the root).
const winPath = (p) => "Z:" + path.resolve(p).replace(/\//g, "\\");

function requireBed() {
  if (!process.env.WINEPREFIX || !process.env.DISPLAY) {
    throw new Error("the program tests need the Wine test bed: source scripts/lib/winebed.sh and run winebed_start first");
  }
}

// The stand-in: the native build when there is one (faster; the sanitizer
// build first, as scripts/test keeps it current), else the Windows build
// under Wine. Both serve 127.0.0.1, which agent.exe reaches.
function standinCommand() {
  if (process.env.MODEL_STANDIN) return [process.env.MODEL_STANDIN];
  for (const build of ["native-asan", "native"]) {
    const p = path.join(root, "build", build, "bin/model-server-standin");
    if (fs.existsSync(p)) return [p];
  }
  const exe = path.join(binDir, "model-server-standin.exe");
  if (fs.existsSync(exe)) return [wine, exe];
  throw new Error("no model-server-standin build found (build the target natively or for Windows)");
}

const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// What of the build's program folder a run needs: the program, its agent
// folder (without any state a previous run left there) and the DLLs beside
// it. Test programs and stand-in libraries stay behind.
function copyProgramFolder(dest) {
  fs.mkdirSync(dest, { recursive: true });
  fs.copyFileSync(path.join(binDir, "agent.exe"), path.join(dest, "agent.exe"));
  for (const name of fs.readdirSync(binDir)) {
    if (/\.dll$/i.test(name) && !/^fake_/i.test(name)) fs.copyFileSync(path.join(binDir, name), path.join(dest, name));
  }
  const state = new Set(["config.json", "chat", "cache", "rag.json", "Memory.Skill", "Task.Skill"]);
  fs.cpSync(path.join(binDir, "agent"), path.join(dest, "agent"), {
    recursive: true,
    filter: (src) => !state.has(path.basename(src)) && !/^config\.json\./.test(path.basename(src)),
  });
}

class Standin {
  constructor(dir, scenario) {
    this.dir = dir;
    this.scenarioPath = path.join(dir, "scenario.json");
    this.recordPath = path.join(dir, "requests.jsonl");
    this.logPath = path.join(dir, "standin.log");
    fs.writeFileSync(this.scenarioPath, JSON.stringify(scenario, null, 2));
    // The stand-in fails loading without a model file, as the real server does.
    const model = path.join(dir, "vision-brain.gguf");
    fs.writeFileSync(model, "not a model");
    const [program, ...first] = standinCommand();
    const args = [...first, "--model", model, "--alias", "vision-brain", "--port", "0",
      "--scenario", this.scenarioPath, "--record", this.recordPath];
    this.output = "";
    this.proc = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
    const log = fs.createWriteStream(this.logPath);
    for (const stream of [this.proc.stdout, this.proc.stderr]) {
      stream.on("data", (d) => {
        this.output += d.toString();
        log.write(d);
      });
    }
    this.exited = false;
    this.proc.on("exit", () => (this.exited = true));
  }

  async ready() {
    await waitFor("the stand-in to load", () => {
      if (this.exited) throw new Error("the stand-in ended:\n" + this.output);
      return /main: model loaded/.test(this.output);
    }, 30000);
    this.port = Number(/hostname: 127\.0\.0\.1, port: (\d+)/.exec(this.output)[1]);
    this.url = `http://127.0.0.1:${this.port}`;
  }

  // The requests received so far: one object per line of the record. A line
  // still being written (no line end yet) waits for the next read.
  requests() {
    if (!fs.existsSync(this.recordPath)) return [];
    const lines = fs.readFileSync(this.recordPath, "utf8").split("\n");
    lines.pop();
    return lines.filter((l) => l.trim()).map((l) => JSON.parse(l));
  }

  chats() {
    return this.requests().filter((r) => r.path === "/v1/chat/completions").map((r) => r.body);
  }

  async stop() {
    if (this.exited) return;
    this.proc.kill("SIGKILL");
    await waitFor("the stand-in to end", () => this.exited, 10000).catch(() => {});
  }
}

// The whole text of a chat request (every message's text parts), where the
// scenario's request-wide rules look.
function requestText(body) {
  let text = "";
  for (const m of body.messages || []) {
    if (typeof m.content === "string") text += m.content + "\n";
    else for (const part of m.content || []) if (part.type === "text") text += part.text + "\n";
  }
  return text;
}

// One run of agent.exe.
class Program {
  constructor(folder, env, name) {
    this.folder = folder;
    this.urlFile = path.join(folder, `bridge-url-${name}.txt`);
    this.logPath = path.join(folder, `agent-${name}.log`);
    const log = fs.createWriteStream(this.logPath);
    // The desktop's trash, as a signed-in user has it.
    const dataHome = path.join(path.dirname(folder), "xdg-data");
    for (const part of ["files", "info"]) fs.mkdirSync(path.join(dataHome, "Trash", part), { recursive: true });
    this.proc = spawn(wine, [path.join(folder, "agent.exe"), ...(env.args || [])], {
      cwd: folder,
      stdio: ["ignore", "pipe", "pipe"],
      // AGENT_WINEDEBUG: Wine's trace channels for the program alone, when looking into a failure.
      env: {
        ...process.env,
        WINEDEBUG: process.env.AGENT_WINEDEBUG || "-all",
        AGENT_BRIDGE_URL_FILE: winPath(this.urlFile),
        // Wine's Recycle Bin is the desktop's trash under XDG_DATA_HOME: each
        // run keeps its own (run/xdg-data/Trash), never the machine user's.
        XDG_DATA_HOME: dataHome,
      },
    });
    this.proc.stdout.pipe(log);
    this.proc.stderr.pipe(log);
    this.exitCode = undefined;
    this.proc.on("exit", (code, signal) => (this.exitCode = code === null ? signal : code));
  }

  get running() {
    return this.exitCode === undefined;
  }

  async url() {
    return waitFor("agent.exe to write the page address", () => {
      if (!this.running) throw new Error(`agent.exe ended (${this.exitCode}) before it wrote the page address`);
      if (!fs.existsSync(this.urlFile)) return undefined;
      const url = fs.readFileSync(this.urlFile, "utf8").trim();
      return url || undefined;
    }, 90000, 200);
  }

  async exited(timeoutMs = 30000) {
    await waitFor("agent.exe to end", () => !this.running, timeoutMs, 100);
    return this.exitCode;
  }

  kill() {
    if (this.running) this.proc.kill("SIGKILL");
  }
}

// Ends every Windows program of the bed (Notepad, commands, a program that
// would not close), so the next test starts on an empty desktop and no
// instance holds the single-instance mutex.
function endWindowsPrograms() {
  spawnSync("wineserver", ["-k"], { stdio: "ignore", timeout: 20000 });
  spawnSync("wineserver", ["-w"], { stdio: "ignore", timeout: 30000 });
}

// Asks desktop_probe.exe (testing/desktop_probe_win.cpp) about the desktop:
// its answer, or undefined when it has none (no such window).
function probeDesktop(...args) {
  return new Promise((resolve) => {
    execFile(wine, [path.join(binDir, "desktop_probe.exe"), ...args],
      { encoding: "utf8", timeout: 30000, env: { ...process.env, WINEDEBUG: "-all" } },
      (error, stdout) => resolve(error ? undefined : stdout.replace(/\r?\n$/, "")));
  });
}

// The settings a run starts with: the brain is the stand-in as an online
// provider with no key (the stand-in asks for none, and no key is ever
// written in clear); nothing reaches the internet; no mouse take-over (the
// agent's own input must not stop it).
function configFor(standin, folder, { agreed = false, extra = {} } = {}) {
  const config = {
    brain: {
      provider: "OpenAI",
      baseURL: `${standin.url}/v1/chat/completions`,
      model: "vision-brain",
      apiKey: "",
    },
    grounderSameAsBrain: true,
    useRAG: false,
    sendStats: false,
    // Even the start-of-use post goes to the stand-in, never to the maker.
    statsURL: `${standin.url}/analytics.php`,
    mouseTakeover: false,
    modelsURL: `${standin.url}/download/agent/models.json`,
  };
  if (agreed) {
    Object.assign(config, {
      agreed: true,
      agreedVersion: 8,
      agreedAt: "2026-01-05 10:00:00",
      agreedSysHash: sha256(path.join(folder, "agent/System")),
      agreedUIHash: sha256(path.join(folder, "agent/agent.htm")),
    });
  }
  return { ...config, ...extra };
}

// A test's whole set-up. `start` makes the folder, the stand-in and the
// program, and opens the page; `close` ends everything and never throws.
class Run {
  constructor(testInfo, options) {
    requireBed();
    this.testInfo = testInfo;
    this.options = options;
    this.dir = testInfo.outputPath("run");
    this.folder = path.join(this.dir, "program");
    this.programs = [];
  }

  async start(browserPage) {
    const { scenario = {}, agreed = true, config = {}, prepare } = this.options;
    fs.mkdirSync(this.dir, { recursive: true });
    copyProgramFolder(this.folder);
    // The test's own changes to the program folder (a catalogue, helper programs).
    if (prepare) await prepare(this.folder);
    this.standin = new Standin(this.dir, scenario);
    await this.standin.ready();
    this.configPath = path.join(this.folder, "agent/config.json");
    fs.writeFileSync(this.configPath, JSON.stringify(configFor(this.standin, this.folder, { agreed, extra: config }), null, 2));
    this.program = this.launch();
    this.url = await this.program.url();
    this.page = browserPage;
    await this.open();
    return this;
  }

  // Another start of agent.exe in the same folder.
  launch(args = []) {
    const program = new Program(this.folder, { args }, String(this.programs.length + 1));
    this.programs.push(program);
    return program;
  }

  // Opens the page and waits until the program has run its load steps (the
  // welcome of an empty chat is their last visible sign).
  async open() {
    const page = this.page;
    page.__errors = page.__errors || [];
    page.on("pageerror", (e) => page.__errors.push(e.message));
    // Phases come and go within a task: every one the page showed is kept.
    await page.addInitScript(() => {
      window.__phases = [];
      document.addEventListener("DOMContentLoaded", () => {
        const text = document.getElementById("phaseText");
        if (!text) return;
        new MutationObserver(() => {
          const shown = text.textContent;
          if (shown && window.__phases[window.__phases.length - 1] !== shown) window.__phases.push(shown);
        }).observe(text, { childList: true, characterData: true, subtree: true });
      });
    });
    await page.goto(this.url);
    await page.locator("#welcome").waitFor({ state: "visible", timeout: 90000 });
  }

  // Types a task into the page and sends it, as a user does.
  async send(text) {
    const input = this.page.locator("#textInput");
    await input.click();
    await input.fill(text);
    await input.press("Enter");
  }

  settings() {
    return JSON.parse(fs.readFileSync(this.configPath, "utf8"));
  }

  // Closes the program through its page ("closeexit") and waits for it to end.
  async closeFromPage() {
    await this.page.evaluate(() => window.chrome.webview.postMessage(JSON.stringify({ type: "closeexit" })));
    return this.program.exited(60000);
  }

  // What a failed test leaves to look at: the logs, the requests, the
  // settings and the Wine desktop.
  attachEvidence() {
    const files = [this.standin && this.standin.logPath, this.standin && this.standin.recordPath, this.configPath,
      path.join(this.folder, "agent/agent.log"), ...this.programs.map((p) => p.logPath)];
    for (const file of files) {
      if (file && fs.existsSync(file)) this.testInfo.attachments.push({ name: path.basename(file), path: file, contentType: "text/plain" });
    }
    const shot = path.join(this.dir, "wine-desktop.png");
    const r = spawnSync("import", ["-window", "root", shot], { stdio: "ignore", timeout: 20000 });
    if (r.status === 0) this.testInfo.attachments.push({ name: "wine-desktop.png", path: shot, contentType: "image/png" });
  }

  async close() {
    const failed = this.testInfo.status !== this.testInfo.expectedStatus;
    if (failed) {
      try {
        this.attachEvidence();
      } catch (e) {
        // Evidence is a help, never a second failure.
      }
    }
    const running = this.programs.filter((p) => p.running);
    if (running.length && this.page && !this.page.isClosed()) {
      await this.closeFromPage().catch(() => {});
    }
    for (const p of this.programs) p.kill();
    endWindowsPrograms();
    if (this.standin) await this.standin.stop();
  }
}

const phasesShown = (page) => page.evaluate(() => window.__phases);

async function shoot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  const file = path.join(screenshots, `app-${name}.png`);
  await page.screenshot({ path: file, animations: "disabled" });
  return file;
}

module.exports = { Run, probeDesktop, waitFor, winPath, requestText, phasesShown, shoot, binDir };

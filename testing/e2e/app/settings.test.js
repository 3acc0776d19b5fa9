// The settings window as a page of the bridge, against the real program:
// opened from the chat page, the provider changed to the model-server
// stand-in with a model picked from the list the stand-in gives, a key typed
// in that is stored protected and never comes back to the page, and the next
// task goes to the stand-in. A restarted local server's console page shows
// its output, and the retrieval data is reset on request.
const fs = require("fs");
const net = require("net");
const path = require("path");
const crypto = require("crypto");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { waitFor, shoot, binDir, winPath } = require("./program");

const KEY = "sk-e2e-" + crypto.randomBytes(12).toString("hex");

// Opens the settings page the program asked the browser to open (the test
// hook writes its address beside the chat page's) in a tab of its own, with
// every call the program sends it kept in window.__calls.
async function openSettings(run, context) {
  const file = run.program.urlFile + ".settings";
  const url = await waitFor("the settings page's address", () => fs.existsSync(file) && fs.readFileSync(file, "utf8").trim(), 60000, 200);
  expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/agent\/settings\.htm$/);
  const page = await context.newPage();
  page.__errors = [];
  page.on("pageerror", (e) => page.__errors.push(e.message));
  await page.addInitScript(() => {
    window.__calls = [];
    const Original = window.EventSource;
    window.EventSource = function (address) {
      const source = new Original(address);
      source.addEventListener("message", (e) => window.__calls.push(e.data));
      return source;
    };
    window.EventSource.prototype = Original.prototype;
  });
  await page.goto(url);
  await expect(page.locator("#lblTitleBar")).toHaveText(/\S/, { timeout: 60000 });
  return page;
}

async function choosePage(settings, node, caption) {
  await node.click();
  await expect(settings.locator("#lblTitleBar")).toHaveText("  " + caption);
}

test("settings: the provider becomes the stand-in, a model from its list, a protected key; the next task goes there", async ({ program, context }) => {
  const run = await program({
    scenario: {
      rules: sideRules("Say hello."),
      replies: [actions({ action: "chat", value: "done", text: "Hello from the stand-in." })],
    },
    // Before the change the brain is an address where nothing answers.
    config: { brain: { provider: "OpenAI", baseURL: "http://127.0.0.1:9/v1/chat/completions", model: "old-model", apiKey: "" } },
  });
  await run.page.locator("#settingsBtn").click();
  const settings = await openSettings(run, context);
  const tree = settings.locator("#trvMain");
  const node = (name) => tree.getByRole("treeitem", { name, exact: true });

  // Every page, as the tree selects it.
  await expect(settings.locator("#lblTitleBar")).toHaveText("  General");
  await expect(settings.locator("#editName")).toHaveAttribute("placeholder", "Your Name");
  await shoot(settings, "settings-general");
  await choosePage(settings, node("Models"), "Models > Brain");
  await expect(settings.locator("#cmbBrainProvider option")).toHaveText(
    ["Custom", "Internal", "LMStudio", "Ollama", "vLLM", "OpenAI", "Anthropic", "Gemini", "NVIDIA"]);
  await expect(settings.locator("#edtBrainBaseURL")).toHaveValue("http://127.0.0.1:9/v1/chat/completions");
  await expect(settings.locator("#cmbBrainCtx option").last()).toHaveText("256K - model max");
  await shoot(settings, "settings-models-brain");
  await choosePage(settings, node("Media Generator"), "Models > Media Generator");
  await expect(settings.locator("#cmbMediaVideoLength option")).toHaveText(
    ["2 seconds", "3 seconds", "5 seconds  (Slow)", "10 seconds  (Very Slow)"]);
  await shoot(settings, "settings-models-media");
  await choosePage(settings, node("PATH"), "PATH");
  await shoot(settings, "settings-path");
  await choosePage(settings, node("Servers"), "Servers > Options");
  await expect(settings.locator("#edtSkillsFolder")).toHaveValue(/agent\\skill$/);
  await shoot(settings, "settings-servers-options");
  await choosePage(settings, node("About"), "About");
  await expect(settings.locator("#lvCredits tbody tr")).toHaveCount(13);
  await expect(settings.locator("#lvCredits tbody tr").first().locator("td").last()).toHaveText("github.com/ggml-org/llama.cpp");
  await shoot(settings, "settings-about");

  // "Custom"; the stand-in's address and a key are typed in.
  await choosePage(settings, node("Brain").first(), "Models > Brain");
  await settings.locator("#cmbBrainProvider").selectOption({ label: "Custom" });
  // An address of the user's own stays (only a provider's own address gives way).
  await expect(settings.locator("#edtBrainAPIKey")).toBeEnabled();
  await expect(settings.locator("#edtBrainBaseURL")).toHaveValue("http://127.0.0.1:9/v1/chat/completions");
  await expect(settings.locator("#lblBrainAPIKeyURL")).toBeHidden();
  // (Choosing an online provider here would ask it for its models over the
  // internet; the unit tests cover that reaction.)
  await settings.locator("#edtBrainBaseURL").fill(`${run.standin.url}/v1/chat/completions`);
  await settings.locator("#edtBrainAPIKey").fill(KEY);
  await waitFor("the key to be stored", () => {
    const brain = run.settings().brain;
    return brain.provider === "Custom" && brain.baseURL === `${run.standin.url}/v1/chat/completions` && brain.apiKey.startsWith("dpapi:");
  }, 30000, 200);
  await settings.locator("#btnClose").click();
  await expect(settings.locator("#closedOverlay")).toHaveClass(/\bshow\b/);

  // Shown again: the model list now comes from the stand-in; one is picked.
  await run.page.locator("#settingsBtn").click();
  await expect(settings.locator("#closedOverlay")).not.toHaveClass(/\bshow\b/);
  await expect(settings.locator("#lblTitleBar")).toHaveText("  Models > Brain");
  await expect(settings.locator("#cmbBrainModel option")).toContainText(["vision-brain"]);
  await settings.locator("#cmbBrainModel").selectOption({ label: "vision-brain" });
  await waitFor("the model to be stored", () => run.settings().brain.model === "vision-brain", 30000, 200);
  // The stored key stays behind: the field is empty and says a key is stored.
  await expect(settings.locator("#edtBrainAPIKey")).toHaveValue("");
  await expect(settings.locator("#edtBrainAPIKey")).toHaveAttribute("placeholder", /Stored/);
  await settings.locator("#btnClose").click();
  await expect(settings.locator("#closedOverlay")).toHaveClass(/\bshow\b/);

  const calls = await settings.evaluate(() => window.__calls.join("\n"));
  expect(calls).toContain("settingsFill(");
  expect(calls).not.toContain(KEY);
  expect(await settings.content()).not.toContain(KEY);
  const onDisk = fs.readFileSync(run.configPath, "utf8");
  expect(onDisk).not.toContain(KEY);
  expect(settings.__errors).toEqual([]);

  // The next task goes to the stand-in, with the picked model and the key.
  await run.send("say hello");
  await expect(run.page.locator(".msg").filter({ hasText: "Hello from the stand-in." })).toHaveCount(1, { timeout: 90000 });
  const turns = run.standin.requests().filter((r) => r.path === "/v1/chat/completions" && !isSideQuestion(r.body));
  expect(turns.length).toBeGreaterThan(0);
  expect(turns[0].body.model).toBe("vision-brain");
});

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test("settings: a restarted local server's console page shows its output; the retrieval data is reset on request", async ({ program, context }, testInfo) => {
  const port = await freePort();
  // A local brain whose files are in place (the stand-in loads any file),
  // with the stand-in as the local server program, on a port of its own.
  // The files are where the catalogue's entry puts them: <models>/<model's stem>/<file>.
  const folder = testInfo.outputPath("run", "program");
  const models = path.join(folder, "models");
  const modelFile = path.join(models, "tiny-brain-q4", "tiny-brain-q4.gguf");
  const mmprojFile = path.join(models, "tiny-brain-q4", "mmproj-tiny-brain.gguf");
  const run = await program({
    prepare: (programFolder) => {
      expect(programFolder).toBe(folder);
      fs.mkdirSync(path.dirname(modelFile), { recursive: true });
      fs.writeFileSync(modelFile, crypto.randomBytes(4096));
      fs.writeFileSync(mmprojFile, crypto.randomBytes(4096));
      const part = (name) => ({ url: "http://127.0.0.1:9/" + name, size: 4096, sha256: "0".repeat(64) });
      const entry = { name: "Tiny Brain", minRAM: 1, fullVRAM: 0, maxCtx: 8192,
        model: part("tiny-brain-q4.gguf"), mmproj: part("mmproj-tiny-brain.gguf") };
      fs.writeFileSync(path.join(programFolder, "agent/models.json"),
        JSON.stringify({ version: 1, brain: [entry], grounder: [], embed: [] }));
      const llama = path.join(programFolder, "win64/llama");
      fs.mkdirSync(llama, { recursive: true });
      fs.copyFileSync(path.join(binDir, "model-server-standin.exe"), path.join(llama, "llama-server.exe"));
    },
    config: {
      modelsPath: winPath(models),
      brain: { provider: "Internal", model: "Tiny Brain", modelPath: winPath(modelFile), mmprojPath: winPath(mmprojFile),
        maxTokens: 4096, port },
    },
  });
  await waitFor("the local brain server to answer", async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/health`)).status === 200;
    } catch (e) {
      return false;
    }
  }, 120000, 500);
  // The program takes the brain as loaded a moment after the server answers;
  // until then it refuses the settings button with a note.
  await expect(run.page.locator("#loading")).toBeHidden({ timeout: 120000 });

  await run.page.locator("#settingsBtn").click();
  const settings = await openSettings(run, context);
  const tree = settings.locator("#trvMain");
  await tree.getByRole("treeitem", { name: "Servers", exact: true }).click();
  await expect(settings.locator("#speBrainPort")).toHaveValue(String(port));
  // The first load's output went into the program's first-load report; a
  // restart asked for here shows the new load's output on the console page.
  await settings.locator("#btnRestart").click();
  await expect(settings.locator("#askText")).toHaveText("Restarting all llama servers, are you sure?");
  await shoot(settings, "settings-restart-question");
  await settings.locator("#askYes").click();
  // The console page's node shows once its server has output.
  const consoleNode = tree.locator('[role=treeitem][data-page="5"]');
  await expect(consoleNode).toHaveText("Brain");
  await expect(consoleNode).toBeVisible({ timeout: 120000 });
  await consoleNode.click();
  await expect(settings.locator("#lblTitleBar")).toHaveText("  Servers > Brain");
  await expect(settings.locator("#mmoBrain")).toHaveValue(/model loaded/, { timeout: 60000 });
  await expect(settings.locator("#btnBrain")).toBeEnabled();
  await expect(settings.locator("#btnRestart")).toBeEnabled({ timeout: 120000 });
  await shoot(settings, "settings-servers-brain");

  // Resetting the retrieval data asks first, removes the memory files and
  // gives the button back once the skills are indexed again.
  const memory = path.join(folder, "agent", "skill", "Memory.Skill");
  fs.mkdirSync(path.dirname(memory), { recursive: true });
  fs.writeFileSync(memory, "[Memory]\nsomething remembered\n");
  await tree.getByRole("treeitem", { name: "Options", exact: true }).click();
  await settings.locator("#btnResetRAG").click();
  await expect(settings.locator("#askText")).toHaveText("Resetting RAG and Memory, are you sure?");
  await settings.locator("#askYes").click();
  await waitFor("the memory file to go", () => !fs.existsSync(memory), 30000, 200);
  await expect(settings.locator("#btnResetRAG")).toBeEnabled({ timeout: 60000 });
  expect(settings.__errors).toEqual([]);
});

// A new user's first start with the program's own models: the brain is
// "Internal", its files are missing, so the page shows what this computer can
// do, the user approves, and the files arrive from the catalogue's server (a
// slow loopback server here) with rows, speed, pause and resume; verified,
// they are in place, the settings point at them, and the local server starts
// on them (the model-server stand-in plays llama-server.exe).
const fs = require("fs");
const os = require("os");
const http = require("http");
const path = require("path");
const crypto = require("crypto");
const { test, expect } = require("./fixtures");
const { waitFor, shoot, binDir } = require("./program");

// A file server that sends slowly enough to watch and pause: 64 KB every
// 100 ms. Range requests are answered as a real server would.
function slowFileServer(files) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(req.url.split("?")[0].replace(/^\/files\//, ""));
    const body = files[name];
    if (!body) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
      return;
    }
    let start = 0;
    const range = /^bytes=(\d+)-$/.exec(req.headers.range || "");
    if (range && Number(range[1]) < body.length) {
      start = Number(range[1]);
      res.writeHead(206, {
        "Content-Length": body.length - start,
        "Content-Range": `bytes ${start}-${body.length - 1}/${body.length}`,
        "Content-Type": "application/octet-stream",
      });
    } else {
      res.writeHead(200, { "Content-Length": body.length, "Content-Type": "application/octet-stream" });
    }
    let at = start;
    const timer = setInterval(() => {
      if (at >= body.length) {
        clearInterval(timer);
        res.end();
        return;
      }
      const next = Math.min(body.length, at + 64 * 1024);
      res.write(body.subarray(at, next));
      at = next;
    }, 100);
    req.on("close", () => clearInterval(timer));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

test("the machine report, an approved download with pause and resume, and the local server on the files", async ({ program }) => {
  // A model of 2 MB and its projector of 256 KB; the stand-in loads any file.
  const model = crypto.randomBytes(2 * 1024 * 1024);
  const mmproj = crypto.randomBytes(256 * 1024);
  const files = { "tiny-brain-q4.gguf": model, "mmproj-tiny-brain.gguf": mmproj };
  const server = await slowFileServer(files);
  const base = `http://127.0.0.1:${server.address().port}/files/`;
  const entry = (name, fullVRAM) => ({
    name,
    minRAM: 1,
    fullVRAM,
    maxCtx: 8192,
    model: { url: base + "tiny-brain-q4.gguf", size: model.length, sha256: sha256(model).toUpperCase() },
    mmproj: { url: base + "mmproj-tiny-brain.gguf", size: mmproj.length, sha256: sha256(mmproj) },
  });
  // The whole brain fits only a 64 GB card: on the test bed it is "slow", so
  // the report is shown before anything is fetched.
  const catalogue = { version: 1, brain: [entry("Tiny Brain", 64)], grounder: [], embed: [] };

  try {
    const run = await program({
      agreed: true,
      config: {
        brain: { provider: "Internal", model: "", modelPath: "", mmprojPath: "", maxTokens: 4096 },
        grounderSameAsBrain: true,
        useRAG: false,
      },
      prepare: (folder) => {
        fs.writeFileSync(path.join(folder, "agent/models.json"), JSON.stringify(catalogue, null, 2));
        // The local server program: the stand-in takes its command line.
        const llama = path.join(folder, "win64/llama");
        fs.mkdirSync(llama, { recursive: true });
        fs.copyFileSync(path.join(binDir, "model-server-standin.exe"), path.join(llama, "llama-server.exe"));
      },
    });
    const page = run.page;

    // The machine report: the brain will be slow here.
    const report = page.locator("#reportCard");
    await expect(report).toBeVisible({ timeout: 90000 });
    await expect(report.locator("li.band-slow .report-name")).toContainText("Thinking (the agent itself)");
    await expect(report.locator("li.band-good .report-name")).toContainText(["Voice typing"]);
    await shoot(page, "machine-report");

    // Approved: the download panel with its rows.
    await report.getByRole("button", { name: "Download" }).click();
    const card = page.locator("#downloadCard");
    await expect(card).toBeVisible();
    await expect(card.locator(".dl-name")).toHaveText(["tiny-brain-q4.gguf", "mmproj-tiny-brain.gguf"]);
    await expect(card.locator(".card-text.small").first()).toContainText("/s", { timeout: 30000 });
    await shoot(page, "download-panel");

    // Pause: the panel says so and the file stops growing; resume finishes it.
    await card.getByRole("button", { name: "Pause" }).click();
    await expect(card.locator("h3")).toHaveText("Download paused");
    await expect(card.locator(".dl-state").first()).toHaveText("paused");
    await card.getByRole("button", { name: "Resume" }).click();
    await expect(card.locator("h3")).toHaveText("Downloading the AI models");

    // Done: both files verified and in place, the settings point at them.
    await waitFor("the download to finish", async () => {
      const settings = run.settings();
      const brain = settings.brain || {};
      return brain.modelPath && fs.existsSync(hostPath(brain.modelPath)) && brain.mmprojPath &&
        fs.existsSync(hostPath(brain.mmprojPath));
    }, 120000, 500);
    const brain = run.settings().brain;
    expect(brain.model).toBe("Tiny Brain");
    expect(sha256(fs.readFileSync(hostPath(brain.modelPath)))).toBe(sha256(model));
    expect(sha256(fs.readFileSync(hostPath(brain.mmprojPath)))).toBe(sha256(mmproj));
    expect(fs.existsSync(hostPath(brain.modelPath) + ".part")).toBe(false);

    // The local server starts on the files and answers.
    await waitFor("the local brain server to answer", async () => {
      try {
        const res = await fetch("http://127.0.0.1:8090/health");
        return res.status === 200;
      } catch (e) {
        return false;
      }
    }, 90000, 500);
    await expect(page.locator("#loading")).toBeHidden({ timeout: 60000 });

    // The run's usage record (the bed user's application data): the report,
    // the download from start to end, and the machine's facts.
    const record = JSON.parse(fs.readFileSync(path.join(process.env.WINEPREFIX, "drive_c/users",
      os.userInfo().username, "AppData/Local/Quavel AI/session.json"), "utf8"));
    expect(record.timeline.map((e) => e[1])).toEqual(expect.arrayContaining(
      ["machine report shown", "download models 0.0 GB", "download done after 0 min"]));
    expect(record.download).toMatchObject({ what: "models", mb: 2, pct: 100, result: "done" });
    expect(record.setup.brain).toBe("Tiny Brain");
    expect(record.report["Thinking (the agent itself)"]).toBe("slow");
  } finally {
    server.close();
  }
});

// A Windows path the program wrote (Z:\...) as the host's path.
function hostPath(p) {
  return String(p).replace(/^[zZ]:/, "").replace(/\\/g, "/");
}

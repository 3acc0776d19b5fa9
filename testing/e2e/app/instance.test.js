// A second start of the program while one runs: it hands over to the first
// (which comes to the front) and ends with exit code 0, opening nothing.
const fs = require("fs");
const { spawn } = require("child_process");
const { test, expect } = require("./fixtures");
const { waitFor, probeDesktop } = require("./program");

test("a second start exits 0 and brings the first forward", async ({ program }) => {
  const run = await program();
  // Another program in front, as when the user clicks the program's icon again.
  const notepad = spawn("/usr/lib/wine/wine64", ["notepad.exe"], { stdio: "ignore", env: { ...process.env, WINEDEBUG: "-all" } });
  try {
    await waitFor("Notepad in front", async () => /Notepad/.test((await probeDesktop("foreground")) || ""), 60000, 300);

    const second = run.launch();
    expect(await second.exited(60000)).toBe(0);
    // The main window's caption starts with the application title.
    await waitFor("the first instance in front", async () => /^Quavel AI\b/.test((await probeDesktop("foreground")) || ""), 30000, 300);
    // The second start showed no page of its own; the first one still runs
    // and answers its page (a zoom step comes back as the bridge's zoom event).
    expect(fs.existsSync(second.urlFile)).toBe(false);
    expect(run.program.running).toBe(true);
    await run.page.evaluate(() => window.chrome.webview.postMessage(JSON.stringify({ type: "zoom", text: "zoomin" })));
    await expect.poll(() => run.page.evaluate(() => document.documentElement.style.zoom)).toBe("1.1");
  } finally {
    notepad.kill("SIGKILL");
  }
});

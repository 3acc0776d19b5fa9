// The main states of the page, each checked and kept as a picture in
// build/e2e/screenshots for a person to look at.
const fs = require("fs");
const path = require("path");
const { test, expect } = require("@playwright/test");
const { openPage, call, pageString, agentFolder, screenshots } = require("./page");

// The welcome text as the window builds it from welcome.json.
function welcomeText() {
  const w = JSON.parse(fs.readFileSync(path.join(agentFolder, "welcome.json"), "utf8"));
  let text = w.title ? w.title + "\r\n\r\n" : "";
  for (const line of w.lines || []) if (line.trim()) text += "- " + line + "\r\n";
  if (w.footer) text += "\r\n" + w.footer;
  return text;
}

const line = (html) => `addMessage('task', ${pageString(html)});`;
const act = (name, head, details) =>
  `<div class="act"><div class="act-head"><span class="act-arrow"></span><span class="act-reason"><span class="action-line"><b class="high-lite">${name}</b> → ${head}</span></span></div><div class="act-detail">${details}</div></div>`;
const short = (name, head) => `<span class="action-line"><b class="high-lite">${name}</b> → ${head}</span>`;

async function taskInProgress(page) {
  await call(page, `addMessage('user', "Open Notepad and write a short thank-you note to my team")`);
  await call(page, "setSendBusy(true);");
  await call(page, line(short("🎯 intent", "Open Notepad and write a thank-you note to the team")));
  await call(page, line(short("key", "win")));
  await call(page, line(short("type", "notepad")));
  await call(page, line(act("click", "Open the Notepad app from the search results", "<div>Open the Notepad app from the search results</div><div><i>Notepad in the Start menu results</i></div>")));
  await call(page, `addMessage('talk', "Notepad is open — writing the note now.")`);
  await call(page, line(act("type", "Write the thank-you note", "<div>Write the thank-you note</div><div>Dear team, thank you for a wonderful quarter…</div>")));
  await call(page, line(short("⏳ wait", '<span class="countdown" data-ms="3000">3000 ms (00:00:03)</span>')));
  await call(page, 'setPhase("thinking...")');
}

async function shoot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, name + ".png"), animations: "disabled" });
}

test.beforeEach(async ({ page }) => {
  await page.clock.install({ time: new Date("2026-03-02T09:15:00") });
  await openPage(page);
  await call(page, "setThinkVisible(true); showMic(true); setBarReady(true);");
  await call(page, 'var ts=document.getElementById("reasonSelect"); if(ts){ts.value="auto";}');
});

test.afterEach(async ({ page }) => {
  expect(page.__errors).toEqual([]);
});

test("empty chat with the welcome", async ({ page }) => {
  await call(page, `setWelcome(${pageString(welcomeText())})`);
  await expect(page.locator("#welcome h1")).toHaveText("Hi, I'm Quavel. What shall I do on your computer?");
  await expect(page.locator("#welcome .example")).toHaveCount(4);
  await shoot(page, "1-welcome");
});

test("a task in progress", async ({ page }) => {
  await taskInProgress(page);
  await expect(page.locator(".steps").first()).toContainText("4 steps");
  await expect(page.locator("#phase")).toHaveText("Thinking…");
  await expect(page.locator(".countdown")).toHaveText("0:03");
  await page.locator(".act-head").first().click();
  await shoot(page, "2-task");
  await page.setViewportSize({ width: 420, height: 720 });
  await shoot(page, "2-task-narrow");
});

test("a confirmation", async ({ page }) => {
  await taskInProgress(page);
  await call(page, `showAsk("Run a command?", ${pageString("The agent wants to run this command:\r\n\r\npowershell -NoProfile Get-ChildItem $env:USERPROFILE\\Downloads | Sort-Object Length -Descending | Select-Object -First 3")}, "Run it", "Don't run it", "Run all without asking")`);
  await expect(page.locator("#askOverlay")).toBeVisible();
  await shoot(page, "3-confirm");
});

test("an error with its buttons", async ({ page }) => {
  await call(page, `addMessage('user', "Find the three largest files in my Downloads folder")`);
  await call(page, `addMessage('error', ${pageString("Quavel has no AI model on this computer yet. Download it, or connect an online model instead — for example NVIDIA, with a free key from https://build.nvidia.com (an online model sees your screen, so it is not private). Both are in Settings. [[nvidia]] [[settings]]")})`);
  await call(page, "setSendBusy(false);");
  await call(page, `addMessage("message", ${pageString("Nothing was downloaded. When you want to choose a model — one you already run, or an online one such as NVIDIA with a free key — open Settings. [[nvidia]] [[settings]]")})`);
  await expect(page.locator(".msg.notice.error .btn.marker")).toHaveText(["Connect NVIDIA", "Open Settings"]);
  await shoot(page, "4-error");
});

test("the first-run agreement", async ({ page }) => {
  await call(page, `setWelcome(${pageString(welcomeText())})`);
  await call(page, "setSendBusy(false); if (window.showFirstRunAgreement) showFirstRunAgreement();");
  await expect(page.locator("#agreeOverlay")).toBeVisible();
  await shoot(page, "5-agreement");
});

test("an answer, downloads and the machine report", async ({ page }) => {
  await call(page, `addMessage('user', "Which of my files are the largest?")`);
  await call(page, `addMessage('assistant', ${pageString("These are the **three largest** files in your Downloads folder:\n\n| File | Size |\n|---|--:|\n| `C:\\Users\\Sam\\Downloads\\holiday.mp4` | 2.1 GB |\n| `C:\\Users\\Sam\\Downloads\\setup.exe` | 850 MB |\n| `C:\\Users\\Sam\\Downloads\\photos.zip` | 420 MB |\n\nWant me to move any of them to the Recycle Bin?")})`);
  await call(page, "setSendBusy(false, true, false, true, false); textInput.focus();");
  await call(page, `setModelList(${pageString(JSON.stringify({ rows: [{ n: "brain-8b-q4_k_m.gguf", d: 2150000000, t: 5030000000, s: "downloading" }, { n: "brain-mmproj-f16.gguf", d: 0, t: 880000000, s: "queue" }], spd: 18400000, el: 120, eta: 205, pa: false, re: "", le: "", rt: 0 }))}, 36)`);
  await expect(page.locator("#downloadCard")).toContainText("36%");
  await shoot(page, "6-answer-download");
  await call(page, `showMachineReport(${JSON.stringify([
    { name: "Thinking (the agent itself)", band: "slow", note: "much of the model runs on the processor -- it works, but slowly: expect a minute or more for each step (8 GB of graphics memory)" },
    { name: "Voice typing", band: "good", note: "" },
    { name: "Making videos", band: "no", note: "needs a 12 GB graphics card, this PC offers 8 GB" },
  ])}, false);`);
  await expect(page.locator("#reportCard")).toBeVisible();
  await shoot(page, "7-machine-report");
});

test("the chat list", async ({ page }) => {
  await call(page, `loadChat(${JSON.stringify([
    { role: "user", content: "[2026-03-02 09:10] Open Notepad and write a short thank-you note to my team" },
    { role: "assistant", content: '{"action":"intent","text":"Open Notepad and write a thank-you note"}' },
    { role: "assistant", content: '{"action":"chat","text":"Done — the note is in Notepad, ready for you to read.","value":"done"}' },
  ])});`);
  await page.getByRole("button", { name: "Chats", exact: true }).click();
  await call(page, `showChats(${JSON.stringify({ items: [
    { id: "20260302-091000", name: "Open Notepad and write a short thank-you note to my team", time: "09:10", pin: false },
    { id: "20260301-180500", name: "Weekly report", time: "Yesterday 18:05", pin: true },
    { id: "20260214-120000", name: "Find the three largest files in my Downloads folder", time: "14 Feb 12:00", pin: false },
    { id: "20251103-083000", name: "Turn on dark mode", time: "3 Nov 2025", pin: false },
  ], more: false })}, "20260302-091000")`);
  await expect(page.locator(".chat-row")).toHaveCount(4);
  await shoot(page, "8-chats");
});

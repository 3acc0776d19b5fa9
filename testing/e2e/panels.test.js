// Dialogs, the chat list and saved chats, model and download notices, voice
// typing and reading aloud.
const { test, expect } = require("@playwright/test");
const fs = require("fs");
const path = require("path");
const { openPage, call, posted, clearPosted, expectPosted, pageString, screenshots } = require("./page");

test.beforeEach(async ({ page }) => {
  await openPage(page);
});

test.afterEach(async ({ page }) => {
  expect(page.__errors).toEqual([]);
});

test("first-run agreement: shown, accepted, and the waiting task goes ahead", async ({ page }) => {
  const overlay = page.locator("#agreeOverlay");
  await call(page, "showFirstRunAgreement();");
  await expect(overlay).toBeVisible();
  await expectPosted(page, [{ type: "agreementshown", text: "" }]);
  await page.getByRole("button", { name: "Not now" }).click();
  await expect(overlay).toBeHidden();
  expect(await posted(page)).toEqual([{ type: "agreementshown", text: "" }]);

  // A task asked for before the agreement: refused, the agreement shows, and
  // accepting it sends the task.
  await clearPosted(page);
  const input = page.locator("#textInput");
  await input.fill("Open Notepad");
  await input.press("Enter");
  await call(page, "setSendBusy(false); if (window.showFirstRunAgreement) showFirstRunAgreement();");
  await expect(overlay).toBeVisible();
  expect(await page.evaluate(() => document.getElementById("app").inert)).toBe(true);
  await page.getByRole("button", { name: "I agree" }).click();
  await expect(overlay).toBeHidden();
  await expectPosted(page, [
    { type: "send", text: "Open Notepad" },
    { type: "agreementshown", text: "" },
    { type: "agree", text: "" },
    { type: "send", text: "Open Notepad" },
  ]);
  expect(await page.evaluate(() => window.__agreed)).toBe(true);
  expect(await page.evaluate(() => document.getElementById("app").inert)).toBe(false);
});

test("showAsk is answered by each button and by Escape", async ({ page }) => {
  const overlay = page.locator("#askOverlay");
  const cases = [
    ["Run it", "1"],
    ["Keep it off", "0"],
    ["Run all", "2"],
    ["Escape", "0"],
  ];
  for (const [how, code] of cases) {
    await test.step(how, async () => {
      await clearPosted(page);
      await call(page, `showAsk("Run a command?", ${pageString("The agent wants to run:\r\n\r\ndir C:\\")}, "Run it", "Keep it off", "Run all")`);
      await expect(overlay).toHaveClass(/show/);
      await expect(page.locator("#askText")).toHaveText("The agent wants to run:\n\ndir C:\\");
      if (how === "Escape") await page.keyboard.press("Escape");
      else await overlay.getByRole("button", { name: how }).click();
      await expectPosted(page, [{ type: "askreply", text: code }]);
      await expect(overlay).not.toHaveClass(/show/);
      await expect(page.locator("#textInput")).toBeFocused();
    });
  }
});

test("a question does not take an Enter meant for the message box; its time-out closes it", async ({ page }) => {
  const overlay = page.locator("#askOverlay");
  await page.locator("#textInput").click();
  await call(page, 'showAsk("Keep what the agent learned?", "Open Notepad with Win+R", "Keep it", "Not now", "")');
  await expect(overlay.getByRole("button", { name: "Keep it" })).toBeVisible();
  await expect(page.locator("#askAll")).toBeHidden();
  await page.keyboard.press("Enter");
  expect(await posted(page)).toEqual([]);

  await call(page, 'var o=document.getElementById("askOverlay"); if(o) o.classList.remove("show");');
  await expect(overlay).toBeHidden();
  await expect(page.locator("#textInput")).toBeFocused();
  expect(await page.evaluate(() => document.getElementById("app").inert)).toBe(false);
  expect(await posted(page)).toEqual([]);
});

test("the close dialog posts closehide or closeexit", async ({ page }) => {
  const overlay = page.locator("#closeOverlay");
  await call(page, "showCloseDialog(true)");
  await expect(page.locator("#closeDownload")).toBeVisible();
  await page.getByRole("button", { name: "Cancel" }).click();
  await expect(overlay).toBeHidden();
  expect(await posted(page)).toEqual([]);

  for (const [label, type] of [["Keep running", "closehide"], ["Quit", "closeexit"]]) {
    await clearPosted(page);
    await call(page, "showCloseDialog(false)");
    await expect(page.locator("#closeDownload")).toBeHidden();
    await overlay.getByRole("button", { name: label }).click();
    await expectPosted(page, [{ type, text: "" }]);
    await expect(overlay).toBeHidden();
  }
});

test("an update notice offers the download page", async ({ page }) => {
  await call(page, `showUpdate("2.4", ${pageString("Faster start\r\nFewer clicks")}, "https://example.com/get")`);
  const updateCard = page.locator("#updateCard");
  await expect(updateCard).toContainText("Quavel 2.4 is available");
  await expect(updateCard).toContainText("Faster start");
  await updateCard.getByRole("button", { name: "Get it" }).click();
  await expectPosted(page, [{ type: "openurl", text: "https://example.com/get" }]);
  await updateCard.getByRole("button", { name: "Later" }).click();
  await expect(updateCard).toHaveCount(0);
});

const savedChat = [
  { role: "user", content: "[2026-03-02 09:15] Open Notepad" },
  { role: "user", content: "SEEN PICTURE: a cat", data: 99 },
  { role: "assistant", content: '{"action":"intent","text":"Open Notepad"}' },
  { role: "assistant", content: '{"action":"click","target":"Start button"}' },
  { role: "assistant", content: '{"action":"chat","text":"Done, Notepad is open.","value":"done"}' },
  { role: "debug", content: "raw reply" },
  { role: "user", content: "[2026-03-02 09:20] Now write a poem" },
  { role: "assistant", content: '{"action":"talk","text":"Writing it now."}', display: "Je l'écris.", displayRole: "talk" },
  { role: "media", content: "C:\\Users\\Sam\\Pictures\\poem.png" },
];

test("a saved chat is shown as it was, and editing a message continues from there", async ({ page }) => {
  await call(page, `setWelcome(${pageString("Hi!\r\n\r\n- Open Notepad\r\n\r\nHave fun.")})`);
  await expect(page.locator("#welcome")).toBeVisible();
  await call(page, `loadChat(${JSON.stringify(savedChat)});`);
  await expect(page.locator("#welcome")).toBeHidden();
  const messages = page.locator("#messages");
  await expect(messages.locator(".msg.user .bubble")).toHaveText(["Open Notepad", "Now write a poem"]);
  await expect(messages.locator(".msg.user .time").first()).toHaveText("09:15");
  await expect(messages.locator(".step")).toHaveText(["🎯 intent → Open Notepad", "click → Start button"]);
  await expect(messages.locator(".msg.answer.assistant .md")).toHaveText("Done, Notepad is open.");
  await expect(messages.locator(".msg.answer.talk .md")).toHaveText("Je l'écris.");
  await expect(messages.locator(".msg.media figcaption")).toContainText("poem.png");
  await expect(messages).not.toContainText("SEEN PICTURE");
  await expect(messages).not.toContainText("raw reply");

  // Edit the second user message: the session drops the chat from it on.
  const second = messages.locator(".msg.user").nth(1);
  await second.hover();
  await second.getByRole("button", { name: "Edit and send again" }).click();
  const input = page.locator("#textInput");
  await expect(input).toHaveValue("Now write a poem");
  await expect(page.locator("#editBar")).toBeVisible();
  await input.fill("Now write a haiku");
  await input.press("Enter");
  await expectPosted(page, [
    { type: "editfrom", text: "1" },
    { type: "send", text: "Now write a haiku" },
  ]);
  await expect(messages.locator(".msg.user")).toHaveCount(1);
  await expect(messages.locator(".msg.media")).toHaveCount(0);
  await expect(page.locator("#editBar")).toBeHidden();

  // The next user line the task reports is number 1 again.
  await call(page, `addMessage('user', "Now write a haiku")`);
  await expect(messages.locator(".msg.user").last()).toHaveAttribute("data-index", "1");

  await call(page, 'loadChat("");');
  await expect(messages.locator(".msg")).toHaveCount(0);
  await expect(page.locator("#welcome")).toBeVisible();
  await expect(page.locator("#welcome .example")).toHaveText(["Open Notepad"]);
  await page.locator("#welcome .example").click();
  await expect(input).toHaveValue("Open Notepad");
});

const chatRows = {
  items: [
    { id: "20260302-091500", name: "Open Notepad", time: "09:15", pin: true },
    { id: "20260301-180500", name: "Invoice \"March\" <draft>", time: "Yesterday 18:05", pin: false },
  ],
  more: true,
};

test("the chat list opens, renames, pins, deletes, exports and imports chats", async ({ page }) => {
  await page.getByRole("button", { name: "Chats", exact: true }).click();
  await expect(page.locator("#chatPanel")).toBeVisible();
  await expectPosted(page, [{ type: "chats", text: "50\t" }]);

  await call(page, `showChats(${JSON.stringify(chatRows)}, "20260301-180500")`);
  const rows = page.locator(".chat-row");
  await expect(rows.locator(".chat-name")).toHaveText(["Open Notepad", 'Invoice "March" <draft>']);
  await expect(rows.nth(1).locator(".chat-open")).toHaveAttribute("aria-current", "true");
  await expect(rows.nth(0).getByRole("button", { name: "Unpin" })).toHaveAttribute("aria-pressed", "true");

  const second = () => page.locator(".chat-row").nth(1);
  const actions = [
    ["pin", async () => second().getByRole("button", { name: "Pin", exact: true }).click(),
      [{ type: "chatpin", text: "20260301-180500" }, { type: "chats", text: "50\t" }]],
    ["rename", async () => {
      await second().getByRole("button", { name: "Rename" }).click();
      await page.getByRole("textbox", { name: "New name for the chat" }).fill("March invoice");
      await page.keyboard.press("Enter");
    }, [{ type: "chatren", text: "20260301-180500\tMarch invoice" }, { type: "chats", text: "50\t" }]],
    ["export", async () => second().getByRole("button", { name: "Export" }).click(),
      [{ type: "chatexport", text: "20260301-180500" }]],
    ["delete to the bin", async () => {
      await second().getByRole("button", { name: "Delete" }).click();
      await second().getByRole("button", { name: "Recycle Bin" }).click();
    }, [{ type: "chatdel", text: "20260301-180500\t0" }, { type: "chats", text: "50\t" }]],
    ["delete for good", async () => {
      await second().getByRole("button", { name: "Delete" }).click();
      await second().getByRole("button", { name: "Delete for good" }).click();
    }, [{ type: "chatdel", text: "20260301-180500\t1" }, { type: "chats", text: "50\t" }]],
    ["show more", async () => page.getByRole("button", { name: "Show more" }).click(), [{ type: "chats", text: "100\t" }]],
    ["search", async () => page.getByRole("searchbox", { name: "Search chats" }).fill("invoice"), [{ type: "chats", text: "100\tinvoice" }]],
  ];
  for (const [what, act, expected] of actions) {
    await test.step(what, async () => {
      await call(page, `showChats(${JSON.stringify(chatRows)}, "20260301-180500")`);
      await clearPosted(page);
      await act();
      await expectPosted(page, expected);
    });
  }

  // Escaping a rename changes nothing.
  await call(page, `showChats(${JSON.stringify(chatRows)}, "")`);
  await clearPosted(page);
  await second().getByRole("button", { name: "Rename" }).click();
  await page.keyboard.press("Escape");
  await expect(page.locator("#chatPanel")).toBeVisible();
  await expect(second().locator(".chat-name")).toHaveText('Invoice "March" <draft>');
  expect(await posted(page)).toEqual([]);

  await page.locator(".chat-row").nth(0).locator(".chat-open").click();
  await expectPosted(page, [{ type: "chatopen", text: "20260302-091500" }]);
  await expect(page.locator("#chatPanel")).toBeHidden();

  await page.getByRole("button", { name: "Chats", exact: true }).click();
  await page.keyboard.press("Escape");
  await expect(page.locator("#chatPanel")).toBeHidden();
  await page.getByRole("button", { name: "Chats", exact: true }).click();
  await clearPosted(page);
  await page.getByRole("button", { name: "Open a chat file…" }).click();
  await expectPosted(page, [{ type: "chatfile", text: "" }]);
});

test("the user's own statistics, from the chat panel", async ({ page }) => {
  await page.getByRole("button", { name: "Chats", exact: true }).click();
  await clearPosted(page);
  await page.getByRole("button", { name: "Your statistics" }).click();
  await expectPosted(page, [{ type: "stats", text: "" }]);
  await expect(page.locator("#chatPanel")).toBeHidden();

  const view = {
    days: [
      { day: "2026-12-13", runs: 2, tasks: 4, done: 3, turns: 31, actions: 58, activeSec: 4000 },
      { day: "2026-12-11", runs: 1, tasks: 1, done: 1, turns: 3, actions: 5, activeSec: 42 },
      { day: "<b>x</b>", runs: "many", tasks: -3 },
    ],
    total: { runs: 4, tasks: 5, done: 4, turns: 34, actions: 63, activeSec: 4042 },
  };
  await call(page, `showStats(${JSON.stringify(view)});`);
  const overlay = page.locator("#statsOverlay");
  await expect(overlay).toBeVisible();
  await expect(page.locator("#statsSummary")).toHaveText("5 tasks, 63 actions, 1 h 7 min of work.");
  const rows = page.locator("#statsTable tbody tr");
  await expect(rows.nth(0).locator("td")).toHaveText(["2026-12-13", "4", "3", "31", "58", "1 h 6 min"]);
  await expect(rows.nth(1).locator("td")).toHaveText(["2026-12-11", "1", "1", "3", "5", "42 s"]);
  // A malformed row shows as text and zeros, never as markup.
  await expect(rows.nth(2).locator("td")).toHaveText(["<b>x</b>", "0", "0", "0", "0", "0 s"]);
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, "statistics.png"), animations: "disabled" });
  await page.keyboard.press("Escape");
  await expect(overlay).toBeHidden();

  await call(page, 'showStats({"days":[],"total":{}});');
  await expect(rows).toHaveText(["Nothing yet."]);
  await page.getByRole("button", { name: "Close" }).click();
  await expect(overlay).toBeHidden();
});

test("download progress, a stopped download, the machine report and the loading label", async ({ page }) => {
  const table = (pa) =>
    JSON.stringify({
      rows: [
        { n: "brain-q4.gguf", d: 1200000000, t: 4800000000, s: pa ? "paused" : "downloading" },
        { n: "mmproj.gguf", d: 0, t: 900000000, s: "queue" },
      ],
      spd: 12500000, el: 95, eta: 290, pa, re: "", le: "LINEBREAK", rt: 1,
    }).replace("LINEBREAK", "connection reset\r\nretrying");
  await call(page, `setModelList(${pageString(table(false))}, 21)`);
  const dl = page.locator("#downloadCard");
  await expect(dl).toContainText("21%");
  await expect(dl.locator(".dl-name")).toHaveText(["brain-q4.gguf", "mmproj.gguf"]);
  await expect(dl).toContainText("1.2 GB of 4.8 GB");
  await expect(dl.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "21");
  await expect(dl).toContainText("Last error: connection reset retrying");
  await dl.getByRole("button", { name: "Pause" }).click();
  await call(page, `setModelList(${pageString(table(true))}, 21)`);
  await dl.getByRole("button", { name: "Resume" }).click();
  await dl.getByRole("button", { name: "Cancel" }).click();
  await expectPosted(page, [
    { type: "dlpause", text: "" },
    { type: "dlpause", text: "" },
    { type: "dlcancel", text: "" },
  ]);

  await clearPosted(page);
  await call(page, 'showModelResume(true, "Download failed (failed: network)")');
  await expect(page.locator("#downloadCard")).toHaveCount(0);
  const resume = page.locator("#resumeCard");
  await expect(resume).toContainText("Download failed (failed: network)");
  await resume.getByRole("button", { name: "Resume download" }).click();
  await expectPosted(page, [{ type: "dlresume", text: "" }]);
  await call(page, "showModelResume(false);");
  await expect(resume).toHaveCount(0);

  const rows = JSON.stringify([
    { name: "Thinking (the agent itself)", band: "no", note: "needs at least 16 GB of memory" },
    { name: "Voice typing", band: "good", note: "" },
  ]);
  const answers = [
    ["Download anyway", false, { type: "dlyes", text: "0" }],
    ["Download anyway", true, { type: "dlyes", text: "1" }],
    ["Not now", false, { type: "dlno", text: "" }],
    ["Use an online model", false, { type: "dlsettings", text: "" }],
  ];
  for (const [label, never, expected] of answers) {
    await test.step(`${label}${never ? ", never ask" : ""}`, async () => {
      await call(page, `showMachineReport(${rows}, true);`);
      const report = page.locator("#reportCard");
      await expect(report.locator(".badge")).toHaveText(["Not possible", "Works well"]);
      if (never) await report.getByLabel("Don't ask me again").check();
      await clearPosted(page);
      await report.getByRole("button", { name: label }).click();
      await expectPosted(page, [expected]);
      await expect(report).toHaveCount(0);
    });
  }

  await call(page, 'showModelLoading(true, "Skills")');
  await expect(page.locator("#loading")).toHaveText("Loading Skills…");
  await call(page, "showModelLoading(false);");
  await expect(page.locator("#loading")).toBeHidden();
});

test("voice typing and reading aloud", async ({ page }) => {
  const mic = page.locator("#micBtn");
  await expect(mic).toBeHidden();
  await expect(page.locator("#readyDot")).toBeHidden();
  await call(page, "showMic(true); setBarReady(true);");
  await expect(page.locator("#readyDot")).toBeVisible();
  await mic.click();
  await expect(mic).toHaveAttribute("aria-pressed", "true");
  await call(page, "micLevel(32767)");
  expect(await mic.evaluate((b) => b.style.getPropertyValue("--level"))).toBe("1.000");
  await mic.click();
  await expectPosted(page, [
    { type: "mic", text: "start" },
    { type: "mic", text: "stop" },
  ]);
  const input = page.locator("#textInput");
  await input.fill("Please");
  await call(page, 'micDone("open the calculator")');
  await expect(input).toHaveValue("Please open the calculator");
  await expect(mic).toHaveAttribute("aria-pressed", "false");

  await call(page, "addMessage('assistant', \"**Done.** It is open.\")");
  const speak = page.locator(".msg.answer button.speak");
  await expect(speak).toHaveAccessibleName("Read aloud");
  await clearPosted(page);
  await speak.click();
  await expect(speak).toHaveAttribute("aria-pressed", "true");
  await expect(speak).toHaveAccessibleName("Stop reading");
  await speak.click();
  await expectPosted(page, [
    { type: "speak", text: "Done. It is open." },
    { type: "speak", text: "" },
  ]);
  await speak.click();
  await call(page, "speakDone(); window.speakDone && window.speakDone();");
  await expect(speak).toHaveAttribute("aria-pressed", "false");
});

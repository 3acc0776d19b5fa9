// The conversation: sending, the busy state, every kind of line, markers,
// links, the phase, zoom keys and the other composer controls.
const { test, expect } = require("@playwright/test");
const { openPage, call, posted, clearPosted, expectPosted, pageString } = require("./page");

test.beforeEach(async ({ page }) => {
  await openPage(page);
});

test.afterEach(async ({ page }) => {
  expect(page.__errors).toEqual([]);
});

const lastMessage = (page) => page.locator("#messages > .msg").last();

test("Enter sends, Shift+Enter adds a line; while busy an empty send stops and a text goes to the task", async ({ page }) => {
  const input = page.locator("#textInput");
  const send = page.locator("#sendBtn");
  await input.click();
  await input.pressSequentially("Open Notepad");
  await input.press("Shift+Enter");
  await input.pressSequentially("and type hi");
  await expect(input).toHaveValue("Open Notepad\nand type hi");
  await input.press("Enter");
  await expectPosted(page, [{ type: "send", text: "Open Notepad\nand type hi" }]);
  await expect(input).toHaveValue("");
  await expect(send).toHaveAttribute("aria-label", "Stop the task");
  await expect(page.locator("#pauseBtn")).toBeVisible();

  await clearPosted(page);
  await input.press("Enter");
  await input.pressSequentially("also save it");
  await expect(send).toHaveAttribute("aria-label", "Send to the running task");
  await input.press("Enter");
  await page.locator("#pauseBtn").click();
  await page.locator("#pauseBtn").click();
  await expectPosted(page, [
    { type: "send", text: "" },
    { type: "send", text: "also save it" },
    { type: "pause", text: "1" },
    { type: "pause", text: "0" },
  ]);

  // The task ended: a recipe can be kept, and it ended neither done nor waiting.
  await call(page, "setSendBusy(false, true, false, false, true); textInput.focus();");
  await expect(send).toHaveAttribute("aria-label", "Send");
  await expect(page.locator("#pauseBtn")).toBeHidden();
  await expect(input).toBeFocused();
  await expect(page.locator("#suggest .chip")).toHaveText(["Keep what Quavel learned", "Continue"]);
  await clearPosted(page);
  await page.getByRole("button", { name: "Keep what Quavel learned" }).click();
  await expectPosted(page, [{ type: "saverecipe", text: "" }]);

  await call(page, "window.__canSave=false; if (window.renderSuggest) renderSuggest();");
  await expect(page.locator("#suggest .chip")).toHaveText(["Continue"]);

  // Empty text with no task running sends nothing.
  await clearPosted(page);
  await input.press("Enter");
  expect(await posted(page)).toEqual([]);

  // A page loaded under a running, paused task is told so.
  await call(page, "setSendBusy(true, true);");
  await expect(send).toHaveAttribute("aria-label", "Stop the task");
  await expect(page.locator("#pauseBtn")).toHaveAttribute("aria-pressed", "true");
  await expect(page.locator("#pauseBtn")).toHaveAttribute("aria-label", "Resume");
});

test("a refused send gives the text back; a task that asked a question asks for an answer", async ({ page }) => {
  const input = page.locator("#textInput");
  await input.fill("Open the calculator");
  await input.press("Enter");
  await expect(input).toHaveValue("");
  await call(page, "setSendBusy(false);");
  await expect(input).toHaveValue("Open the calculator");
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");

  await input.press("Enter");
  await call(page, "setSendBusy(false, false, false, true, false); textInput.focus();");
  await expect(input).toHaveAttribute("placeholder", "Answer Quavel…");
  await expect(page.locator("#suggest .chip")).toHaveCount(0);
  await call(page, "setSendBusy(false, false, true, false, true); textInput.focus();");
  await expect(page.locator("#suggest .chip")).toHaveText(["Continue", "Teach Quavel how"]);
  await clearPosted(page);
  await page.getByRole("button", { name: "Teach Quavel how" }).click();
  await page.getByRole("button", { name: "Continue" }).click();
  await expectPosted(page, [
    { type: "skill", text: "teach" },
    { type: "send", text: "Continue" },
  ]);
});

test("texts from the native side are shown as text, never run as markup", async ({ page }) => {
  const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b><script>window.__pwned=2</script>';
  for (const kind of ["user", "error", "talk", "assistant", "note", "message", "debug"]) {
    await test.step(kind, async () => {
      await call(page, `addMessage('${kind}', ${pageString(hostile)}, ${pageString(hostile)});`);
      const msg = lastMessage(page);
      await expect(msg).toContainText('<img src=x onerror="window.__pwned=1"><b>bold</b>');
      await expect(msg.locator("img, b, script")).toHaveCount(0);
    });
  }
  // A server's output, as the window shows it after a failed picture.
  await call(page, `addMessage("message", ${pageString("[llama-server log]\n" + hostile + "\nsecond line")});`);
  const log = lastMessage(page).locator("details");
  await expect(log.locator("summary")).toHaveText("llama-server log");
  await expect(log.locator("pre")).toBeHidden();
  await log.locator("summary").click();
  await expect(log.locator("pre")).toHaveText(hostile + "\nsecond line");
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
});

test("task lines keep only the markup our lines use", async ({ page }) => {
  const line =
    '<span class="action-line" onclick="window.__pwned=3"><b class="high-lite evil" style="color:#f55">VERIFY NO</b> → OK</span>' +
    '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><a href="https://example.com">link</a>' +
    '<b style="background:url(https://example.com/x)">styled</b><svg><script>window.__pwned=4</script></svg><i>kept</i>';
  await call(page, `addMessage('task', ${pageString(line)});`);
  const step = page.locator(".step").last();
  await expect(step).toContainText("VERIFY NO → OK");
  await expect(step).toContainText("linkstyledkept");
  await expect(step.locator("b.high-lite")).toHaveAttribute("style", "color:#f55");
  await expect(step.locator("b.high-lite")).toHaveAttribute("class", "high-lite");
  await expect(step.locator(".action-line")).not.toHaveAttribute("onclick", /./);
  await expect(step.locator("img, script, a, svg")).toHaveCount(0);
  await expect(step.locator("b").nth(1)).not.toHaveAttribute("style", /./);
  await expect(step.locator("i")).toHaveText("kept");
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
});

test("action lines fold out, and waits count down until the task ends", async ({ page }) => {
  await page.clock.install();
  await page.reload();
  // The installed clock still flows with real time: stopped, the countdown
  // moves only when the test says, however slowly the steps below run.
  await page.clock.pauseAt(Date.now() + 1000);
  await call(page, "setSendBusy(true);");
  await call(
    page,
    `addMessage('task', ${pageString(
      '<div class="act"><div class="act-head"><span class="act-arrow"></span><span class="act-reason"><span class="action-line"><b class="high-lite">type</b> → Enter the name</span></span></div><div class="act-detail"><div>Enter the name</div><div>Sam &amp; Co</div></div></div>'
    )});`
  );
  await call(
    page,
    `addMessage('task', ${pageString('<span class="action-line"><b class="high-lite">⏳ wait</b> → <span class="countdown" data-ms="3000">3000 ms (00:00:03)</span></span>')});`
  );
  await expect(page.locator(".steps-count")).toHaveText("2 steps");

  const head = page.locator(".act-head");
  const detail = page.locator(".act-detail");
  await expect(detail).toBeHidden();
  await head.click();
  await expect(head).toHaveAttribute("aria-expanded", "true");
  await expect(detail).toHaveText("Enter the nameSam & Co");
  await head.press("Enter");
  await expect(detail).toBeHidden();

  const countdown = page.locator(".countdown");
  await expect(countdown).toHaveText("0:03");
  await page.clock.runFor(1000);
  await expect(countdown).toHaveText("0:02");
  await page.clock.runFor(2500);
  await expect(countdown).toHaveText("0:00");
  await expect(countdown).toHaveClass(/done/);

  // A wait still running when the task ends stops with it.
  await call(
    page,
    `addMessage('task', ${pageString('<span class="action-line"><b class="high-lite">👂 listen</b> → <span class="countdown" data-ms="60000">60000 ms (00:01:00)</span></span>')});`
  );
  await call(page, "setSendBusy(false, false, false, false, false); textInput.focus();");
  await page.clock.runFor(5000);
  await expect(countdown.last()).toHaveText("1:00");
  await expect(countdown.last()).toHaveClass(/done/);
});

test('setPhase shows the phase; "..." alone means no phase', async ({ page }) => {
  const phase = page.locator("#phase");
  const cases = [
    ["thinking...", "Thinking…"],
    ["reading the screen 45%...", "Reading the screen 45%…"],
    ["paused ▌▌...", "Paused ▌▌…"],
    ["...", null],
    ["executing...", "Executing…"],
  ];
  for (const [text, shown] of cases) {
    await test.step(text, async () => {
      await call(page, `setPhase(${pageString(text)})`);
      if (shown) await expect(phase).toHaveText(shown);
      else await expect(phase).toBeHidden();
    });
  }
});

test("markers become buttons that post their messages", async ({ page }) => {
  const cases = [
    ["[[settings]]", "Open Settings", "setting"],
    ["[[nvidia]]", "Connect NVIDIA", "settingnvidia"],
    ["[[restartbrain]]", "Restart the AI model", "restartbrain"],
  ];
  for (const kind of ["error", "message", "assistant"]) {
    for (const [marker, label, type] of cases) {
      await test.step(`${kind} ${marker}`, async () => {
        await call(page, `addMessage('${kind}', ${pageString("The model is not ready. " + marker)})`);
        const msg = lastMessage(page);
        await expect(msg).not.toContainText("[[");
        await clearPosted(page);
        await msg.getByRole("button", { name: label }).click();
        await expectPosted(page, [{ type, text: "" }]);
      });
    }
  }
});

test("links open in the user's browser and paths in their programs; the page stays", async ({ page }) => {
  const text =
    "See [the guide](https://example.com/guide) or https://example.org/a?b=1. " +
    "Not a link: [click](javascript:alert(1)).\n" +
    'Saved to C:\\Users\\Sam\\report.docx and "C:\\Users\\Sam\\My Files\\notes.txt", also `D:/data/table.xlsx`.';
  await call(page, `addMessage('assistant', ${pageString(text)})`);
  const msg = lastMessage(page);
  const url = page.url();
  await expect(msg.locator("a")).toHaveCount(2);
  await expect(msg).toContainText("Not a link: click.");

  const clicks = [
    [msg.getByRole("link", { name: "the guide" }), { type: "openurl", text: "https://example.com/guide" }],
    [msg.getByRole("link", { name: "https://example.org/a?b=1" }), { type: "openurl", text: "https://example.org/a?b=1" }],
    [msg.getByRole("button", { name: "C:\\Users\\Sam\\report.docx" }), { type: "openfile", text: "C:\\Users\\Sam\\report.docx" }],
    [msg.getByRole("button", { name: "C:\\Users\\Sam\\My Files\\notes.txt" }), { type: "openfile", text: "C:\\Users\\Sam\\My Files\\notes.txt" }],
    [msg.getByRole("button", { name: "D:/data/table.xlsx" }), { type: "openfile", text: "D:/data/table.xlsx" }],
    [msg.getByRole("button", { name: "Show in folder" }).first(), { type: "openfolder", text: "C:\\Users\\Sam\\report.docx" }],
    [msg.getByRole("button", { name: "Save a copy" }).first(), { type: "saveas", text: "C:\\Users\\Sam\\report.docx" }],
  ];
  for (const [target, expected] of clicks) {
    await clearPosted(page);
    await target.click();
    await expectPosted(page, [expected]);
  }
  // A middle click does not open a tab either.
  await clearPosted(page);
  await msg.getByRole("link", { name: "the guide" }).click({ button: "middle" });
  await expectPosted(page, [{ type: "openurl", text: "https://example.com/guide" }]);
  expect(page.url()).toBe(url);
  expect(page.context().pages()).toHaveLength(1);
});

test("answers render Markdown, and can be saved", async ({ page }) => {
  const text = "## Result\n\nThe **three** files:\n\n1. a.txt\n2. b.txt\n   - inside b\n\n```svg\n<svg><rect/></svg>\n```\n\n| name | size |\n|---|--:|\n| a | 1 |";
  await call(page, `addMessage('assistant', ${pageString(text)}, ${pageString("Original wording")})`);
  const msg = lastMessage(page);
  await expect(msg.locator("h4")).toHaveText("Result");
  await expect(msg.locator("strong")).toHaveText("three");
  await expect(msg.locator("ol > li")).toHaveCount(2);
  await expect(msg.locator("ol ul > li")).toHaveText("inside b");
  await expect(msg.locator("td")).toHaveText(["a", "1"]);
  await expect(msg.locator(".code code")).toHaveText("<svg><rect/></svg>");

  await clearPosted(page);
  await msg.getByRole("button", { name: "Save as a file" }).click();
  await msg.getByRole("button", { name: "Save as a document" }).click();
  const [code, doc] = await posted(page);
  expect(code).toEqual({ type: "savetext", text: "<svg><rect/></svg>" });
  expect(doc.type).toBe("savetext");
  expect(doc.text).toMatch(/^<!DOCTYPE html>/);
  expect(doc.text).toContain("<strong>three</strong>");
  expect(doc.text).toContain("&lt;svg&gt;&lt;rect/&gt;&lt;/svg&gt;");

  await msg.getByRole("button", { name: "Original" }).click();
  await expect(msg.locator(".original")).toHaveText("Original wording");
});

test("generated media and attached files", async ({ page }) => {
  await call(page, `addMessage("media", ${pageString("C:/Users/Sam/Pictures/cat 1.png")});`);
  const msg = lastMessage(page);
  await expect(msg.locator("figcaption")).toContainText("cat 1.png");
  for (const [label, type] of [["Open", "openfile"], ["Show in folder", "openfolder"], ["Save a copy…", "saveas"]]) {
    await clearPosted(page);
    await msg.getByRole("button", { name: label }).click();
    await expectPosted(page, [{ type, text: "C:/Users/Sam/Pictures/cat 1.png" }]);
  }

  const input = page.locator("#textInput");
  await input.fill("Summarise");
  await call(page, `addFile(${pageString("C:\\Users\\Sam\\My Report.docx")})`);
  await call(page, `addFile(${pageString("C:\\data.csv")})`);
  await expect(input).toHaveValue('Summarise "C:\\Users\\Sam\\My Report.docx" C:\\data.csv');
  await expect(input).toBeFocused();
});

test("Ctrl with + - 0 posts zoom", async ({ page }) => {
  const cases = [
    ["Control+Equal", "zoomin"],
    ["Control+NumpadAdd", "zoomin"],
    ["Control+Minus", "zoomout"],
    ["Control+NumpadSubtract", "zoomout"],
    ["Control+Digit0", "zoom0"],
  ];
  for (const [keys, what] of cases) {
    await test.step(keys, async () => {
      await clearPosted(page);
      await page.keyboard.press(keys);
      await expectPosted(page, [{ type: "zoom", text: what }]);
    });
  }
  expect(await page.evaluate(() => document.documentElement.style.zoom)).toBe("");
});

test("thinking selector, composer buttons and dragging files", async ({ page }) => {
  await call(page, 'var ts=document.getElementById("reasonSelect"); if(ts){ts.value="high";}');
  await expect(page.locator("#reasonSelect")).toHaveValue("high");
  await call(page, "V(\"reasonSelect\").value = 'budget:300';");
  await expect(page.locator("#reasonSelect")).toHaveValue("budget:300");
  await clearPosted(page);
  await page.locator("#reasonSelect").selectOption("low");
  await expectPosted(page, [{ type: "reasoning", text: "low" }]);
  await call(page, "setThinkVisible(false);");
  await expect(page.locator("#reasonSelect")).toBeHidden();
  await call(page, "setThinkVisible(true);");
  await expect(page.locator("#reasonSelect")).toBeVisible();

  const buttons = [
    ["Attach a file", { type: "attach", text: "" }],
    ["Emoji", { type: "emoji", text: "" }],
    ["New chat", { type: "new", text: "" }],
    ["Settings", { type: "setting", text: "" }],
    ["Skills", { type: "skill", text: "edit" }],
  ];
  for (const [name, expected] of buttons) {
    await clearPosted(page);
    await page.getByRole("button", { name, exact: true }).click();
    await expectPosted(page, [expected]);
  }

  await clearPosted(page);
  const files = await page.evaluateHandle(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(["x"], "a.txt"));
    return dt;
  });
  await page.dispatchEvent("#log", "dragenter", { dataTransfer: files });
  await page.dispatchEvent("#log", "dragenter", { dataTransfer: files });
  await expectPosted(page, [{ type: "drag", text: "" }]);
});

test("reduced motion turns the animations off", async ({ page }) => {
  await call(page, "addMessage('assistant', \"hello\")");
  await call(page, "setPhase(\"thinking...\")");
  expect(await page.evaluate(() => getComputedStyle(document.querySelector(".msg")).animationName)).toBe("none");
  expect(await page.evaluate(() => getComputedStyle(document.querySelector(".dots i")).animationName)).toBe("none");
});

test("media named on another computer or a device is never fetched", async ({ page }) => {
  const fetched = [];
  page.on("request", (r) => { if (/^file:/i.test(r.url())) fetched.push(r.url()); });
  const paths = ["\\\\server\\share\\cat.png", "//server/share/cat.png", "\\\\?\\UNC\\server\\s\\cat.png",
    "\\\\.\\pipe\\cat.png", "cat.png", "C:/pictures/cat.png:x.png", "C:/../cat.png"];
  for (const p of paths) {
    await test.step(p, async () => {
      await call(page, `addMessage("media", ${pageString(p)});`);
      const msg = lastMessage(page);
      await expect(msg.locator("figcaption")).toContainText("cat.png");
      await expect(msg.locator("img")).toHaveCount(0);
      await expect(msg).toHaveClass(/\bunloaded\b/);
    });
  }
  expect(fetched).toEqual([]);
  // A file on a local drive is asked for (and missing here).
  await call(page, `addMessage("media", ${pageString("C:\\Users\\Sam\\cat 2.png")});`);
  await expect.poll(() => fetched).toEqual(["file:///C:/Users/Sam/cat%202.png"]);
});

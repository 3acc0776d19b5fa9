// Chats against the real program: each conversation is saved in the chat
// folder and survives a restart; the list finds, renames, pins, exports,
// imports and deletes them; a damaged chat file is set aside; a hostile
// import changes nothing.
const fs = require("fs");
const path = require("path");
const { test, expect, actions, sideRules } = require("./fixtures");
const { probeDesktop, waitFor, winPath, shoot } = require("./program");

const done = (text) => actions({ action: "chat", value: "done", text });
const chatFiles = (dir) => fs.readdirSync(dir).filter((n) => /^\d{8}-\d{6}(-\d+)?\.json$/.test(n)).sort();

// Answers the native file dialog the program opened with `file`.
async function answerFileDialog(file) {
  return waitFor("the file dialog", () => probeDesktop("file-dialog", winPath(file)), 60000, 300);
}

test("chats are saved, listed, searched, renamed, pinned, exported, imported and deleted", async ({ program }) => {
  const damagedId = "20260101-100000";
  const run = await program({
    scenario: {
      rules: sideRules("Answer the user."),
      replies: [done("Your March invoice is in Documents."), done("It is sunny in Lisbon.")],
    },
    config: { chat: damagedId },
    // The chat the settings name was turned to zeros (a power loss while a
    // lesser program saved it).
    prepare: (folder) => {
      fs.mkdirSync(path.join(folder, "agent/chat"), { recursive: true });
      fs.writeFileSync(path.join(folder, "agent/chat", damagedId + ".json"), Buffer.alloc(4096));
    },
  });
  const page = run.page;
  const chatDir = path.join(run.folder, "agent/chat");

  // The damaged chat was set aside, the user told, and a new chat started.
  await expect(page.locator(".msg.notice.message")).toContainText("That chat file is damaged.");
  expect(fs.existsSync(path.join(chatDir, damagedId + ".json.damaged"))).toBe(true);
  expect(chatFiles(chatDir)).toEqual([]);

  // Two conversations, each saved when its task ends.
  await run.send("find my invoice for March");
  await expect(page.locator(".msg.answer.assistant")).toContainText("March invoice");
  await waitFor("the first chat file", () => chatFiles(chatDir).length === 1);
  const first = chatFiles(chatDir)[0].replace(".json", "");
  expect(JSON.parse(fs.readFileSync(path.join(chatDir, first + ".json"), "utf8"))[0].content).toMatch(/^\[\d{4}-\d\d-\d\d \d\d:\d\d\] find my invoice for March$/);
  await page.locator("#newBtn").click();
  await expect(page.locator("#messages .msg")).toHaveCount(0);
  await run.send("what is the weather");
  await expect(page.locator(".msg.answer.assistant")).toContainText("sunny");
  await waitFor("the second chat file", () => chatFiles(chatDir).length === 2);
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");

  // The list: newest first; the search looks into titles and messages.
  await page.locator("#chatsBtn").click();
  const names = page.locator("#chatList .chat-row .chat-name");
  await expect(names).toHaveText(["what is the weather", "find my invoice for March"]);
  await page.locator("#chatSearch").fill("Lisbon");
  await expect(names).toHaveText(["what is the weather"]);
  await page.locator("#chatSearch").fill("INVOICE");
  await expect(names).toHaveText(["find my invoice for March"]);
  await page.locator("#chatSearch").fill("");
  await expect(names).toHaveCount(2);

  // Rename and pin in place: the pinned chat goes on top.
  const row = (name) => page.locator("#chatList .chat-row").filter({ hasText: name });
  await row("find my invoice").getByRole("button", { name: "Rename" }).click();
  const field = page.locator("#chatList input.rename");
  await field.fill("March bills");
  await field.press("Enter");
  await expect(names).toHaveText(["what is the weather", "March bills"]);
  await row("March bills").getByRole("button", { name: "Pin" }).click();
  await expect(names).toHaveText(["March bills", "what is the weather"]);
  await expect(page.locator("#chatList .chat-row").first()).toHaveClass(/\bpinned\b/);
  const index = JSON.parse(fs.readFileSync(path.join(chatDir, "chats.index"), "utf8"));
  expect(index[first]).toMatchObject({ name: "March bills", pin: true, auto: "find my invoice for March" });
  await shoot(page, "chat-list");

  // Export: the file as saved, under the title the user gave.
  const exported = path.join(run.dir, "March bills.json");
  await row("March bills").getByRole("button", { name: "Export" }).click();
  await answerFileDialog(exported);
  await waitFor("the exported chat", () => fs.existsSync(exported));
  expect(fs.readFileSync(exported, "utf8")).toBe(fs.readFileSync(path.join(chatDir, first + ".json"), "utf8"));

  // A hostile import (a picture on another computer) changes nothing.
  const hostile = path.join(run.dir, "hostile.json");
  fs.writeFileSync(hostile, JSON.stringify([{ role: "user", content: "[2026-01-01 10:00] look" },
    { role: "media", content: "\\\\evil-server\\share\\cat.png" }]));
  const before = chatFiles(chatDir);
  await page.locator("#chatFileBtn").click();
  await answerFileDialog(hostile);
  await expect(page.locator(".msg.notice.message").last()).toContainText("not on this computer's drives");
  await expect(page.locator(".msg.notice.message").filter({ hasText: "That is not a chat file, so the current chat was kept." })).toHaveCount(1);
  expect(chatFiles(chatDir)).toEqual(before);
  await expect(page.locator(".msg.answer.assistant")).toContainText("sunny");

  // The exported chat comes back as a chat of its own, shown at once.
  await page.locator("#chatsBtn").click();
  await page.locator("#chatFileBtn").click();
  await answerFileDialog(exported);
  await expect(page.locator(".msg.user")).toHaveText([/^find my invoice for March/]);
  await waitFor("the imported chat file", () => chatFiles(chatDir).length === 3);

  // Delete for good: the file and its row go.
  await page.locator("#chatsBtn").click();
  await expect(names).toHaveText(["March bills", "find my invoice for March", "what is the weather"]);
  await row("what is the weather").getByRole("button", { name: "Delete" }).click();
  await page.getByRole("button", { name: "Delete for good" }).click();
  await expect(names).toHaveText(["March bills", "find my invoice for March"]);
  expect(chatFiles(chatDir)).toHaveLength(2);

  // To the Recycle Bin (under Wine the desktop's trash): the file leaves the
  // chat folder whole, the row goes, and nothing says it failed.
  const binned = first + ".json";
  const binnedText = fs.readFileSync(path.join(chatDir, binned), "utf8");
  await row("March bills").getByRole("button", { name: "Delete" }).click();
  await page.getByRole("button", { name: "Recycle Bin" }).click();
  await expect(names).toHaveText(["find my invoice for March"]);
  await waitFor("the chat to leave the chat folder", () => !chatFiles(chatDir).includes(binned));
  const trash = path.join(run.dir, "xdg-data/Trash/files");
  expect(fs.readdirSync(trash)).toContain(binned);
  expect(fs.readFileSync(path.join(trash, binned), "utf8")).toBe(binnedText);
  // The index is written after the move; on a busy machine that is a moment later.
  const indexed = () => JSON.parse(fs.readFileSync(path.join(chatDir, "chats.index"), "utf8"));
  await waitFor("the chat to leave the index", () => indexed()[first] === undefined);
  await expect(page.locator(".msg.notice.message").filter({ hasText: "Could not delete that chat." })).toHaveCount(0);
  await shoot(page, "chat-list-after");

  // A restart opens the current chat again.
  expect(await run.closeFromPage()).toBe(0);
  run.program = run.launch();
  run.url = await run.program.url();
  await page.goto(run.url);
  await expect(page.locator(".msg.user")).toHaveText([/^find my invoice for March/]);
});

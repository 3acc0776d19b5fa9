// The first-run agreement against the real program: a settings file without
// it stops the first task at the agreement; agreeing records it and runs the
// task that asked.
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");

const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

test("a fresh settings file shows the agreement when a task is sent; agreeing runs the task and is kept", async ({ program }) => {
  const run = await program({
    agreed: false,
    scenario: {
      rules: sideRules("Say hello to the user."),
      replies: [actions({ action: "chat", value: "done", text: "Hello from the real program." })],
    },
  });
  const page = run.page;

  await run.send("say hello");
  const agreement = page.locator("#agreeOverlay");
  await expect(agreement).toHaveClass(/\bshow\b/);
  await expect(page.locator("#agreeTitle")).toHaveText("Before Quavel starts working for you");
  // The task waits: the text is back in the box, nothing went to the brain.
  await expect(page.locator("#textInput")).toHaveValue("say hello");
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");
  expect(run.standin.chats()).toEqual([]);

  await page.locator("#agreeBtn").click();
  await expect(agreement).not.toHaveClass(/\bshow\b/);
  await expect(page.locator(".msg.user")).toHaveText(["say hello"]);
  await expect(page.locator(".msg.answer.assistant")).toContainText("Hello from the real program.");
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");

  // The task ran once, with the text the user typed.
  const chats = run.standin.chats();
  const intents = chats.filter((c) => JSON.stringify(c.messages).includes("CHAT HISTORY: "));
  expect(intents).toHaveLength(1);
  expect(JSON.stringify(intents[0].messages)).toContain("say hello");
  expect(chats.filter((c) => !isSideQuestion(c))).toHaveLength(1);

  // Recorded for the files shown, so the next run does not ask again.
  const settings = run.settings();
  expect(settings).toMatchObject({
    agreed: true,
    agreedVersion: 8,
    agreedSysHash: sha256(path.join(run.folder, "agent/System")),
    agreedUIHash: sha256(path.join(run.folder, "agent/agent.htm")),
  });
  expect(settings.agreedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

  // "Quit" from the page ends the program normally.
  expect(await run.closeFromPage()).toBe(0);
});

// Stopping a task from the page while the brain is thinking: the brain's
// answer would take two minutes; the stop ends the call and the task at once.
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { waitFor, shoot } = require("./program");

test("stop during a brain call shows Stopping… and ends the task stopped", async ({ program }) => {
  const run = await program({
    scenario: {
      rules: sideRules("Tidy the desktop."),
      replies: [
        actions(
          { action: "talk", text: "I will close the windows that are in the way first." },
          { action: "wait", value: "500" },
        ),
        { delay_ms: 120000, ...actions({ action: "chat", value: "done", text: "This answer comes too late." }) },
      ],
    },
  });
  const page = run.page;
  await run.send("tidy the desktop");

  // The second turn is with the brain (the stand-in has its request).
  await waitFor("the second brain turn", () => run.standin.chats().filter((c) => !isSideQuestion(c)).length === 2);
  await expect(page.locator("#phaseText")).toHaveText("Thinking…");
  await expect(page.locator(".msg.talk")).toContainText("I will close the windows that are in the way first.");
  await expect(page.locator(".msg.steps").last()).toContainText("⏳ wait");
  await shoot(page, "2-task-in-progress");

  const send = page.locator("#sendBtn");
  await expect(send).toHaveAttribute("aria-label", "Stop the task");
  await send.click();

  // The program says it is stopping, and the task ends without the answer.
  await expect(page.locator(".msg.note")).toHaveText(["Stopping…"]);
  await expect(send).toHaveAttribute("aria-label", "Send");
  await expect(page.locator("#phase")).toBeHidden();
  // Ended neither done nor failed: it can be continued, there is nothing to teach.
  await expect(page.locator("#suggest .chip")).toHaveText(["Continue"]);
  await expect(page.locator(".msg.answer.assistant")).toHaveCount(0);
  // No new turn after the stop.
  expect(run.standin.chats().filter((c) => !isSideQuestion(c))).toHaveLength(2);
});

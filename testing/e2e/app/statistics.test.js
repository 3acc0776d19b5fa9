// Usage statistics against the real program: nothing is posted before the
// first-run agreement; after it the start-of-use post goes out, and at exit
// the run's record; no body carries what the user typed. The user's own
// figures show from the chat panel.
const { test, expect, actions, sideRules } = require("./fixtures");
const { waitFor, shoot } = require("./program");

test("statistics follow consent, carry no typed text, and the user sees their own", async ({ program }) => {
  const secret = "Bluebird-7741";
  const run = await program({
    agreed: false,
    config: { sendStats: true },
    scenario: {
      rules: sideRules("Say hello to the user."),
      replies: [actions({ action: "chat", value: "done", text: "Hello from the real program." })],
    },
  });
  const page = run.page;
  const posts = () => run.standin.requests().filter((r) => r.path === "/analytics.php");

  // The page has loaded (the welcome shows): the start has not posted.
  expect(posts()).toEqual([]);
  await run.send(`say hello about project ${secret}`);
  await expect(page.locator("#agreeOverlay")).toHaveClass(/\bshow\b/);
  expect(posts()).toEqual([]);
  await page.locator("#agreeBtn").click();

  const start = await waitFor("the start-of-use post", () => posts()[0], 60000, 200);
  expect(start.method).toBe("POST");
  expect(start.headers["Content-Type"] || start.headers["content-type"]).toBe("application/json");
  const keys = Object.keys(start.body);
  expect(keys.slice(0, 4)).toEqual(["key", "app", "version", "installation"]);
  expect(keys).toContain("machine");
  expect(start.body.app).toBe("Quavel AI");
  expect(start.body.installation).toMatch(/^[0-9A-F]{32}$/);
  expect(start.body.machine.bits).toBe(64);
  // The capability report recorded at start travels with the machine.
  expect(start.body.machine.report["Thinking (the agent itself)"]).toBe("good");

  await expect(page.locator(".msg.answer.assistant")).toContainText("Hello from the real program.");
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");

  // The user's own figures: today's run has its finished task.
  await page.locator("#chatsBtn").click();
  await page.getByRole("button", { name: "Your statistics" }).click();
  const today = page.locator("#statsTable tbody tr").first().locator("td");
  await expect(page.locator("#statsOverlay")).toBeVisible();
  await expect(today.nth(2)).not.toHaveText("0");
  await shoot(page, "statistics");
  await page.getByRole("button", { name: "Close" }).click();

  // The exit post: this run's record, sent before the program ends.
  expect(await run.closeFromPage()).toBe(0);
  const exit = posts().find((p) => p.body.sessionOnly === true);
  expect(exit).toBeTruthy();
  expect(exit.body.installation).toBe(start.body.installation);
  const record = exit.body.session;
  const events = record.timeline.map((e) => e[1]);
  expect(events).toEqual(expect.arrayContaining(["start", "agreement shown", "agreed", "first message"]));
  expect(record.tasks).toMatch(/^\d+d$/);
  expect(record.closed).toBe(true);
  expect(record.end).toBe("exit");
  // The machine's facts and the models per role, recorded when the task started.
  expect(record.ramGB).toBeGreaterThan(0);
  expect(record.setup.brain).toBe("OpenAI");
  for (const post of posts()) expect(JSON.stringify(post.body)).not.toContain(secret);
});

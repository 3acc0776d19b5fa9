// A provider that refuses the key ends the task with an error the user can
// act on: the page shows the reason and a button to the settings, and the
// program's question about teaching it is asked and answered on the page.
const { test, expect, sideRules, isSideQuestion } = require("./fixtures");
const { shoot } = require("./program");

test("a refused key ends the task with an error and a Settings button; the teaching question is asked on the page", async ({ program }) => {
  const run = await program({
    scenario: {
      rules: sideRules("Open the calendar."),
      replies: [{ status: 401, error: { message: "Invalid API key", type: "authentication_error" } }],
    },
  });
  const page = run.page;
  await run.send("open the calendar");

  const error = page.locator(".msg.notice.error");
  await expect(error).toHaveCount(1);
  await expect(error).toContainText("The model's provider refused the request (http 401)");
  await expect(error).not.toContainText("[[settings]]");
  const settings = error.getByRole("button", { name: "Open Settings" });
  await expect(settings).toBeVisible();
  // The task ended failed: the page offers to go on or to teach.
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");
  await expect(page.locator("#suggest .chip")).toHaveText(["Continue", "Teach Quavel how"]);
  await shoot(page, "4-error");
  // The refusal is final: the brain was not asked again within the task.
  expect(run.standin.chats().filter((c) => !isSideQuestion(c))).toHaveLength(1);

  // Teaching: the program asks its question on the page, and the answer
  // reaches it (the editor's turn: while it is not part of the program, a
  // note says so in the chat).
  await page.getByRole("button", { name: "Teach Quavel how" }).click();
  const ask = page.locator("#askOverlay");
  await expect(ask).toHaveClass(/\bshow\b/);
  await expect(page.locator("#askTitle")).toHaveText("Teach the agent");
  await expect(page.locator("#askText")).toContainText("A skill is your own note to the agent");
  await expect(page.locator("#askYes")).toHaveText("Open the editor");
  await expect(page.locator("#askNo")).toHaveText("Not now");
  await expect(page.locator("#askAll")).toBeHidden();
  await shoot(page, "3-confirmation");
  await page.locator("#askYes").click();
  await expect(ask).not.toHaveClass(/\bshow\b/);
  await expect(page.locator(".msg.notice.message")).toContainText(/skill editor/i);
});

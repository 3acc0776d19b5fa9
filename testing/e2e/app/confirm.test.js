// A question of the running task answered on the page: the brain asks to run
// two commands; the first is refused, the second allowed. Only the allowed one
// runs, and the brain is told of the refusal.
//
// Waiting for the program: its operation set has no "run" (nor "write_file")
// handler yet, so the brain's command gets "not available" and no question is
// asked. Take the fixme away when the command runner is wired in.
const fs = require("fs");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { winPath, requestText } = require("./program");

test.fixme("the page shows the task's question and its answers reach the task", async ({ program }, testInfo) => {
  const refused = testInfo.outputPath("refused.txt");
  const allowed = testInfo.outputPath("allowed.txt");
  const command = (file, word) => `echo ${word}>"${winPath(file)}"`;
  const run = await program({
    scenario: {
      rules: sideRules("Write two marker files with commands."),
      replies: [
        actions({ action: "run", value: command(refused, "refused"), reason: "Write the first marker" }),
        actions({ action: "run", value: command(allowed, "allowed"), reason: "Write the second marker" }),
        actions({ action: "chat", value: "done", text: "One command ran." }),
      ],
    },
  });
  const page = run.page;
  await run.send("write the two marker files");

  const ask = page.locator("#askOverlay");
  await expect(ask).toHaveClass(/\bshow\b/);
  await expect(page.locator("#askTitle")).toHaveText("Allow the agent to RUN a command?");
  await expect(page.locator("#askText")).toContainText(command(refused, "refused"));
  await expect(page.locator("#askYes")).toHaveText("Run it");
  await expect(page.locator("#askNo")).toHaveText("Don't run");
  await expect(page.locator("#askAll")).toHaveText("Run all");
  await page.locator("#askNo").click();

  // The second question is a new one: it names the other command.
  await expect(page.locator("#askText")).toContainText(command(allowed, "allowed"));
  await expect(ask).toHaveClass(/\bshow\b/);
  await page.locator("#askYes").click();

  await expect(page.locator(".msg.answer.assistant")).toContainText("One command ran.");
  expect(fs.readFileSync(allowed, "utf8").trim()).toBe("allowed");
  expect(fs.existsSync(refused)).toBe(false);

  // The turn after the refusal was told so.
  const turns = run.standin.chats().filter((c) => !isSideQuestion(c));
  expect(turns).toHaveLength(3);
  expect(requestText(turns[1])).toContain("The user did NOT allow running that command.");
  expect(requestText(turns[2])).not.toContain("The user did NOT allow running that command.");
  await expect(page.locator(".msg.steps")).toContainText("Write the second marker");
});

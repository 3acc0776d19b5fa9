// A question of the running task answered on the page: the brain asks to run
// four commands. The first is refused, the second allowed once, the third
// allowed with "Run all", and the fourth then runs without a question. What
// ran is checked on disk and in the requests the brain received, never by
// timing.
const fs = require("fs");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { winPath, requestText } = require("./program");

// Every question the page showed, in order (the overlay is reused, so only a
// record of each showing tells how many there were).
async function recordQuestions(page) {
  await page.addInitScript(() => {
    window.__questions = [];
    document.addEventListener("DOMContentLoaded", () => {
      const overlay = document.getElementById("askOverlay");
      if (!overlay) return;
      let shown = false;
      new MutationObserver(() => {
        const now = overlay.classList.contains("show");
        if (now && !shown) window.__questions.push(document.getElementById("askText").textContent);
        shown = now;
      }).observe(overlay, { attributes: true, attributeFilter: ["class"] });
    });
  });
}

test("the page asks before each command and its answers reach the task", async ({ program, page }, testInfo) => {
  const files = ["refused", "once", "all", "unasked"].map((word) => testInfo.outputPath(`${word}.txt`));
  // Writes the marker and prints it back, so both the disk and the output show the run.
  const command = (file) => {
    const word = file.replace(/^.*\//, "").replace(/\.txt$/, "");
    return `echo ${word}>"${winPath(file)}" && type "${winPath(file)}"`;
  };
  const [refused, once, all, unasked] = files.map(command);
  await recordQuestions(page);
  const run = await program({
    scenario: {
      rules: sideRules("Write four marker files with commands."),
      replies: [
        actions({ action: "run", value: refused, reason: "Write the first marker" }),
        actions({ action: "run", value: once, reason: "Write the second marker" }),
        actions({ action: "run", value: all, reason: "Write the third marker" }),
        actions({ action: "run", value: unasked, reason: "Write the fourth marker" }),
        actions({ action: "chat", value: "done", text: "Three commands ran." }),
      ],
    },
  });
  await run.send("write the four marker files");

  const ask = page.locator("#askOverlay");
  const answer = async (text, button) => {
    await expect(ask).toHaveClass(/\bshow\b/);
    await expect(page.locator("#askText")).toContainText(text);
    await page.locator(button).click();
  };
  await expect(ask).toHaveClass(/\bshow\b/);
  await expect(page.locator("#askTitle")).toHaveText("Allow the agent to RUN a command?");
  await expect(page.locator("#askYes")).toHaveText("Run it");
  await expect(page.locator("#askNo")).toHaveText("Don't run");
  await expect(page.locator("#askAll")).toHaveText("Run all");
  await answer(refused, "#askNo");
  await answer(once, "#askYes");
  await answer(all, "#askAll");

  await expect(page.locator(".msg.answer.assistant")).toContainText("Three commands ran.");
  expect(fs.existsSync(files[0])).toBe(false);
  for (const file of files.slice(1)) expect(fs.readFileSync(file, "utf8").trim()).toBe(file.replace(/^.*\/|\.txt$/g, ""));
  // Three questions, each naming its own command; the fourth command was not asked about.
  const questions = await page.evaluate(() => window.__questions);
  expect(questions).toHaveLength(3);
  [refused, once, all].forEach((c, i) => expect(questions[i]).toContain(`Command: ${c}`));

  // Each turn after a command was told what became of it.
  const turns = run.standin.chats().filter((c) => !isSideQuestion(c)).map(requestText);
  expect(turns).toHaveLength(5);
  expect(turns[1]).toContain("The user did NOT allow running that command.");
  expect(turns[2]).not.toContain("The user did NOT allow running that command.");
  expect(turns[2]).toContain(`Output of run "${once}":\r\n[finished OK, exit code 0]\r\nonce`);
  expect(turns[4]).toContain(`Output of run "${unasked}":\r\n[finished OK, exit code 0]\r\nunasked`);
  await expect(page.locator(".msg.steps")).toContainText("Write the fourth marker");
});

// The first task every build must do: typed into the page, the agent looks
// at the real Wine screen, opens Notepad, types the line and reports done.
// The brain answers from what the screen notes say is in front (as a model
// would from the picture), so the script follows however long Notepad takes
// to come up.
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { probeDesktop, waitFor, phasesShown, requestText } = require("./program");

const line = "hello from the agent";

// Rules that look at the whole request: every text must occur.
const seen = (texts, reply) => ({ contains: texts, scope: "request", ...reply });

test("a task typed in the page opens Notepad and types the line on the Wine desktop", async ({ program }) => {
  const run = await program({
    scenario: {
      rules: [
        ...sideRules("Open Notepad and type the line hello from the agent"),
        // Typed: the history holds the type action with the line.
        seen(['In front: "Untitled - Notepad"', `"text":"${line}"`],
          actions({ action: "chat", value: "done", text: "Notepad shows the line." })),
        seen(['In front: "Untitled - Notepad"'], actions({ action: "type", text: line, reason: "Write the greeting line" })),
      ],
      // The first turn asks for Notepad; until it is in front the brain waits.
      replies: [actions({ action: "window", value: "Notepad", reason: "Open Notepad" })],
      default: actions({ action: "wait", value: "300" }),
    },
  });
  const page = run.page;
  await run.send(`open Notepad and type ${line}`);

  await expect(page.locator(".msg.answer.assistant")).toContainText("Notepad shows the line.", { timeout: 150000 });
  await expect(page.locator(".msg.user")).toHaveText([`open Notepad and type ${line}`]);
  const steps = page.locator(".msg.steps .step");
  await expect(steps.filter({ hasText: "🎯 intent" })).toHaveCount(1);
  await expect(steps.filter({ hasText: "Open Notepad" }).first()).toBeVisible();
  await expect(steps.filter({ hasText: "Write the greeting line" })).toHaveCount(1);
  await expect(page.locator("#sendBtn")).toHaveAttribute("aria-label", "Send");
  // The loop's phases passed by on the page.
  const phases = await phasesShown(page);
  for (const phase of ["Reading…", "Thinking…"]) expect(phases).toContain(phase);

  // Notepad on the Wine desktop holds exactly the line.
  const text = await waitFor("Notepad's text", () => probeDesktop("edit-text", "Notepad"), 30000, 300);
  expect(text).toBe(line);

  // Every turn saw the screen: a picture went with each request.
  const turns = run.standin.chats().filter((c) => !isSideQuestion(c));
  expect(turns.length).toBeGreaterThanOrEqual(3);
  for (const turn of turns) {
    const last = turn.messages[turn.messages.length - 1];
    const picture = (last.content || []).find((p) => p.type === "image_url");
    expect(picture && picture.image_url.url).toMatch(/^data:image\/jpeg;base64,/);
  }
  expect(requestText(turns[turns.length - 1])).toContain(line);
});

// The program tests' fixture and the brain's scripts they share.
//
// `program(options)` starts a whole run (program.js: a scratch program
// folder, the stand-in with `options.scenario`, agent.exe under Wine, the page
// in this test's browser) and gives the Run; the fixture ends every run it
// started when the test is over, passed or failed.
const base = require("@playwright/test");
const { Run } = require("./program");

const test = base.test.extend({
  program: async ({ page }, use, testInfo) => {
    const runs = [];
    await use(async (options = {}) => {
      const run = new Run(testInfo, options);
      runs.push(run);
      return run.start(page);
    });
    for (const run of runs.reverse()) await run.close();
  },
});

// A reply of actions, as the brain writes them.
const actions = (...list) => ({ content_json: list });

// A stand-in rule for requests whose last user message contains `part`.
const rule = (part, reply) => ({ contains: part, ...reply });

// The questions a task asks besides its turns, answered so that the scripted
// replies are the brain's turns: the intent step (its goal), the check that
// the task is finished, the summary and the lessons of a finished task.
function sideRules(goal) {
  return [
    rule("APPS THIS TASK TOUCHED:", { content: "EMPTY" }),
    rule("ACTIONS TRIED (in order):", { content: "Tried it." }),
    rule("WHAT THE USER ASKED FOR:", { content: "YES" }),
    rule("CHAT HISTORY: ", { content: `${goal}\nMODE: balanced\nPLAN: no\nTHINK: some` }),
  ];
}

// Whether a recorded chat request is one of the side questions above.
function isSideQuestion(body) {
  const messages = body.messages || [];
  const last = messages[messages.length - 1] || {};
  const text = typeof last.content === "string" ? last.content
    : (last.content || []).filter((p) => p.type === "text").map((p) => p.text).join("\n");
  return ["CHAT HISTORY: ", "WHAT THE USER ASKED FOR:", "ACTIONS TRIED (in order):", "APPS THIS TASK TOUCHED:"]
    .some((marker) => text.includes(marker));
}

module.exports = { test, expect: base.expect, actions, rule, sideRules, isSideQuestion };

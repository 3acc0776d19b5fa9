// A task that works without the screen: from the page the user asks for a
// report; the brain (the stand-in) reads a Word document made here, searches
// the web (a loopback server in the search engines' place, named by the
// "searchURL" setting), calculates, writes a text file and runs a command.
// The last two ask first, and say that they follow outside text. Each result
// must be in the brain's next request; the brain's closing answer is scripted
// to come only once every result has reached it, so the page showing it means
// the whole chain arrived.
const fs = require("fs");
const http = require("http");
const path = require("path");
const { spawnSync } = require("child_process");
const { test, expect, actions, rule, sideRules, isSideQuestion } = require("./fixtures");
const { winPath, requestText } = require("./program");

const root = path.resolve(__dirname, "../../..");

// A Word document written by Debian's python3-docx, as the reading tests make theirs.
function makeReport(file) {
  const script = [
    "import sys, docx",
    "d = docx.Document()",
    "d.add_heading('Quarterly report', level=1)",
    "d.add_paragraph('Sales grew in every region.')",
    "d.save(sys.argv[1])",
  ].join("\n");
  const made = spawnSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" });
  if (made.status !== 0) throw new Error("python3-docx could not write the report: " + made.stderr);
}

// Serves the search engine's result page (the parser's own fixture) for any
// query, and keeps every address asked for.
async function startSearchPages() {
  const page = fs.readFileSync(path.join(root, "src/tools/testdata/search_duckduckgo_html.html"));
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (!request.url.startsWith("/html/")) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, asked, url: `http://127.0.0.1:${server.address().port}` };
}

test("a task reads a document, searches, calculates, writes and runs, each result reaching the brain", async ({ program }, testInfo) => {
  const report = testInfo.outputPath("report.docx");
  makeReport(report);
  const written = testInfo.outputPath("summary.txt");
  const summary = "Sales grew; Paris forecast found; 17*23 = 391.";
  const command = `type "${winPath(written)}"`;
  const search = await startSearchPages();
  try {
    const run = await program({
      config: { searchURL: search.url },
      scenario: {
        rules: [
          ...sideRules("Summarise the report, the forecast and the sum in a file."),
          // The closing answer only once every result is in the request.
          rule(["Output of run \"type", "[finished OK, exit code 0]", summary], {
            scope: "request",
            content_json: [{ action: "chat", value: "done", text: "The command printed: " + summary }],
          }),
        ],
        replies: [
          actions({ action: "load", value: winPath(report), reason: "Read the report" }),
          actions({ action: "load", value: "weather in paris", reason: "Search the forecast" }),
          actions({ action: "calculate", text: "17*23", reason: "Work out the sum" }),
          actions({ action: "write_file", value: winPath(written), text: summary, reason: "Write the summary" }),
          actions({ action: "run", value: command, reason: "Show the summary" }),
        ],
      },
    });
    const page = run.page;
    await run.send("summarise the report with the forecast and the sum in a file");

    // Both questions come after outside text was read, and say so.
    const ask = page.locator("#askOverlay");
    const answer = async (title, shown, button) => {
      await expect(ask).toHaveClass(/\bshow\b/, { timeout: 120000 });
      await expect(page.locator("#askTitle")).toHaveText(title);
      await expect(page.locator("#askText")).toContainText("after the agent read text from outside");
      await expect(page.locator("#askText")).toContainText(shown);
      await page.locator(button).click();
    };
    await answer("Allow the agent to WRITE a file?", summary, "#askYes");
    await answer("Allow the agent to RUN a command?", command, "#askYes");

    await expect(page.locator(".msg.answer.assistant")).toContainText("The command printed: " + summary, { timeout: 120000 });
    expect(fs.readFileSync(written, "utf8")).toBe(summary);
    for (const reason of ["Read the report", "Search the forecast", "Work out the sum", "Write the summary", "Show the summary"]) {
      await expect(page.locator(".msg.steps").last()).toContainText(reason);
    }

    // The search went to the loopback pages, for the brain's words.
    expect(search.asked).toContain("/html/?q=weather+in+paris");
    // Each turn's request holds what the action before it produced.
    const turns = run.standin.chats().filter((c) => !isSideQuestion(c)).map(requestText);
    expect(turns).toHaveLength(6);
    expect(turns[1]).toContain(`FILE CONTENT of "${winPath(report)}"`);
    expect(turns[1]).toContain("Sales grew in every region.");
    expect(turns[2]).toContain('SEARCH RESULTS for "weather in paris"');
    expect(turns[2]).toContain("https://www.weather.example/paris?days=3");
    expect(turns[3]).toContain('CALCULATE of 17*23: "391".');
    expect(turns[4]).toContain(`Saved the file ${winPath(written)}.`);
    expect(turns[5]).toContain(`Output of run "${command}":\r\n[finished OK, exit code 0]\r\n${summary}`);
  } finally {
    search.server.close();
  }
});

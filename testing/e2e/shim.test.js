// The page served the way the loopback bridge serves it: calls arrive on an
// event stream, messages go back by POST. A small bridge of the test's own
// speaks the protocol (token path, events stream with a load id, post).
const fs = require("fs");
const http = require("http");
const path = require("path");
const crypto = require("crypto");
const { test, expect } = require("@playwright/test");
const { agentFolder } = require("./page");

const TYPES = { ".htm": "text/html", ".css": "text/css", ".js": "text/javascript", ".json": "application/json" };

function startBridge() {
  const token = crypto.randomBytes(32).toString("hex");
  const bridge = { token, loads: [], lastIds: [], posts: [], origins: [], stream: null, inFlight: 0, maxInFlight: 0 };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const prefix = `/${token}/`;
    if (!url.pathname.startsWith(prefix)) return res.writeHead(404).end();
    const rest = url.pathname.slice(prefix.length);
    if (req.method === "GET" && rest.startsWith("agent/")) {
      const name = rest.slice("agent/".length);
      const file = path.join(agentFolder, name);
      if (name.includes("..") || !fs.existsSync(file)) return res.writeHead(404).end();
      res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream", "Cache-Control": "no-store" });
      return res.end(fs.readFileSync(file));
    }
    if (req.method === "GET" && rest === "bridge/events") {
      if (bridge.stream) bridge.stream.end();
      bridge.loads.push(url.searchParams.get("load"));
      bridge.lastIds.push(req.headers["last-event-id"] || "");
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      // A quick retry, so a dropped stream comes back within the test's patience.
      res.write("retry: 200\n: ping\n\n");
      bridge.stream = res;
      return undefined;
    }
    if (req.method === "POST" && rest === "bridge/post") {
      // Each answer is held back a little, so that a page posting before the
      // previous answer came would show up as two posts in flight at once.
      bridge.maxInFlight = Math.max(bridge.maxInFlight, ++bridge.inFlight);
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        bridge.posts.push(Buffer.concat(chunks).toString("utf8"));
        bridge.origins.push(req.headers.origin);
        setTimeout(() => {
          bridge.inFlight--;
          res.writeHead(204).end();
        }, 5);
      });
      return undefined;
    }
    return res.writeHead(404).end();
  });
  bridge.send = (text) => bridge.stream.write(text.split("\n").map((l) => "data: " + l).join("\n") + "\n\n");
  bridge.sendNumbered = (id, text) => bridge.stream.write(`id: ${id}\ndata: ${text}\n\n`);
  bridge.event = (name, data) => bridge.stream.write(`event: ${name}\ndata: ${data}\n\n`);
  bridge.close = () => new Promise((done) => {
    if (bridge.stream) bridge.stream.end();
    server.closeAllConnections();
    server.close(done);
  });
  return new Promise((ready) =>
    server.listen(0, "127.0.0.1", () => {
      bridge.port = server.address().port;
      bridge.url = `http://127.0.0.1:${bridge.port}/${token}/agent/agent.htm`;
      ready(bridge);
    })
  );
}

test("over the loopback bridge: calls run from the stream, posts arrive in order, a new load has a new id", async ({ page }) => {
  const bridge = await startBridge();
  try {
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(bridge.url);
    await expect.poll(() => bridge.loads.length).toBe(1);
    expect(bridge.loads[0]).toMatch(/^[0-9a-f]{32}$/);

    // A call, a call written over several data lines, a failing call, and the zoom event.
    bridge.send("addMessage('assistant', \"from the stream\");");
    bridge.send("addMessage('note',\n\"two lines\");");
    bridge.send("noSuchFunction();");
    bridge.send("setPhase(\"thinking...\");");
    bridge.event("zoom", "1.25");
    await expect(page.locator(".msg.answer .md")).toHaveText("from the stream");
    await expect(page.locator(".msg.note")).toHaveText("two lines");
    await expect(page.locator("#phase")).toHaveText("Thinking…");
    await expect.poll(() => page.evaluate(() => document.documentElement.style.zoom)).toBe("1.25");

    // Messages posted in a burst arrive one after another, in order, with our Origin.
    await page.evaluate(() => {
      for (let i = 0; i < 20; i++) window.chrome.webview.postMessage(JSON.stringify({ type: "n", text: String(i) }));
    });
    const expected = Array.from({ length: 20 }, (_, i) => JSON.stringify({ type: "n", text: String(i) }));
    await expect.poll(() => bridge.posts.length).toBe(20);
    expect(bridge.posts).toEqual(expected);
    expect(bridge.maxInFlight).toBe(1);
    expect(new Set(bridge.origins)).toEqual(new Set([`http://127.0.0.1:${bridge.port}`]));

    // The page's own controls use the same channel.
    await page.locator("#textInput").fill("Open Notepad");
    await page.locator("#textInput").press("Enter");
    await expect.poll(() => bridge.posts.at(-1)).toBe(JSON.stringify({ type: "send", text: "Open Notepad" }));

    await page.reload();
    await expect.poll(() => bridge.loads.length).toBe(2);
    expect(bridge.loads[1]).toMatch(/^[0-9a-f]{32}$/);
    expect(bridge.loads[1]).not.toBe(bridge.loads[0]);
    bridge.send("addMessage('user', \"after the reload\");");
    await expect(page.locator(".msg.user .bubble")).toHaveText("after the reload");
    expect(errors).toEqual([]);
  } finally {
    await bridge.close();
  }
});

test("over the loopback bridge: a dropped stream comes back with the last number seen; reload loads again", async ({ page }) => {
  const bridge = await startBridge();
  try {
    await page.goto(bridge.url);
    await expect.poll(() => bridge.loads.length).toBe(1);
    bridge.sendNumbered(7, "addMessage('note', \"seven\");");
    await expect(page.locator(".msg.note")).toHaveText("seven");

    // The stream drops: the same page comes back, naming the last call it saw.
    bridge.stream.end();
    await expect.poll(() => bridge.loads.length).toBe(2);
    expect(bridge.loads[1]).toBe(bridge.loads[0]);
    expect(bridge.lastIds[1]).toBe("7");
    bridge.sendNumbered(8, "addMessage('note', \"eight\");");
    await expect(page.locator(".msg.note").last()).toHaveText("eight");

    // What the bridge can no longer give back: the page loads again with a new id.
    bridge.event("reload", "");
    await expect.poll(() => bridge.loads.length).toBe(3);
    expect(bridge.loads[2]).not.toBe(bridge.loads[0]);
    expect(bridge.lastIds[2]).toBe("");
  } finally {
    await bridge.close();
  }
});

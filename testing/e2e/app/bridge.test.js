// The page bridge of the running program keeps out everyone but its own page:
// requests without the run's token, for another host name or from another
// origin are refused before anything runs, and it listens on 127.0.0.1 only.
const http = require("http");
const net = require("net");
const os = require("os");
const { execFileSync } = require("child_process");
const { test, expect, actions, sideRules } = require("./fixtures");
const { shoot } = require("./program");

// One raw request with exactly the given headers (no Host added for us).
function request(port, { method = "GET", path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers, setHost: false, agent: false }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, body: text, headers: res.headers }));
    });
    req.on("error", reject);
    req.setTimeout(30000, () => req.destroy(new Error("no answer in 30 s")));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Whether a TCP connection to address:port is accepted.
function connects(address, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: address, port, timeout: 10000 });
    socket.on("connect", () => { socket.destroy(); resolve(true); });
    socket.on("error", () => resolve(false));
    socket.on("timeout", () => { socket.destroy(); resolve(false); });
  });
}

test("requests without the token, for another host or from another origin are refused and start nothing", async ({ program }) => {
  const run = await program({
    scenario: { rules: sideRules("Say hello."), replies: [actions({ action: "chat", value: "done", text: "Hello." })] },
  });
  await shoot(run.page, "1-welcome");
  const url = new URL(run.url);
  const port = Number(url.port);
  const token = url.pathname.split("/")[1];
  expect(token).toMatch(/^[0-9a-f]{64}$/);
  const own = { Host: `127.0.0.1:${port}` };
  const origin = `http://127.0.0.1:${port}`;
  const wrongToken = token.slice(0, 63) + (token[63] === "0" ? "1" : "0");
  const sendBody = (text) => JSON.stringify({ type: "send", text });

  // The page's own address is served (the control case).
  const page = await request(port, { path: `/${token}/agent/agent.htm`, headers: own });
  expect(page.status).toBe(200);
  expect(page.body).toContain("<title>Quavel AI</title>");

  const cases = [
    { name: "no token", path: "/agent/agent.htm", headers: own, status: 404 },
    { name: "a wrong token", path: `/${wrongToken}/agent/agent.htm`, headers: own, status: 404 },
    { name: "the token in upper case", path: `/${token.toUpperCase()}/agent/agent.htm`, headers: own, status: 404 },
    { name: "a name for the host", path: `/${token}/agent/agent.htm`, headers: { Host: `localhost:${port}` }, status: 403 },
    { name: "a foreign host", path: `/${token}/agent/agent.htm`, headers: { Host: `attacker.example:${port}` }, status: 403 },
    { name: "another port", path: `/${token}/agent/agent.htm`, headers: { Host: `127.0.0.1:${port + 1}` }, status: 403 },
    // HTTP/1.1 without a Host is malformed: the server refuses it before the bridge sees it.
    { name: "no host", path: `/${token}/agent/agent.htm`, headers: {}, status: 400 },
    { name: "a foreign origin", path: `/${token}/agent/agent.htm`, headers: { ...own, Origin: "http://attacker.example" }, status: 403 },
    { name: "events from a foreign origin", path: `/${token}/bridge/events?load=x`, headers: { ...own, Origin: "http://attacker.example" }, status: 403 },
    { name: "events without the token", path: "/bridge/events?load=x", headers: own, status: 404 },
    { name: "a post without an origin", method: "POST", path: `/${token}/bridge/post`, headers: own, body: sendBody("refused task one"), status: 403 },
    { name: "a post from a foreign origin", method: "POST", path: `/${token}/bridge/post`, headers: { ...own, Origin: "http://attacker.example" }, body: sendBody("refused task two"), status: 403 },
    { name: "a post from localhost", method: "POST", path: `/${token}/bridge/post`, headers: { ...own, Origin: `http://localhost:${port}` }, body: sendBody("refused task three"), status: 403 },
    { name: "a post with a wrong token", method: "POST", path: `/${wrongToken}/bridge/post`, headers: { ...own, Origin: origin }, body: sendBody("refused task four"), status: 404 },
    { name: "a post through a foreign host", method: "POST", path: `/${token}/bridge/post`, headers: { Host: `attacker.example:${port}`, Origin: origin }, body: sendBody("refused task five"), status: 403 },
  ];
  for (const c of cases) {
    await test.step(c.name, async () => {
      const answer = await request(port, c);
      expect(answer.status).toBe(c.status);
      // A refusal tells nothing: no token, no file.
      expect(answer.body).not.toContain(token);
      expect(answer.body).not.toContain("<html");
    });
  }

  // The refused posts reached nothing: the next task the page sends is the
  // first one the program starts. Messages are handled in arrival order, so
  // a refused "send" that had got through would have started its task first.
  await run.send("good task");
  await expect(run.page.locator(".msg.answer.assistant")).toContainText("Hello.");
  await expect(run.page.locator(".msg.user")).toHaveText(["good task"]);
  const asked = run.standin.chats().map((c) => JSON.stringify(c.messages));
  expect(asked.join("\n")).toContain("good task");
  expect(asked.join("\n")).not.toContain("refused task");

  // Listening on 127.0.0.1 only: nothing on another loopback address or on
  // the machine's other addresses, and the socket's own address says so.
  expect(await connects("127.0.0.1", port)).toBe(true);
  expect(await connects("127.0.0.2", port)).toBe(false);
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) {
      if (a.family === "IPv4" && !a.internal) expect(await connects(a.address, port)).toBe(false);
    }
  }
  const listening = execFileSync("ss", ["-Hltn", `sport = :${port}`], { encoding: "utf8" })
    .split("\n").filter((l) => l.trim()).map((l) => l.trim().split(/\s+/)[3]);
  expect(listening).toEqual([`127.0.0.1:${port}`]);
});

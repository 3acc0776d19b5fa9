// "generate" from a task: the brain asks for a picture, the sd-cli stand-in
// (in the generator's place beside the program) makes it in the user's
// Pictures folder, the chat shows it and the brain is told the file.
const fs = require("fs");
const path = require("path");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { shoot, binDir } = require("./program");

// A picture model whose parts are already on disk, small enough for any card.
const catalogue = {
  version: 1,
  image: [
    {
      name: "Test Picture",
      minVRAM: 0,
      steps: 2,
      files: [
        { role: "diffusion", name: "pic.gguf", url: "http://127.0.0.1:9/pic.gguf", size: 1 },
        { role: "vae", name: "ae.safetensors", url: "http://127.0.0.1:9/ae.safetensors", size: 1 },
      ],
    },
  ],
};

// C:/users/x/Pictures/... (as the page has it) inside the test bed's Wine prefix.
const hostPath = (shownPath) => path.join(process.env.WINEPREFIX, "drive_c", ...shownPath.replace(/^[Cc]:\//, "").split("/"));

test("a picture asked for in a task is made, shown and reported to the brain", async ({ program }) => {
  const run = await program({
    scenario: {
      rules: sideRules("Make a picture of a red kite."),
      replies: [
        actions({ action: "generate", value: "square image", text: "a red kite over a green hill" }),
        actions({ action: "chat", value: "done", text: "Here is your kite." }),
      ],
    },
    prepare: (folder) => {
      fs.writeFileSync(path.join(folder, "agent/models.json"), JSON.stringify(catalogue, null, 2));
      const sd = path.join(folder, "win64/sd");
      fs.mkdirSync(sd, { recursive: true });
      fs.copyFileSync(path.join(binDir, "sd-cli.exe"), path.join(sd, "sd-cli.exe"));
      for (const [role, name] of [["diffusion", "pic.gguf"], ["vae", "ae.safetensors"]]) {
        const dir = path.join(folder, "agent/model/media", role);
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, name), "weights");
      }
    },
  });
  const page = run.page;
  await run.send("make a picture of a red kite");

  // The chat shows the generated file by its time-stamped name.
  const media = page.locator(".msg.media .media-name");
  await expect(media).toHaveText(/^\d{4}-\d{2}-\d{2}_\d{6}\.png$/, { timeout: 120000 });
  const shown = await media.getAttribute("title");
  expect(shown).toMatch(/^C:\/users\/[^/]+\/Pictures\/Quavel\/\d{4}-\d{2}-\d{2}_\d{6}\.png$/);
  // The browser tab shows it through the bridge.
  const picture = page.locator(".msg.media img");
  await expect.poll(() => picture.evaluate((img) => img.complete && img.naturalWidth), { timeout: 60000 }).toBe(960);
  const png = fs.readFileSync(hostPath(shown));
  expect(png.subarray(1, 4).toString()).toBe("PNG");
  // 1,000,000 pixels, square: 1000 x 1000, down to multiples of 64.
  expect(png.readUInt32BE(16)).toBe(960);
  expect(png.readUInt32BE(20)).toBe(960);
  await expect(page.locator(".msg.answer.assistant")).toContainText("Here is your kite.");
  await shoot(page, "generated-picture");

  // The brain's next turn had the file as DATA.
  const turns = run.standin.chats().filter((c) => !isSideQuestion(c));
  expect(turns.length).toBeGreaterThanOrEqual(2);
  const second = JSON.stringify(turns[1]);
  expect(second).toContain("CREATED FILE: ");
  // The brain has the Windows path.
  expect(second).toContain(JSON.stringify(shown.replace(/\//g, "\\")).slice(1, -1));
});

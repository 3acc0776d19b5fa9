// Voice typing from the page: the microphone button records through the
// system's real microphone (on the test bed the monitor of a null sound sink,
// into which the test plays speech), the recogniser (the whisper-cli stand-in
// in its shipped place) turns it into words, and they land in the input box.
const fs = require("fs");
const path = require("path");
const { spawn, spawnSync } = require("child_process");
const { test, expect } = require("./fixtures");
const { shoot, binDir } = require("./program");

const winPath = (p) => "Z:" + path.resolve(p).replace(/\//g, "\\");

test("words spoken while the microphone button is on land in the input box", async ({ program }, testInfo) => {
  test.skip(!process.env.PULSE_SERVER, "the test bed has no sound server (pulseaudio is not installed)");
  const speech = testInfo.outputPath("speech.wav");
  fs.mkdirSync(path.dirname(speech), { recursive: true });
  const made = spawnSync("espeak-ng", ["-w", speech, "please open the calculator"]);
  expect(made.status, String(made.stderr)).toBe(0);

  // The model's place is known once the program folder exists; the settings
  // are written after `prepare`.
  const config = { transcribe: {} };
  const run = await program({
    prepare: (folder) => {
      const whisper = path.join(folder, "win64/whisper");
      fs.mkdirSync(whisper, { recursive: true });
      fs.copyFileSync(path.join(binDir, "whisper-cli-standin.exe"), path.join(whisper, "whisper-cli.exe"));
      const model = path.join(folder, "agent/model/speech.bin");
      fs.mkdirSync(path.dirname(model), { recursive: true });
      fs.writeFileSync(model, "weights");
      fs.writeFileSync(model + ".scenario.json", JSON.stringify({ text: "Open the calculator." }));
      config.transcribe.modelPath = winPath(model);
    },
    config,
  });
  const page = run.page;

  // The speech plays over and over into the sound server while the test runs.
  let playing = true;
  const player = (async () => {
    while (playing) {
      await new Promise((done) => spawn("paplay", [speech], { stdio: "ignore" }).on("exit", done));
    }
  })();
  try {
    const mic = page.locator("#micBtn");
    await expect(mic).toBeVisible();
    await mic.click();
    await expect(mic).toHaveAttribute("aria-pressed", "true");
    // The level meter moves once the recording hears the speech.
    await expect
      .poll(async () => Number(await mic.evaluate((b) => b.style.getPropertyValue("--level") || "0")), { timeout: 60000 })
      .toBeGreaterThan(0.2);
    await shoot(page, "voice-typing-recording");
    await mic.click();
    await expect(page.locator("#textInput")).toHaveValue("Open the calculator.", { timeout: 120000 });
    await expect(mic).toHaveAttribute("aria-pressed", "false");
  } finally {
    playing = false;
    await player;
  }
});

// Hearing from the page and from a task. Voice typing: the microphone button
// records through the system's real microphone (on the test bed the monitor of
// a null sound sink, into which the test plays speech), the recogniser (the
// whisper-cli stand-in in its shipped place) turns it into words, and they
// land in the input box. An audio file a task gives to "load" reaches the
// brain's next turn as the words heard in it.
const fs = require("fs");
const path = require("path");
const { spawn, spawnSync } = require("child_process");
const { test, expect, actions, sideRules, isSideQuestion } = require("./fixtures");
const { shoot, binDir } = require("./program");

const winPath = (p) => "Z:" + path.resolve(p).replace(/\//g, "\\");

// Speech in the recogniser's format, made by espeak-ng and SoX.
function speechWav(file, words) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const raw = file + ".raw.wav";
  for (const [program, args] of [["espeak-ng", ["-w", raw, words]], ["sox", [raw, "-r", "16000", "-c", "1", "-b", "16", file]]]) {
    const made = spawnSync(program, args);
    expect(made.status, `${program}: ${made.stderr}`).toBe(0);
  }
}

// The recogniser stand-in in its shipped place with a speech model that
// hears `heard`; sets the model's place in `config`.
function installRecogniser(folder, config, heard) {
  const whisper = path.join(folder, "win64/whisper");
  fs.mkdirSync(whisper, { recursive: true });
  fs.copyFileSync(path.join(binDir, "whisper-cli-standin.exe"), path.join(whisper, "whisper-cli.exe"));
  const model = path.join(folder, "agent/model/speech.bin");
  fs.mkdirSync(path.dirname(model), { recursive: true });
  fs.writeFileSync(model, "weights");
  fs.writeFileSync(model + ".scenario.json", JSON.stringify({ text: heard }));
  config.transcribe = { modelPath: winPath(model) };
}

test("words spoken while the microphone button is on land in the input box", async ({ program }, testInfo) => {
  test.skip(!process.env.PULSE_SERVER, "the test bed has no sound server (pulseaudio is not installed)");
  const speech = testInfo.outputPath("speech.wav");
  speechWav(speech, "please open the calculator");

  // The model's place is known once the program folder exists; the settings
  // are written after `prepare`.
  const config = {};
  const run = await program({
    prepare: (folder) => installRecogniser(folder, config, "Open the calculator."),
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

test("an audio file given to load reaches the brain as the words heard in it", async ({ program }, testInfo) => {
  const speech = testInfo.outputPath("memo.wav");
  speechWav(speech, "buy milk and bread");
  const config = {};
  const run = await program({
    scenario: {
      rules: sideRules("Tell me what the voice memo says."),
      replies: [
        actions({ action: "load", value: winPath(speech) }),
        actions({ action: "chat", value: "done", text: "The memo says to buy milk and bread." }),
      ],
    },
    prepare: (folder) => installRecogniser(folder, config, "Buy milk and bread."),
    config,
  });
  await run.send("what does my voice memo say?");
  await expect(run.page.locator(".msg.answer.assistant")).toContainText("The memo says", { timeout: 120000 });

  const turns = run.standin.chats().filter((c) => !isSideQuestion(c));
  expect(turns.length).toBeGreaterThanOrEqual(2);
  expect(JSON.stringify(turns[1])).toContain("Buy milk and bread.");
});

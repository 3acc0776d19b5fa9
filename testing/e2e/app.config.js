// Tests of the whole program: the page in Debian's Chromium talking to
// agent.exe under Wine through the page bridge, with the model-server
// stand-in as the brain. They need the Wine test bed (scripts/test starts it;
// by hand: source scripts/lib/winebed.sh && winebed_start NAME).
const path = require("path");
const { defineConfig } = require("@playwright/test");

const root = path.resolve(__dirname, "../..");

module.exports = defineConfig({
  testDir: path.join(__dirname, "app"),
  testMatch: "*.test.js",
  outputDir: path.join(root, "build/e2e/app-output"),
  // A loaded two-core machine: Wine starts take seconds, a task tens of them.
  timeout: 240000,
  expect: { timeout: 30000 },
  // One desktop, one program instance at a time.
  workers: 1,
  fullyParallel: false,
  retries: 0,
  forbidOnly: true,
  reporter: [["list"], ["junit", { outputFile: path.join(root, "build/e2e/results/app.xml") }]],
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 900, height: 720 },
    reducedMotion: "reduce",
    screenshot: "only-on-failure",
    actionTimeout: 30000,
    navigationTimeout: 60000,
    launchOptions: { executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium" },
  },
});

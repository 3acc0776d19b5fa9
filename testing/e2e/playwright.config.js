// Browser tests of the chat page, in Debian's Chromium (never a downloaded browser).
const path = require("path");
const { defineConfig } = require("@playwright/test");

const root = path.resolve(__dirname, "../..");

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: "*.test.js",
  // The whole program's tests (app/) need the Wine bed: app.config.js runs them.
  testIgnore: "app/**",
  outputDir: path.join(root, "build/e2e/test-output"),
  timeout: 30000,
  expect: { timeout: 5000 },
  workers: 1,
  retries: 0,
  forbidOnly: true,
  reporter: [["list"], ["junit", { outputFile: path.join(root, "build/e2e/results/page.xml") }]],
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 900, height: 720 },
    reducedMotion: "reduce",
    launchOptions: { executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium" },
  },
});

// What the page tests share: opening the page as the web view shows it (from
// file://, with a recording stand-in for window.chrome.webview), making page
// calls the way the native side writes them, and reading what the page posted.
const path = require("path");
const { pathToFileURL } = require("url");
const { expect } = require("@playwright/test");

const root = path.resolve(__dirname, "../..");
const agentFolder = path.join(root, "data/agent");
const pageUrl = pathToFileURL(path.join(agentFolder, "agent.htm")).href;
const screenshots = path.join(root, "build/e2e/screenshots");

// A text as the native side quotes it into a call.
function pageString(text) {
  return (
    '"' +
    text
      .replace(/\\/g, "\\\\")
      .replace(/"/g, '\\"')
      .replace(/\r\n|\r|\n|\u2028|\u2029/g, "\\n")
      .replace(/\t/g, "\\t") +
    '"'
  );
}

async function openPage(page) {
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(() => {
    window.__posted = [];
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      // The host receives strings; each must be a JSON object with a type.
      postMessage: (m) => window.__posted.push(JSON.parse(m)),
      addEventListener() {},
      removeEventListener() {},
    };
  });
  await page.goto(pageUrl);
  page.__errors = errors;
  return page;
}

// Runs a call text exactly as the native side would.
function call(page, text) {
  return page.evaluate((t) => (0, eval)(t), text);
}

const posted = (page) => page.evaluate(() => window.__posted);
const clearPosted = (page) => page.evaluate(() => (window.__posted = []));

async function expectPosted(page, expected) {
  await expect.poll(() => posted(page)).toEqual(expected);
}

module.exports = { pageUrl, agentFolder, screenshots, pageString, openPage, call, posted, clearPosted, expectPosted };

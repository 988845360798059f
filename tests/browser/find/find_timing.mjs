// Times the find box in Chromium over a site served over HTTP: for each word, the time from
// the keystroke's input event to the status line showing the count with the list filled.
//
//   PLAYWRIGHT_DIR=/tmp/pw node find_timing.mjs http://127.0.0.1:8000/ WORD...
//
// (PLAYWRIGHT_DIR: a folder whose node_modules holds playwright-core; Chromium at
// /usr/bin/chromium unless CHROMIUM says otherwise.) Prints "word  ms  count  items".
import { createRequire } from "node:module";

const require = createRequire((process.env.PLAYWRIGHT_DIR || process.cwd()) + "/");
const { chromium } = require("playwright-core");
const [url, ...words] = process.argv.slice(2);
const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--no-first-run"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args });
const page = await browser.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));
page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
await page.goto(new URL("index.html", url).href);
await page.waitForSelector("#find:not([hidden])");
for (const word of words) {
  const got = await page.evaluate((w) => new Promise((resolve) => {
    const input = document.getElementById("find");
    const status = document.querySelector("#find-results [role=status]");
    const list = document.querySelector("#find-results ol");
    const start = performance.now();
    const observer = new MutationObserver(() => {
      observer.disconnect();
      resolve([performance.now() - start, status.textContent, list.children.length]);
    });
    observer.observe(status, { childList: true, characterData: true, subtree: true });
    input.value = w;
    input.dispatchEvent(new Event("input"));
  }), word);
  console.log(`${word}\t${got[0].toFixed(1)} ms\t${got[1]}\t${got[2]}`);
}
if (errors.length) console.log("errors: " + errors.join("; "));
await browser.close();

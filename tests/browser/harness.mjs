// What the browser tests share: Debian's chromium driven through puppeteer-core, a local web
// server over a site folder, the site's style sheet and script read from their C++ header, a
// crawl of a site, and a small runner whose skips say why (exit status 77: ctest's skip).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SKIP = 77;
export const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');

// The browser: $CHROMIUM, else chromium on PATH, else Debian's.
export function findChromium() {
  if (process.env.CHROMIUM) return fs.existsSync(process.env.CHROMIUM) ? process.env.CHROMIUM : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (dir && fs.existsSync(file)) return file;
    }
  }
  return fs.existsSync('/usr/bin/chromium') ? '/usr/bin/chromium' : null;
}

// Leaves with ctest's skip status when a prerequisite is missing; returns puppeteer.
export async function prerequisites(extra = []) {
  const missing = [];
  const chromium = findChromium();
  if (!chromium) missing.push('no chromium (set CHROMIUM, or install Debian\'s chromium)');
  let puppeteer = null;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    missing.push(`no node_modules in ${here} (run "npm ci" there)`);
  }
  for (const [ok, why] of extra) if (!ok) missing.push(why);
  if (missing.length) {
    console.log(`SKIP: ${missing.join('; ')}`);
    process.exit(SKIP);
  }
  return { puppeteer, chromium };
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

export async function launch(puppeteer, chromium, profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 120000 });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// python3's web server over `dir` on a free port of 127.0.0.1, up when this resolves.
export async function serve(dir) {
  const port = await freePort();
  const child = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', String(port),
    '--directory', dir], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const url = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`the web server stopped: ${stderr}`);
    try {
      const answer = await fetch(url);
      await answer.arrayBuffer();
      return { url, close: () => child.kill() };
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  child.kill();
  throw new Error(`the web server did not answer at ${url}: ${stderr}`);
}

// kSiteStyle and kSiteScript as src/publish/site_assets.h holds them: a raw string, or
// joined_text<...> of raw strings there and in ansi_style.h.
export function siteAssets() {
  const header = ['site_assets.h', 'ansi_style.h']
    .map((name) => fs.readFileSync(path.join(sourceDir, 'src/publish', name), 'utf8')).join('\n');
  const raw = (name, tag) => {
    const m = header.match(new RegExp(`\\b${name} = R"${tag}\\(([\\s\\S]*?)\\)${tag}"`));
    if (m) return m[1];
    const joined = header.match(new RegExp(`\\b${name} =\\s*joined_text<([\\w\\s,]*)>;`));
    if (!joined) throw new Error(`no ${name} in site_assets.h`);
    return joined[1].split(',').map((part) => raw(part.trim(), tag)).join('');
  };
  return { css: raw('kSiteStyle', 'css'), js: raw('kSiteScript', 'js') };
}

// The checks of one run: each passes, fails (with its error) or is skipped with a reason.
export class Checks {
  constructor() { this.failed = 0; this.skipped = 0; this.passed = 0; }
  async check(name, body) {
    const started = Date.now();
    let skipped = null;
    try {
      await body({ skip: (why) => { skipped = why; throw new SkipCheck(); } });
    } catch (error) {
      if (!(error instanceof SkipCheck)) {
        this.failed++;
        console.log(`FAIL ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
        return;
      }
    }
    if (skipped !== null) {
      this.skipped++;
      console.log(`SKIP ${name}: ${skipped}`);
    } else {
      this.passed++;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    }
  }
  note(text) { console.log(`     ${text}`); }
  // 1 on a failure; ctest's skip when a check was skipped; else 0.
  status() {
    console.log(`${this.passed} passed, ${this.failed} failed, ${this.skipped} skipped`);
    return this.failed ? 1 : this.skipped ? SKIP : 0;
  }
}
class SkipCheck extends Error {}

// A page of the site as it comes without its script: what the checks read of it.
function pageFacts() {
  const facts = {
    dataPage: document.body ? document.body.getAttribute('data-page') : null,
    lang: document.documentElement.getAttribute('lang'),
    title: document.title,
    h1: [...document.querySelectorAll('h1')].map((h) => h.textContent.trim()),
    levels: [...document.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((h) => Number(h.tagName[1])),
    order: [...document.querySelectorAll('body > header, body > nav, body > main')].map((e) => e.tagName.toLowerCase()),
    scripts: [...document.querySelectorAll('script')].map((s) => s.getAttribute('src')),
    links: [...document.querySelectorAll('[href],[src]')].map((e) => e.getAttribute('href') ?? e.getAttribute('src')),
    ids: [...document.querySelectorAll('[id]')].map((e) => e.id),
    rows: [...document.querySelectorAll('tr.entry')].map((r) => {
      const desc = r.querySelector('td.desc');
      let text = '';
      if (desc) for (const n of desc.childNodes) text += n.nodeName === 'BR' ? '\n' : n.textContent;
      return { id: r.id, name: (r.querySelector('td.name')?.textContent ?? '').trim(), desc: text };
    }),
    areaLinks: [...document.querySelectorAll('[data-entries]')].map((a) => ({
      href: a.getAttribute('href'), entries: a.getAttribute('data-entries'), name: a.textContent })),
    status: document.querySelector('header [role=status]')?.textContent ?? null,
    shownInputs: [...document.querySelectorAll('input')].filter((i) => !i.hidden).map((i) => i.id),
  };
  return facts;
}

// Every page of the site reachable from index.html by links, read with the script off; and
// the answer of every other file of the site that a page links.
export async function crawl(browser, base) {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  const pages = new Map();
  const files = new Map();
  const queue = [new URL('index.html', base).href];
  const seen = new Set(queue);
  while (queue.length) {
    const url = queue.shift();
    const answer = await page.goto(url, { waitUntil: 'load' });
    const facts = await page.evaluate(pageFacts);
    facts.httpStatus = answer.status();
    facts.source = await answer.text();
    pages.set(url, facts);
    for (const link of facts.links) {
      const target = new URL(link, url);
      if (target.origin !== new URL(base).origin) continue;
      target.hash = '';
      const href = target.href;
      if (seen.has(href)) continue;
      seen.add(href);
      if (href.endsWith('.html') || href.endsWith('/')) queue.push(href);
      else {
        const reply = await fetch(href);
        await reply.arrayBuffer();
        files.set(href, reply.status);
      }
    }
  }
  await page.close();
  return { pages, files };
}

// Types `text` into `selector` and measures in the page, for each keystroke, the time from its
// input event to the last change under `watch` that followed it (the layout after it
// included), once nothing has changed for `quiet` ms: {each: [ms...], last: ms}.
export async function timeInput(page, selector, watch, text, quiet = 400) {
  await page.evaluate((sel, w) => {
    const input = document.querySelector(sel);
    window.__keys = [];
    document.addEventListener('input', (e) => {
      if (e.target === input) window.__keys.push({ input: performance.now(), change: null });
    }, true);
    new MutationObserver(() => {
      void document.body.offsetHeight;
      const key = window.__keys[window.__keys.length - 1];
      if (key) key.change = performance.now();
    }).observe(document.querySelector(w), { subtree: true, childList: true, characterData: true, attributes: true });
  }, selector, watch);
  await page.focus(selector);
  await page.keyboard.type(text);
  let last = null;
  for (;;) {
    await new Promise((r) => setTimeout(r, quiet));
    const now = await page.evaluate(() => JSON.stringify(window.__keys));
    if (now === last) break;
    last = now;
  }
  const keys = JSON.parse(last);
  const each = keys.map((k) => (k.change === null ? null : k.change - k.input));
  return { each, last: each[each.length - 1] };
}

// The site's style sheet and script (src/publish/site_assets.h) on a small hand-written site
// (fixture/, laid out as the site's pages are): the filter, the sorting, the phone widths.
// Usage: node tests/browser/script.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Checks, crawl, here, launch, prerequisites, serve, siteAssets, tempDir, timeInput } from './harness.mjs';

const { puppeteer, chromium } = await prerequisites();
const work = tempDir('tovask-script-');
const site = path.join(work, 'site');
fs.cpSync(path.join(here, 'fixture'), site, { recursive: true });
const { css, js } = siteAssets();
fs.writeFileSync(path.join(site, 'site.css'), css);
fs.writeFileSync(path.join(site, 'site.js'), js);

const server = await serve(site);
const browser = await launch(puppeteer, chromium, path.join(work, 'profile'));
const checks = new Checks();
const utilities = new URL('area/utilities/index.html', server.url).href;

// A page with the script run, its console errors and policy violations collected.
async function open(url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { errors.push(`dialog: ${d.message()}`); d.dismiss(); });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => console.error(`CSP: ${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(url, { waitUntil: 'load' });
  page.errors = errors;
  return page;
}

// The elements of main as markup, the blanks between them left out (the order of rows put back
// leaves them elsewhere).
function layout(main) { return main.innerHTML.replace(/>\s+</g, '><'); }

// What shows: the ids of the rows shown in page order, which text blocks, tables and headings
// of main are shown (1) or hidden (0), the count.
function shown() {
  const on = (sel) => [...document.querySelectorAll(sel)].map((e) => (e.closest('[hidden]') ? 0 : 1)).join('');
  return {
    rows: [...document.querySelectorAll('main tr.entry, main tr.new-entry')].filter((r) => !r.closest('[hidden]'))
      .map((r) => r.id || r.querySelector('td.name').textContent),
    pre: on('main pre.text'), tables: on('main table'), headings: on('main h2'),
    status: document.querySelector('header [role=status]').textContent,
  };
}

async function type(page, text) {
  await page.evaluate(() => { const f = document.getElementById('filter'); f.value = ''; f.dispatchEvent(new Event('input')); });
  if (text) {
    await page.focus('#filter');
    await page.keyboard.type(text);
  }
  return page.evaluate(shown);
}

await checks.check('the fixture: every link resolves, every area link counts its rows', async () => {
  const { pages, files } = await crawl(browser, server.url);
  assert.equal(pages.size, 5);
  for (const [url, facts] of pages) {
    assert.equal(facts.httpStatus, 200, url);
    for (const link of facts.links) {
      const target = new URL(link, url);
      const bare = new URL(target.href); bare.hash = '';
      const status = pages.has(bare.href) ? 200 : files.get(bare.href);
      assert.equal(status, 200, `${url}: ${link}`);
      if (target.hash) assert.ok(pages.get(bare.href).ids.includes(decodeURIComponent(target.hash.slice(1))), `${url}: ${link}`);
    }
  }
  const index = pages.get(new URL('index.html', server.url).href);
  for (const a of index.areaLinks) {
    const first = new URL(a.href, server.url).href;
    const rows = [...pages].filter(([u]) => u.startsWith(first.replace(/index\.html$/, ''))).reduce((n, [, f]) => n + f.rows.length, 0);
    assert.equal(Number(a.entries), rows, a.href);
  }
});

await checks.check('the index: the script leaves it as it is', async () => {
  const url = new URL('index.html', server.url).href;
  const plain = await browser.newPage();
  await plain.setJavaScriptEnabled(false);
  await plain.goto(url);
  const without = await plain.evaluate(() => document.body.outerHTML);
  const page = await open(url);
  assert.equal(await page.evaluate(() => document.body.outerHTML), without);
  assert.deepEqual(page.errors, []);
  await Promise.all([plain.close(), page.close()]);
});

await checks.check('filter: rows, text blocks and tables without a match hide; the count follows; clearing restores', async () => {
  const page = await open(utilities);
  assert.equal(await page.$eval('#filter', (f) => f.hidden), false);
  const before = await page.$eval('main', layout);
  const cases = [
    // query, rows shown, text blocks, tables
    ['archiver', ['f-PKZ204G.EXE', 'f-ZOO.ARC'], '00', '11'],
    ['ARCHIVER', ['f-PKZ204G.EXE', 'f-ZOO.ARC'], '00', '11'],
    ['viewer', ['f-LIST90.ZIP'], '00', '10'],
    ['second line', ['f-PKZ204G.EXE'], '00', '10'],  // a continuation line
    ['zip  long', ['f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP'], '00', '01'],  // every word
    ['<script>', ['f-ZOO.ARC'], '00', '01'],
    ['♥►↑', ['f-LIST90.ZIP'], '00', '10'],
    ['week', [], '11', '00'],
    ['utilities', [], '10', '00'],
    ['nothing-like-it', [], '00', '00'],
  ];
  for (const [query, rows, pre, tables] of cases) {
    const got = await type(page, query);
    assert.deepEqual(got, { rows, pre, tables, headings: '', status: String(rows.length) }, query);
  }
  const cleared = await type(page, '');
  assert.equal(cleared.status, '5');
  assert.equal(await page.$eval('main', layout), before);
  assert.deepEqual(page.errors, []);
  await page.close();
});

await checks.check('filter on the new files: a heading hides with everything under it', async () => {
  const page = await open(new URL('new.html', server.url).href);
  const cases = [
    ['zoo', ['ZOO.ARC'], '01', '01'],
    ['first episode', ['DOOM.ZIP'], '10', '10'],
    ['utilities', ['ZOO.ARC', 'LIST90.ZIP'], '01', '01'],  // the heading and the area column
    ['2026-03-16', ['LIST90.ZIP'], '01', '01'],
  ];
  for (const [query, rows, tables, headings] of cases) {
    const got = await type(page, query);
    assert.deepEqual({ rows: got.rows, tables: got.tables, headings: got.headings, status: got.status },
      { rows, tables, headings, status: String(rows.length) }, query);
  }
  assert.equal((await type(page, '')).headings, '11');
  await page.close();
});

const fileOrder = ['f-PKZ204G.EXE', 'f-LIST90.ZIP', 'f-README.TXT', 'f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP', 'f-ZOO.ARC'];
await checks.check('sorting: every row of the page by name, size and date, both ways, then back to file order', async () => {
  const page = await open(utilities);
  const before = await page.$eval('main', layout);
  const state = () => page.evaluate(() => ({
    first: [...document.querySelector('main table.files tbody').rows].map((r) => r.id),
    sort: [...document.querySelectorAll('main table.files:not([hidden]) th')].map((t) => t.getAttribute('aria-sort') ?? '-').join(' '),
    ...(({ pre, tables }) => ({ pre, tables }))(window.__shown()),
    button: !document.querySelector('button.file-order').hidden,
  }));
  await page.evaluate(`window.__shown = ${shown.toString()}`);
  const name = ['f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP', 'f-LIST90.ZIP', 'f-PKZ204G.EXE', 'f-README.TXT', 'f-ZOO.ARC'];
  const size = ['f-ZOO.ARC', 'f-LIST90.ZIP', 'f-PKZ204G.EXE', 'f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP', 'f-README.TXT'];
  const date = ['f-ZOO.ARC', 'f-PKZ204G.EXE', 'f-LIST90.ZIP', 'f-README.TXT', 'f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP'];
  const cases = [
    // heading, first click, second click (rows without a size or a date last both ways)
    ['name', name, [...name].reverse(), 'ascending none none -', 'descending none none -'],
    ['size', size, ['f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP', 'f-PKZ204G.EXE', 'f-LIST90.ZIP', 'f-ZOO.ARC', 'f-README.TXT'],
      'none ascending none -', 'none descending none -'],
    ['date', date, ['f-LIST90.ZIP', 'f-PKZ204G.EXE', 'f-ZOO.ARC', 'f-README.TXT', 'f-AVERYLONGNAMEWITHOUTANYBREAKINIT.ZIP'],
      'none none ascending -', 'none none descending -'],
  ];
  for (const [field, up, down, upSort, downSort] of cases) {
    await page.click(`main table.files th.${field}`);
    assert.deepEqual(await state(), { first: up, sort: upSort, pre: '00', tables: '10', button: true }, `${field} up`);
    await page.click(`main table.files th.${field}`);
    assert.deepEqual(await state(), { first: down, sort: downSort, pre: '00', tables: '10', button: true }, `${field} down`);
    await page.click(`main table.files th.${field}`);
    assert.equal(await page.$eval('main', layout), before, `${field}: file order again`);
    assert.equal((await state()).button, false);
  }
  // The keyboard, and the button.
  await page.focus('main table.files th.date');
  await page.keyboard.press('Enter');
  assert.deepEqual((await state()).first, date);
  await page.keyboard.press(' ');
  assert.equal((await state()).sort, 'none none descending -');
  await page.click('button.file-order');
  assert.equal(await page.$eval('main', layout), before);
  // Filtering while sorted keeps the order and the text blocks hidden.
  await page.click('main table.files th.name');
  assert.deepEqual(await type(page, 'archiver'), { rows: ['f-PKZ204G.EXE', 'f-ZOO.ARC'], pre: '00', tables: '10', headings: '', status: '2' });
  assert.deepEqual(await type(page, 'week'), { rows: [], pre: '00', tables: '00', headings: '', status: '0' });
  assert.deepEqual((await type(page, '')).rows, name);
  await page.click('button.file-order');
  assert.deepEqual((await page.evaluate(shown)).rows, fileOrder);
  assert.equal(await page.$eval('main', layout), before);
  assert.deepEqual(page.errors, []);
  await page.close();
});

await checks.check('sorting keeps the file order of equal keys', async () => {
  const page = await open(new URL('area/utilities/2.html', server.url).href);
  const ids = () => page.$$eval('main tr.entry', (rows) => rows.map((r) => r.id).join(' '));
  await page.click('th.name');
  assert.equal(await ids(), 'f-ARC602.EXE f-ARC602.EXE-2');
  await page.click('th.name');
  assert.equal(await ids(), 'f-ARC602.EXE f-ARC602.EXE-2');
  await page.click('th.size');
  await page.click('th.size');
  assert.equal(await ids(), 'f-ARC602.EXE-2 f-ARC602.EXE');
  await page.close();
});

await checks.check('sorting the new files: both tables into the first, headings hidden; a size without data-bytes by its digits', async () => {
  const page = await open(new URL('new.html', server.url).href);
  const before = await page.$eval('main', layout);
  const names = () => page.$$eval('main table.files:first-of-type tbody tr', (rows) => rows.map((r) => r.querySelector('td.name').textContent));
  await page.click('th.size');
  assert.deepEqual(await names(), ['ZOO.ARC', 'DOOM.ZIP', 'LIST90.ZIP']);
  assert.deepEqual((({ tables, headings }) => ({ tables, headings }))(await page.evaluate(shown)), { tables: '10', headings: '00' });
  await page.click('th.size');
  assert.deepEqual(await names(), ['LIST90.ZIP', 'DOOM.ZIP', 'ZOO.ARC']);
  await page.click('th.size');
  assert.equal(await page.$eval('main', layout), before);
  await page.close();
});

await checks.check('phone: no page scrolls sideways at 360 and 390 px; an area name takes at most two lines', async () => {
  for (const width of [360, 390]) {
    for (const file of ['index.html', 'new.html', 'area/utilities/index.html', 'area/utilities/2.html', 'area/games/index.html']) {
      const page = await open(new URL(file, server.url).href, { width, height: 800, isMobile: true, hasTouch: true });
      const { scroll, inner, lines } = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth, inner: window.innerWidth,
        lines: Math.max(0, ...[...document.querySelectorAll('table.index a')].map((a) => {
          const tops = new Set([...a.getClientRects()].map((r) => Math.round(r.top)));
          return tops.size;
        })),
      }));
      assert.ok(scroll <= inner, `${file} at ${width} px: ${scroll} px wide`);
      assert.ok(lines <= 2, `${file} at ${width} px: an area name on ${lines} lines`);
      await page.close();
    }
  }
});

await checks.check('filter speed on a page of 2,000 rows', async () => {
  // The fixture's first table grown to 2,000 rows in the page itself, before the script runs.
  const big = path.join(site, 'area', 'utilities', 'big.html');
  const source = fs.readFileSync(path.join(site, 'area', 'utilities', 'index.html'), 'utf8');
  const rows = [];
  for (let i = 0; i < 2000; i++) {
    rows.push(`<tr class="entry" id="f-F${i}.ZIP" data-bytes="${i * 37}"><td class="name">F${i}.ZIP</td><td class="size">${i * 37}</td>` +
      `<td class="date"><time datetime="1990-01-${String(1 + (i % 28)).padStart(2, '0')}">01-01-90</time></td>` +
      `<td class="desc">File number ${i}, ${i % 3 ? 'a utility' : 'a game'} for the board and its callers</td></tr>`);
  }
  const head = source.slice(0, source.indexOf('<main>'));
  const table = source.match(/<table class="files"><thead>[\s\S]*?<\/thead>/)[0];
  fs.writeFileSync(big, `${head}<main>${table}<tbody>${rows.join('\n')}</tbody></table></main></body></html>`);
  const page = await open(new URL('area/utilities/big.html', server.url).href);
  assert.equal(await page.$$eval('tr.entry', (r) => r.length), 2000);
  const timing = await timeInput(page, '#filter', 'body', 'game 1');
  const expected = await page.$$eval('tr.entry', (r) => r.filter((e) => /game/i.test(e.textContent) && /1/.test(e.textContent)).length);
  assert.ok(expected > 0 && expected < 2000);
  assert.equal(await page.$eval('header [role=status]', (s) => s.textContent), String(expected));
  // A blank typed after a word changes nothing: no change to time.
  const each = timing.each.filter((t) => t !== null);
  assert.ok(each.length >= 5);
  const worst = Math.max(...each);
  checks.note(`filter on 2,000 rows: ${each.map((t) => t.toFixed(1)).join(', ')} ms a keystroke`);
  assert.ok(worst < 100, `${worst} ms`);
  await page.close();
});

await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(checks.status());

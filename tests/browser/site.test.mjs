// The whole web site in a browser: the binary builds it (`--site`) from the corpus board and a
// test area, twice a day apart with a state, and the site is served over HTTP and crawled.
// Usage: node tests/browser/site.test.mjs path/to/tovask

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildSite, corpusDir, boardTitle, glyphShown, hasSiteOption, imageText, longAreaName, scriptText, webTextHasGlyphs } from './board.mjs';
import { Checks, crawl, launch, prerequisites, serve, siteAssets, tempDir, timeInput } from './harness.mjs';

const binary = process.argv[2] && path.resolve(process.argv[2]);
const { puppeteer, chromium } = await prerequisites([
  [binary && fs.existsSync(binary), `no tovask binary${binary ? ` at ${binary}` : ' given'}`],
  [fs.existsSync(corpusDir), `no corpus at ${corpusDir}`],
]);
const checks = new Checks();
const work = tempDir('tovask-site-');
if (!hasSiteOption(binary, path.join(work, 'probe'))) {
  // The site's writer is not in this build: every check of the site waits for it.
  await checks.check('the binary writes a site', (c) => c.skip(`${binary} has no --site option yet`));
  process.exit(checks.status());
}

const site = buildSite(binary, path.join(work, 'board'));
const server = await serve(site);
const browser = await launch(puppeteer, chromium, path.join(work, 'profile'));
const at = (file) => new URL(file, server.url).href;
const { pages, files } = await crawl(browser, server.url);
const index = pages.get(at('index.html'));
assert.ok(index, 'no index.html');
const areaPages = [...pages].filter(([, f]) => f.dataPage === 'area');
// The area folder of a page's URL ("area/NAME/").
const folderOf = (url) => url.slice(server.url.length).replace(/[^/]*$/, '');
const largest = areaPages.reduce((a, b) => (b[1].rows.length > a[1].rows.length ? b : a))[0];
const testFolder = 'area/' + index.areaLinks.find((a) => a.name === longAreaName)?.href.split('/')[1] + '/';
const testPage = at(testFolder + 'index.html');
console.log(`     ${pages.size} pages, ${areaPages.length} of areas; the largest: ${largest.slice(server.url.length)} (${pages.get(largest).rows.length} rows)`);

// A page with its script run; its console errors, uncaught errors, dialogs and policy
// violations are collected in page.errors.
async function open(url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { errors.push(`dialog: ${d.message()}`); d.dismiss(); });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => console.error(`CSP ${e.violatedDirective}: ${e.blockedURI}`));
  });
  await page.goto(url, { waitUntil: 'load' });
  page.errors = errors;
  return page;
}

await checks.check('every link resolves: each file a page links answers 200, each #fragment is on its page', async () => {
  let links = 0;
  for (const [url, facts] of pages) {
    assert.equal(facts.httpStatus, 200, url);
    for (const link of facts.links) {
      const target = new URL(link, url);
      if (target.origin !== new URL(server.url).origin) continue;
      const bare = new URL(target.href);
      bare.hash = '';
      assert.equal(pages.has(bare.href) ? 200 : files.get(bare.href), 200, `${url}: ${link}`);
      if (target.hash) {
        assert.ok(pages.has(bare.href), `${url}: ${link} is a fragment of no page`);
        assert.ok(pages.get(bare.href).ids.includes(decodeURIComponent(target.hash.slice(1))), `${url}: ${link}: no such id`);
      }
      links++;
    }
  }
  assert.ok(pages.has(at('new.html')), 'no new.html linked');
  checks.note(`${links} links of ${pages.size} pages`);
});

await checks.check('the area index counts what the area pages hold', async () => {
  assert.equal(index.areaLinks.length, areaPages.filter(([u]) => u.endsWith('/index.html')).length);
  let entries = 0;
  for (const a of index.areaLinks) {
    const folder = folderOf(at(a.href));
    const rows = areaPages.filter(([u]) => folderOf(u) === folder).reduce((n, [, f]) => n + f.rows.length, 0);
    assert.equal(Number(a.entries), rows, a.href);
    entries += rows;
  }
  const totals = (cls) => index.source.match(new RegExp(`<span class="${cls}">(\\d+)</span>`))?.[1];
  assert.equal(totals('n-areas'), String(index.areaLinks.length));
  assert.equal(totals('n-entries'), String(entries));
  // Each page's count, as it comes, is its rows.
  for (const [url, f] of areaPages) assert.equal(f.status, String(f.rows.length), url);
});

await checks.check('the style sheet and the script are the ones of site_assets.h', async () => {
  const { css, js } = siteAssets();
  assert.equal(await (await fetch(at('site.css'))).text(), css);
  assert.ok((await (await fetch(at('site.js'))).text()).startsWith(js), 'site.js does not begin with kSiteScript');
});

await checks.check('control bytes show as the PC glyphs', async (c) => {
  const row = pages.get(testPage).rows.find((r) => r.name === 'GLYPHS.ZIP');
  assert.ok(row, `no GLYPHS.ZIP on ${testPage}`);
  if (row.desc !== glyphShown && !webTextHasGlyphs(binary, path.dirname(site))) {
    c.skip('the web text of this build shows no glyphs for control bytes, on its --html page neither');
  }
  assert.equal(row.desc, glyphShown);
});

await checks.check('every page: lang, a title and an h1 without the script, header, nav and main in that order', async () => {
  for (const [url, f] of pages) {
    assert.deepEqual(f.shownInputs, [], `${url}: a box that works only with the script shows without it`);
    assert.match(f.lang ?? '', /^[a-z]{2}/, url);
    assert.ok(f.title.trim() !== '' && f.title.includes(boardTitle), `${url}: title "${f.title}"`);
    assert.equal(f.h1.length, 1, url);
    assert.ok(f.h1[0] !== '', url);
    assert.deepEqual(f.order, ['header', 'nav', 'main'], url);
    f.levels.forEach((level, i) => assert.ok(i === 0 ? level === 1 : level <= f.levels[i - 1] + 1, `${url}: headings ${f.levels}`));
    const root = f.dataPage === 'area' ? '../..' : '.';
    assert.deepEqual(f.scripts, [`${root}/site.js`], url);
    if (f.dataPage === 'area') assert.equal(f.title, `${f.h1[0]} - ${boardTitle}`, url);
  }
});

await checks.check('no script from the files runs; their text shows as it is', async () => {
  const page = await open(testPage);
  const descs = await page.$$eval('tr.entry', (rows) => Object.fromEntries(rows.map((r) => [r.querySelector('td.name').textContent.trim(), r.querySelector('td.desc').textContent])));
  assert.equal(descs['EVIL.TXT'], scriptText);
  assert.equal(descs['EVIL2.TXT'], imageText);
  assert.equal(await page.$$eval('img, main script, main b', (e) => e.length), 0);
  // The new files carry markup too: on the index and the new-files page.
  for (const url of [at('index.html'), at('new.html')]) {
    const other = await open(url);
    assert.ok((await other.$eval('main', (m) => m.textContent)).includes('Another <b>bold</b> upload'), url);
    assert.equal(await other.$$eval('main b, main img', (e) => e.length), 0, url);
    assert.deepEqual(other.errors, [], url);
    await other.close();
  }
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(page.errors, []);
  await page.close();
});

await checks.check('phone: no page scrolls sideways at 390 and 360 px', async () => {
  const widths = [];
  for (const width of [390, 360]) {
    for (const url of [at('index.html'), at('new.html'), largest, testPage]) {
      const page = await open(url, { width, height: 800, isMobile: true, hasTouch: true });
      const got = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth, inner: window.innerWidth,
        lines: Math.max(0, ...[...document.querySelectorAll('table.index a')].map((a) => new Set([...a.getClientRects()].map((r) => Math.round(r.top))).size)),
      }));
      widths.push(`${url.slice(server.url.length)}@${width}: ${got.scroll}`);
      assert.ok(got.scroll <= got.inner, `${url} at ${width} px: ${got.scroll} px wide`);
      assert.ok(got.lines <= 2, `${url} at ${width} px: an area name on ${got.lines} lines`);
      assert.deepEqual(page.errors, [], url);
      await page.close();
    }
  }
  checks.note(`scrollWidth: ${widths.join(', ')}`);
});

await checks.check('the filter on the largest area page: its count, what it hides, within 100 ms a keystroke', async () => {
  const page = await open(largest);
  const total = pages.get(largest).rows.length;
  // A word in some rows but not all.
  const query = 'disk';
  const expected = await page.$$eval('tr.entry', (rows, q) => rows.filter((r) => r.textContent.toLowerCase().includes(q)).map((r) => r.id), query);
  assert.ok(expected.length > 0 && expected.length < total, `${expected.length} of ${total} rows hold "${query}"`);
  const timing = await timeInput(page, '#filter', 'body', query);
  const got = await page.evaluate(() => ({
    status: document.querySelector('header [role=status]').textContent,
    shown: [...document.querySelectorAll('tr.entry')].filter((r) => !r.closest('[hidden]')).map((r) => r.id),
    text: [...document.querySelectorAll('main pre.text')].filter((p) => !p.hidden).map((p) => p.textContent.toLowerCase()),
  }));
  assert.equal(got.status, String(expected.length));
  assert.deepEqual(got.shown, expected);
  for (const t of got.text) assert.ok(t.includes(query));
  const each = timing.each.filter((t) => t !== null);
  checks.note(`filter on ${total} rows: ${each.map((t) => t.toFixed(1)).join(', ')} ms a keystroke`);
  assert.ok(Math.max(...each) < 100, `${Math.max(...each)} ms`);
  await page.evaluate(() => { const f = document.getElementById('filter'); f.value = ''; f.dispatchEvent(new Event('input')); });
  assert.equal(await page.$eval('header [role=status]', (s) => s.textContent), String(total));
  assert.equal(await page.$$eval('main [hidden]', (e) => e.length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

await checks.check('sorting the largest area page by date gathers its rows, and a third click puts them back', async () => {
  const page = await open(largest);
  const layout = () => page.$eval('main', (m) => m.innerHTML.replace(/>\s+</g, '><'));
  const before = await layout();
  const started = Date.now();
  await page.click('main table.files th.date');
  const sorted = await page.evaluate(() => {
    const first = document.querySelector('main table.files tbody');
    return {
      rows: first.rows.length,
      dates: [...first.rows].map((r) => r.querySelector('td.date time')?.getAttribute('datetime') ?? null),
      shown: [...document.querySelectorAll('main > pre.text, main > table')].filter((e) => !e.hidden).length,
    };
  });
  checks.note(`sorting ${sorted.rows} rows: ${Date.now() - started} ms with the click`);
  assert.equal(sorted.rows, pages.get(largest).rows.length);
  assert.equal(sorted.shown, 1);
  const dated = sorted.dates.filter((d) => d !== null);
  assert.ok(dated.length > 0);
  assert.deepEqual(sorted.dates.slice(0, dated.length), [...dated].sort());
  await page.click('main table.files th.date');
  await page.click('main table.files th.date');
  assert.equal(await layout(), before);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The entries whose name or a description word (a run of letters and digits) begins with
// `word`, as the area pages show them, in board order: their addresses.
function expectedFinds(word) {
  const begins = (text) => text.toLowerCase().split(/[^a-z0-9\u00c0-\u00ff]+/).some((w) => w.startsWith(word));
  const found = [];
  for (const a of index.areaLinks) {
    const folder = folderOf(at(a.href));
    const ordered = areaPages.filter(([u]) => folderOf(u) === folder)
      .sort(([u], [v]) => (Number(u.match(/(\d+)\.html$/)?.[1] ?? 1) - Number(v.match(/(\d+)\.html$/)?.[1] ?? 1)));
    for (const [url, f] of ordered) {
      for (const r of f.rows) if (r.name.toLowerCase().startsWith(word) || begins(r.desc)) found.push(`${url}#${r.id}`);
    }
  }
  return found;
}

await checks.check('the find box over HTTP: "zmodem" lists the entries whose name or a word begins with it, within 300 ms', async (c) => {
  const page = await open(at('index.html'));
  if (await page.$eval('#find', (f) => f.hidden)) c.skip('the find box stays hidden: site.js has no find script yet');
  const expected = expectedFinds('zmodem');
  assert.ok(expected.length > 1, `${expected.length} entries`);
  const timing = await timeInput(page, '#find', '#find-results', 'zmodem', 600);
  const got = await page.evaluate(() => ({
    status: document.querySelector('#find-results [role=status]').textContent,
    hrefs: [...document.querySelectorAll('#find-results ol li a')].map((a) => a.href),
  }));
  assert.equal(got.status, String(expected.length));
  // The list may show the first of many; these are few.
  assert.deepEqual(got.hrefs, expected.slice(0, Math.max(got.hrefs.length, Math.min(expected.length, 20))));
  checks.note(`find "zmodem": ${expected.length} entries, ${timing.last.toFixed(1)} ms after the last keystroke`);
  assert.ok(timing.last < 300, `${timing.last} ms`);
  // A result shows the text of the files as it is.
  await page.evaluate(() => { const f = document.getElementById('find'); f.value = ''; f.dispatchEvent(new Event('input')); });
  await timeInput(page, '#find', '#find-results', 'alert', 600);
  const shown = await page.$eval('#find-results ol', (ol) => ({ text: ol.textContent, markup: ol.querySelectorAll('img, script').length }));
  assert.ok(shown.text.includes(scriptText), shown.text);
  assert.equal(shown.markup, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(checks.status());

// Desktop and phone pictures of a site for a person to look at: the index, the largest area
// page (its top) and the area of the test board's made-up lines, as PNG files.
// Usage: node tests/browser/screenshots.mjs SITE-DIRECTORY OUTPUT-DIRECTORY

import fs from 'node:fs';
import path from 'node:path';
import { crawl, launch, prerequisites, serve, tempDir } from './harness.mjs';
import { longAreaName } from './board.mjs';

const [site, out] = process.argv.slice(2).map((p) => path.resolve(p));
const { puppeteer, chromium } = await prerequisites([[site && fs.existsSync(path.join(site, 'index.html')), `no index.html in ${site}`]]);
fs.mkdirSync(out, { recursive: true });
const work = tempDir('tovask-shots-');
const server = await serve(site);
const browser = await launch(puppeteer, chromium, path.join(work, 'profile'));
const { pages } = await crawl(browser, server.url);
const areas = [...pages].filter(([, f]) => f.dataPage === 'area');
const shots = { index: new URL('index.html', server.url).href };
if (areas.length) shots.area = areas.reduce((a, b) => (b[1].rows.length > a[1].rows.length ? b : a))[0];
const test = pages.get(shots.index).areaLinks.find((a) => a.name === longAreaName);
if (test) shots['test-area'] = new URL(test.href, server.url).href;
const views = { desktop: { width: 1280, height: 900 }, phone: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } };
for (const [name, url] of Object.entries(shots)) {
  for (const [view, viewport] of Object.entries(views)) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.goto(url, { waitUntil: 'load' });
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    const file = path.join(out, `site-${name}-${view}.png`);
    // A long page: its top 3,000 px.
    await page.screenshot({ path: file, clip: { x: 0, y: 0, width: viewport.width, height: Math.min(height, 3000) }, captureBeyondViewport: true });
    console.log(`${path.relative(process.cwd(), file)}  ${url.slice(server.url.length)}`);
    await page.close();
  }
}
await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });

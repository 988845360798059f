// A board for the site's browser tests and screenshots: the corpus's real FILES.BBS files, an
// area each, and an area of lines made for the tests (the PC glyphs of control bytes, ANSI
// colour, descriptions that try to run script, a name no phone line holds); then the binary
// run twice on it a day apart with a state, so that the second run has new files.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sourceDir } from './harness.mjs';

export const corpusDir = path.resolve(sourceDir, '..', 'shared', 'corpus', 'files-bbs');
export const boardTitle = 'Corpus Board';
// Mar 10 2026, 9:05 AM UTC; the second run a day later.
export const firstRun = 1773133500;
export const secondRun = firstRun + 86400;

// The 221-byte record of an area in fileinfo.sys: security level (little-endian) at 1, the
// name's length at 3 and the name from 4 (60 bytes), the path's length at 64 and the path
// from 65.
function areaRecord(level, name, dosPath) {
  const record = Buffer.alloc(221);
  record.writeUInt16LE(level, 1);
  const n = Buffer.from(name, 'latin1').subarray(0, 60);
  record[3] = n.length;
  n.copy(record, 4);
  const p = Buffer.from(dosPath, 'latin1').subarray(0, 60);
  record[64] = p.length;
  p.copy(record, 65);
  return record;
}

// A FILES.BBS entry line: the name in columns 1-12, the size right-aligned ending in column 21,
// two blanks, the date in 24-31, the description from 34.
export function entry(name, size, description, date = '03-01-26') {
  return `${name.padEnd(13)}${size.padStart(8)}  ${date.padEnd(10)}${description}`;
}

function crlf(lines) {
  return Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'latin1');
}

// The test area's lines (code page 437 bytes as latin1 strings), and the uploads of the second
// run.
export const glyphText = 'Hearts \x03 and arrows \x10\x18 of the PC';
export const glyphShown = 'Hearts ♥ and arrows ►↑ of the PC';
export const scriptText = '<script>alert(1)</script>';
export const imageText = '<img src=x onerror=alert(2)> & co';
export const longAreaName = 'Uploads of the week: utilities, games and everything between';
function testLines(second) {
  const lines = [
    '\xC9' + '\xCD'.repeat(30) + '\xBB',
    '\xBA \x1B[1;33mUploads\x1B[0m of the week          \xBA',
    '\xC8' + '\xCD'.repeat(30) + '\xBC',
    entry('GLYPHS.ZIP', '1,000', glyphText),
    entry('EVIL.TXT', '1,024', scriptText),
    entry('EVIL2.TXT', '2,048', imageText),
    entry('ZMODEM.ARC', '12,345', 'File transfer, with a description that runs on past the line'),
    '                                 | and a continuation line',
    entry('LONGDESC.ZIP', '77', 'http://example.org/' + 'very-long-path/'.repeat(12) + 'index.html'),
  ];
  if (second) {
    lines.push(entry('NEWUP1.ZIP', '5,000', 'A new upload, a zmodem driver', '03-11-26'));
    lines.push(entry('NEWUP2.ZIP', '300', 'Another <b>bold</b> upload', '03-11-26'));
  }
  return crlf(lines);
}

// A small board of made-up areas, when there is no corpus (the screenshots).
function tinyAreas() {
  const lines = [' Utilities of the week', ' ---------------------'];
  for (let i = 0; i < 40; i++) lines.push(entry(`UTIL${String(i).padStart(3, '0')}.ZIP`, String(1000 + i * 977), `Utility number ${i}, for the sysop and the callers`, '02-01-26'));
  return [{ name: 'Utilities', dir: 'util', bytes: crlf(lines) },
    { name: 'Games', dir: 'games', bytes: crlf([entry('DOOM.ZIP', '2,400,000', 'Shareware episode', '12-10-93'), entry('TETRIS.COM', '12,000', 'Falling blocks', '06-06-88')]) }];
}

// Writes the board into `dir`: its areas (the corpus's or, without one, a tiny board's), the
// test area last. Returns the areas as {name, dir}.
export function writeBoard(dir, { second = false } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const areas = [];
  if (fs.existsSync(corpusDir)) {
    for (const file of fs.readdirSync(corpusDir).filter((f) => f.endsWith('.BBS')).sort()) {
      const stem = file.replace(/\.BBS$/, '');
      const name = stem.replace(/^(\d+)-/, '').replace(/-/g, ' ');
      areas.push({ name, dir: `a${stem.slice(0, 3)}`, bytes: fs.readFileSync(path.join(corpusDir, file)) });
    }
  } else {
    areas.push(...tinyAreas());
  }
  areas.push({ name: longAreaName, dir: 'test', bytes: testLines(second) });
  const records = [];
  for (const area of areas) {
    fs.mkdirSync(path.join(dir, area.dir), { recursive: true });
    fs.writeFileSync(path.join(dir, area.dir, 'FILES.BBS'), area.bytes);
    records.push(areaRecord(0, area.name, `C:\\${area.dir.toUpperCase()}`));
  }
  fs.writeFileSync(path.join(dir, 'fileinfo.sys'), Buffer.concat(records));
  return areas.map(({ name, dir: d }) => ({ name, dir: d }));
}

// One run of the binary on the board in `dir` at `epoch` with `options` before the switches.
function run(binary, dir, epoch, options) {
  const result = spawnSync(path.resolve(binary), [...options, `/t${boardTitle}`, '/d-1'], {
    cwd: dir,
    env: { PATH: process.env.PATH || '/usr/bin:/bin', SOURCE_DATE_EPOCH: String(epoch), TZ: 'UTC', LANG: 'C', TOVASK_DRIVE_C: dir },
    encoding: 'latin1',
    timeout: 300000,
  });
  return { status: result.status, output: `${result.stdout || ''}${result.stderr || ''}${result.error ? String(result.error) : ''}` };
}

// A run that writes the site into dir/site, keeping the state in dir/state.tsv.
export function runSite(binary, dir, epoch) {
  return run(binary, dir, epoch, ['--state', 'state.tsv', '--site', 'site']);
}

// Whether the binary's web text shows the PC glyphs of control bytes at all: its single page
// (--html) of the board in `dir` holds the test area's glyph line as glyphs.
export function webTextHasGlyphs(binary, dir) {
  const page = path.join(dir, 'glyphs.html');
  if (run(binary, dir, secondRun, [`--html=${page}`]).status !== 0) return false;
  return fs.readFileSync(page, 'utf8').includes(glyphShown);
}

// Whether the binary knows --site: a check run with it (in an empty folder, writing nothing)
// is not refused as an unknown option.
export function hasSiteOption(binary, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const probe = run(binary, dir, firstRun, ['--check', '--site', 'site']);
  return probe.status !== null && !/unknown option --site\b/i.test(probe.output);
}

// The board and its site after both runs, in `dir`; throws with the run's output on a failure.
export function buildSite(binary, dir) {
  writeBoard(dir);
  for (const [epoch, second] of [[firstRun, false], [secondRun, true]]) {
    if (second) writeBoard(dir, { second: true });
    const run = runSite(binary, dir, epoch);
    if (run.status !== 0) throw new Error(`tovask --site stopped with status ${run.status}:\n${run.output}`);
  }
  return path.join(dir, 'site');
}

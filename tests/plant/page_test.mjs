// The plant's page in Debian's chromium, headless, driven by puppeteer-core: a station runs a 2-port batch of
// simulated detectors and the page shows its tiles change, a detector that did not confirm with its reason,
// the shift's counts in the chart, and a detector found by its serial. Screenshots go to the folder given.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';

const [bin, modules, shots] = process.argv.slice(2).map(p => resolve(p));
const require = createRequire(join(modules, 'package.json'));
const puppeteer = require('puppeteer-core');

const home = mkdtempSync(join(tmpdir(), 'plant-page-'));
const ports = join(home, 'Veltrona', 'ports');
mkdirSync(ports, { recursive: true });
const env = { ...process.env, HOME: home, QT_QPA_PLATFORM: 'offscreen' };
const db = join(home, 'records.db');
const children = [];

function fail(message) {
  console.error('FAIL: ' + message);
  process.exitCode = 1;
}

// Starts a program and resolves with the first match of `pattern` in its output.
function start(program, args, pattern) {
  const child = spawn(join(bin, program), args, { cwd: home, env });
  children.push(child);
  let seen = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(program + ' did not start: ' + seen)), 10000);
    const read = chunk => {
      seen += chunk;
      const match = pattern && seen.match(pattern);
      if (match) { clearTimeout(timer); resolve({ child, match }); }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    if (!pattern) { clearTimeout(timer); resolve({ child }); }
  });
}

async function until(what, check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return true;
    await new Promise(r => setTimeout(r, 150));
  }
  fail(what);
  return false;
}

let browser;
try {
  execFileSync(join(bin, 'vt_zezezo-cli'), ['records', '--records', db], { cwd: home, env, stdio: 'ignore' });
  await start('wgd-sim', ['--ports-dir', ports, '--com', '11', '--mac', '0013A20041000100', '--serial', 'WGD0100000', '--count', '3'], /ready /);
  await start('wgd-sim', ['--ports-dir', ports, '--com', '12', '--mac', '0013A20041000200', '--serial', 'WGD0200000', '--count', '3',
    '--fail-detector', '1'], /ready /);
  const plant = await start('vt_zezezo-plant', ['--records', db, '--listen', '127.0.0.1:0'], /Listening on (http:\/\/[^/]+\/)/);
  const url = plant.match[1];

  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 1100 });
  const errors = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', e => errors.push(String(e)));
  // Half an hour off UTC: an hour of the summary must not be labelled as a whole local hour it does not count.
  await page.emulateTimezone('Asia/Kolkata');
  await page.goto(url, { waitUntil: 'load' });

  writeFileSync(join(home, 'rows.csv'), Array.from({ length: 4 }, (_, i) => 'P-' + (i + 1)).join('\n') + '\n');
  const t0 = Date.now();
  const batch = spawn(join(bin, 'vt_zezezo-cli'), ['provision', '--batch', 'rows.csv', '--network-id', '890', '--port',
    'COM11,COM12', '--records', db], { cwd: home, env, stdio: 'ignore' });
  children.push(batch);
  const ended = new Promise(resolve => batch.on('exit', resolve));

  // The page is never reloaded: every change comes by its own polling.
  const words = new Set();
  let reason = '';
  const tiles = () => page.$$eval('.tile', list => list.map(t => ({
    port: t.dataset.port, word: t.querySelector('.word').textContent,
    reason: t.querySelector('.reason') ? t.querySelector('.reason').textContent : '' })));
  await until('the tiles change live and show the failed detector with its reason', async () => {
    for (const t of await tiles()) {
      words.add(t.word);
      if (t.reason.includes('did not confirm')) reason = t.reason;
    }
    return reason && words.size >= 3;
  }, 30000);
  if (reason) await page.screenshot({ path: join(shots, 'plant.png') });
  console.log('tile words seen: ' + [...words].join(', ') + '; reason: ' + reason);

  await ended;
  console.log('batch ended after ' + ((Date.now() - t0) / 1000).toFixed(1) + ' s');
  const summary = await (await fetch(url + 'api/v1/summary')).json();
  await page.click('#range-form button');
  await until('the chart has the shift\'s counts', async () => {
    const counts = await page.$$eval('#chart rect', bars => bars.map(b => [b.getAttribute('class'), Number(b.dataset.count)]));
    const sum = kind => counts.filter(c => c[0] === 'bar-' + kind).reduce((a, c) => a + c[1], 0);
    return summary.totals.provisioned > 0 && sum('provisioned') === summary.totals.provisioned &&
      sum('unconfirmed') === summary.totals.unconfirmed && sum('failed') === summary.totals.failed;
  }, 15000);
  const hours = await page.$$eval('#chart text.axis', list => list.map(t => t.textContent).filter(t => /^\d{1,2}:\d\d$/.test(t)));
  if (!hours.length || !hours.every(h => h.endsWith(':30')))
    fail('the chart\'s hours are not labelled in the page\'s time zone (UTC+5:30): ' + hours.join(', '));
  const failures = await page.$$eval('#failures tbody tr', rows => rows.map(r => r.textContent));
  if (!failures.some(f => f.includes('WGD0200000') && f.includes('unconfirmed') && f.includes('reset it')))
    fail('the unconfirmed detector is not in the failures list with what to do: ' + failures.join(' | '));

  await page.select('#search-by', 'serial');
  await page.type('#search-text', 'WGD0100001');
  await page.click('#search-form button');
  await until('search finds the detector by its serial', async () => {
    const cells = await page.$$eval('#history tbody tr', rows => rows.map(r => r.textContent));
    return cells.length > 0 && cells.every(c => c.includes('WGD0100001'));
  }, 10000);
  await new Promise(r => setTimeout(r, 2500));  // one more poll: the stations' clean stop
  await page.screenshot({ path: join(shots, 'plant-search.png'), fullPage: true });
  if (errors.length) fail('the page reported errors: ' + errors.join('; '));
} catch (e) {
  fail(e.stack || String(e));
} finally {
  if (browser) await browser.close();
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}

// The phone page in Debian's chromium against the real console (phone_test_host): the card opened from
// the QR code printed on the PDF, its titles shown as text, a square marked only after its reveal, a
// BINGO! answered and listed on the console, and a reload and a dropped connection recovered.
// Usage: node phone_page_test.mjs <phone_test_host> <screenshot.png>
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const [hostProgram, screenshotPath] = process.argv.slice(2);
const WAIT_MS = 10000;

function fail(message) {
  console.error('FAILED: ' + message);
  process.exitCode = 1;
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
  console.log('ok - ' + message);
}

// The host answers each command with one JSON line.
const host = spawn(hostProgram, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: host.stdout });
const pending = [];
const waiting = [];
lines.on('line', (line) => {
  let value;
  try {
    value = JSON.parse(line);
  } catch (e) {
    return; // not ours (a library's message)
  }
  if (waiting.length) waiting.shift()(value);
  else pending.push(value);
});
function nextAnswer() {
  if (pending.length) return Promise.resolve(pending.shift());
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the host did not answer')), WAIT_MS * 3);
    waiting.push((value) => { clearTimeout(timer); resolve(value); });
  });
}
async function tell(command) {
  host.stdin.write(command + '\n');
  return nextAnswer();
}

const cellTexts = (page) => page.$$eval('#cells button', (cells) => cells.map((c) => c.textContent));
const markedTexts = (page) =>
  page.$$eval('#cells button[aria-pressed="true"]', (cells) => cells.map((c) => c.textContent));

let browser;
try {
  const ready = await nextAnswer();
  check(ready.port > 0 && ready.pdf, 'the console printed cards with phones on (port ' + ready.port + ')');

  // The link, read from the printed card's QR code.
  execFileSync('pdftoppm', ['-r', '300', '-png', '-singlefile', '-f', '1', '-l', '1', ready.pdf, 'sheet']);
  const decoded = execFileSync('zbarimg', ['--quiet', '--raw', 'sheet.png']).toString().trim().split('\n');
  const links = decoded.filter((l) => /^http:\/\/127\.0\.0\.1:\d+\/c\/[2-9A-HJKMNP-Z]{10}$/.test(l));
  check(links.length === 2, 'both cards of the sheet carry a QR code of their link: ' + links.join(' '));

  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });

  // Card 1 is the one whose titles the host gave, whichever of the two links is card 1.
  let opened = false;
  for (const link of links) {
    await page.goto(link, { timeout: WAIT_MS });
    await page.waitForSelector('#caption:not(:empty)', { timeout: WAIT_MS });
    if ((await page.textContent('#caption')) === 'Card 1') { opened = true; break; }
  }
  check(opened, 'a printed link opens card 1 on the phone');
  const shown = await cellTexts(page);
  check(JSON.stringify(shown) === JSON.stringify(ready.titles), 'the 25 titles of the card, in order, as text');
  const hostile = ready.titles.find((t) => t.startsWith('<img'));
  check(shown.includes(hostile) && (await page.$$('#grid img')).length === 0 && dialogs.length === 0,
    'a title that is markup shows as text and runs nothing');
  check((await markedTexts(page)).length === 0, 'no square is marked before any reveal');

  const song = ready.titles[7];
  await tell('play ' + song);
  await page.waitForTimeout(700);
  check((await markedTexts(page)).length === 0, 'the song playing is not marked before its reveal');
  await tell('reveal ' + song);
  await page.waitForSelector('#cell-7[aria-pressed="true"]', { timeout: WAIT_MS });
  check(JSON.stringify(await markedTexts(page)) === JSON.stringify([song]), 'its square is marked once revealed');

  await page.click('#bingo');
  await page.waitForFunction(() => document.getElementById('answer').textContent === 'not yet', null,
    { timeout: WAIT_MS });
  check(true, 'BINGO! is answered "not yet" for an incomplete card');
  const claims = (await tell('claims')).claims;
  check(claims.length === 1 && claims[0].startsWith('Card #1 · NO WIN'), 'the console lists the claim: ' + claims[0]);

  await page.reload({ timeout: WAIT_MS });
  await page.waitForSelector('#cell-7[aria-pressed="true"]', { timeout: WAIT_MS });
  check(true, 'after a reload the card comes back with its marks');

  // Dropped while a song is revealed: back, it shows the show as it is now.
  await tell('drop');
  const next = ready.titles[3];
  await tell('reveal ' + next);
  await page.waitForSelector('#cell-3[aria-pressed="true"]', { timeout: WAIT_MS });
  check((await page.textContent('#status')) === 'Connected', 'after a dropped connection the phone reconnects and catches up');

  await page.screenshot({ path: (mkdirSync(dirname(screenshotPath), { recursive: true }), screenshotPath) });
  check(errors.length === 0, 'no script error and nothing refused by the page policy: ' + errors.join(' | '));
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  host.stdin.write('quit\n');
  const timer = setTimeout(() => host.kill('SIGKILL'), 5000);
  host.on('exit', () => clearTimeout(timer));
}

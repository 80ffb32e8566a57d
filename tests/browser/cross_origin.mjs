// A page of another loopback origin, served by a tiny server of this script, sends VARNOK a
// cross-origin fetch with a header name of 70,000 bytes: Chromium first sends a CORS preflight
// whose Access-Control-Request-Headers field is that long. The fetch must fail (no grant) and
// VARNOK must go on running and answering. Prints one line per check and "N passed, M failed".
//   node cross_origin.mjs --target URL --status FILE
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: opt } = parseArgs({
  options: {
    target: { type: 'string' }, status: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
  },
});

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `\n     ${detail}`}`);
}

const pageHtml = `<!doctype html><title>other origin</title><script>
window.result = fetch(${JSON.stringify(opt.target + 'getVersion')},
                      { headers: { ['x' + 'a'.repeat(69999)]: 'v' } })
  .then((r) => 'answered ' + r.status, (e) => 'failed: ' + e.message);
</script>`;
const other = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(pageHtml);
});
await new Promise((r) => other.listen(0, '127.0.0.1', r));
const otherUrl = `http://127.0.0.1:${other.address().port}/`;

// One plain request to VARNOK: its status, or 0 when nothing answered. It asks the API without
// the token (403 at once): the page itself waits for a read of the machine's TCP table, which
// under Wine takes seconds while the earlier tests' connections linger in it.
function statusOf(url) {
  return new Promise((resolve) => {
    const req = http.get(url, { timeout: 10000 }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(0));
  });
}

const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varnok-chromium-'));
const context = await chromium.launchPersistentContext(userDir, {
  executablePath: opt.chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = context.pages()[0] || (await context.newPage());
  const preflights = [];
  page.on('request', (r) => { if (r.method() === 'OPTIONS') preflights.push(r.url()); });
  await page.goto(otherUrl);
  const result = await page.evaluate(() => window.result);
  check('the cross-origin fetch with a 70,000-byte header name fails', result.startsWith('failed'),
        result);
  await new Promise((r) => setTimeout(r, 1000));
  check('VARNOK has not ended', !fs.existsSync(opt.status),
        fs.existsSync(opt.status) ? `exit status ${fs.readFileSync(opt.status, 'utf8')}` : '');
  const status = await statusOf(opt.target + 'getVersion');
  check('VARNOK still answers', status !== 0, 'no reply');
  // The same page loaded again: the program is still there for a second attempt.
  await page.reload();
  await page.evaluate(() => window.result);
  check('and after a second attempt too', (await statusOf(opt.target + 'getVersion')) !== 0 && !fs.existsSync(opt.status));
} finally {
  await context.close();
  other.close();
  fs.rmSync(userDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

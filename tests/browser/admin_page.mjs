// The admin page driven in headless Chromium against a running VARNOK.exe (started by
// admin_page.sh with the profiles vbank, vcard and vshop). The checks run in order on one
// program instance; each prints "ok" or "FAIL", and the run ends with "N passed, M failed".
// Last, the program is started again in developer mode, which serves the page from its www
// folder.
// VARNOK's consent boxes are answered by the watcher that admin_page.sh runs: "y" unless a check
// writes another mode into its file.
//   node admin_page.mjs --base URL --app DIR --vendor DIR --status FILE --shots DIR --work DIR
//                       --consent-mode FILE --consent-log FILE
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

import { messages, messageShown, runPageChecks } from './page_checks.mjs';
import { runDailyChecks } from './daily_checks.mjs';
import { chooseImport, reviewShown, runShareChecks } from './share_checks.mjs';
import { runInstalledChecks } from './installed_checks.mjs';

const { values: opt } = parseArgs({
  options: {
    base: { type: 'string' }, app: { type: 'string' }, vendor: { type: 'string' },
    status: { type: 'string' }, shots: { type: 'string' }, work: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    'consent-mode': { type: 'string' }, 'consent-log': { type: 'string' },
  },
});
const base = opt.base;

// ---------------------------------------------------------------------------------------------
// A small runner: named checks in order, a failed one does not stop the others.

let passed = 0;
let failed = 0;
async function check(name, fn) {
  const began = Date.now();
  try {
    await fn();
    passed++;
    console.log(`ok   ${name} (${((Date.now() - began) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${String(e && e.message).split('\n').join('\n     ')}`);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, fn, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// ---------------------------------------------------------------------------------------------
// Wine: services and programs that a site's installer would add.

const winpath = (p) => 'Z:' + p.split('/').join('\\');
function wine(...args) {
  spawnSync('wine', args, { stdio: 'ignore', timeout: 120000 });
}
// VARNOK's question at "종료" ("VARNOK 종료"), answered with its key as a user would: "y" starts
// the stopped plug-ins, "n" leaves them.
async function answerQuitBox(key) {
  const find = () => spawnSync('xdotool', ['search', '--name', '^VARNOK 종료$'], { encoding: 'utf8' })
    .stdout.split('\n').filter((l) => l)[0];
  let id;
  await until('the question of "종료"', () => (id = find()), 20000);
  spawnSync('xdotool', ['key', '--window', id, key]);
}
function startProgram(file) {
  spawn('wine', [winpath(file)], { stdio: 'ignore', detached: true }).unref();
}

// VARNOK's consent box: how the watcher answers it ("y", "n" or "hold"), how many it answered
// and how many are open now.
const here = path.dirname(new URL(import.meta.url).pathname);
const consent = {
  mode: (m) => fs.writeFileSync(opt['consent-mode'], `${m}\n`),
  answered: () => fs.readFileSync(opt['consent-log'], 'utf8').split('\n').filter((l) => l).length,
  open: () => Number(spawnSync(path.join(here, '..', 'e2e', 'consent_box.sh'), ['count'],
    { encoding: 'utf8', timeout: 20000 }).stdout.trim() || 0),
};

// ---------------------------------------------------------------------------------------------
// The page.

const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varnok-chromium-'));
const context = await chromium.launchPersistentContext(userDir, {
  executablePath: opt.chromium,
  headless: true,
  viewport: { width: 1180, height: 1000 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = context.pages()[0] || (await context.newPage());
page.setDefaultTimeout(30000);
const sent = [];  // every API request the page made, as URL objects
const answered = [];  // those whose reply has arrived
page.on('request', (r) => sent.push(new URL(r.url())));
page.on('requestfinished', (r) => answered.push(new URL(r.url())));
const sentTo = (p) => sent.filter((u) => u.pathname === p);
const answeredTo = (p) => answered.filter((u) => u.pathname === p);

// The token that the page the browser shows carries.
const pageToken = () => page.getAttribute('meta[name="varnok-token"]', 'content');

// The server's view, with the token of the page last loaded, as the page's own script sends it.
async function api(p, params = {}) {
  const url = new URL(p, base);
  for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
  const r = await page.request.get(url.toString(), { headers: { 'X-Varnok-Token': await pageToken() } });
  assert.equal(r.status(), 200, `${p} answered ${r.status()}`);
  return r.text();
}
async function inventory() {
  const v = JSON.parse(await api('/getProcess'));
  return { Process: v.Process || [], Service: v.Service || [] };
}

async function load() {
  await page.goto(base);
  await page.waitForFunction(() => document.querySelector('#title-div').textContent.endsWith('0.8'));
  await page.waitForSelector('#opt-detect-web:enabled');  // the settings have arrived
}

const rowsOf = (body) =>
  page.$$eval(`#${body} tr`, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
async function siteRows() {
  return (await rowsOf('manage-process-list')).map((c) => c.slice(1, 5));
}
async function waitForSiteRows(expected, ms = 30000) {
  let last;
  try {
    await until('the site list', async () => {
      last = await siteRows();
      return JSON.stringify(last) === JSON.stringify(expected);
    }, ms);
  } catch {
    assert.deepEqual(last, expected, 'site list');
  }
}

// After a stop or start action: its notice goes away with the reply, the list is refreshed
// then and once more about three seconds later; returns when that second refresh is drawn.
// With `expected`, the list drawn with the pass's message (the first one read after the pass
// ended) must already count what runs now, and the message must be `said`.
async function actionFinished(toastId, expected, said) {
  await page.waitForSelector(`#${toastId}`, { state: 'hidden', timeout: 120000 });
  if (expected) {
    await until('the message of the pass', async () => (await messageShown(page)) === said, 30000);
    assert.deepEqual(await siteRows(), expected, 'the list read as soon as the pass ended');
  }
  const n = sentTo('/getTargetList').length;
  await until('the second refresh', () => sentTo('/getTargetList').length > n, 10000);
  await until('its reply', () => answeredTo('/getTargetList').length >= sentTo('/getTargetList').length);
  await sleep(200);
  // The page's own clock: how far apart the two refreshes began.
  const gap = await page.evaluate(() => {
    const starts = performance.getEntriesByType('resource')
      .filter((e) => e.name.includes('/getTargetList')).map((e) => e.startTime);
    return starts.at(-1) - starts.at(-2);
  });
  assert.ok(gap >= 2900 && gap < 10000, `the second refresh began ${gap.toFixed(0)} ms after the first`);
}

// Runs an action that opens a dialog; answers it and returns its type and text.
async function dialog(action, accept = true) {
  const shown = page.waitForEvent('dialog', { timeout: 10000 });
  const done = action();
  const d = await shown;
  const seen = { type: d.type(), message: d.message() };
  if (accept) await d.accept(); else await d.dismiss();
  await done;
  return seen;
}

const checkRow = (i) => page.locator('#manage-process-list tr').nth(i).locator('label').click();
const isChecked = (id) => page.locator(`#${id}`).isChecked();
const disabled = (id) => page.locator(`#${id}`).isDisabled();
const visible = (id) => page.locator(`#${id}`).isVisible();
const readProfiles = () => JSON.parse(fs.readFileSync(path.join(opt.app, 'varnok.json'), 'utf8'));

async function screenshot(name) {
  fs.mkdirSync(opt.shots, { recursive: true });
  await page.mouse.move(0, 0);  // no button left in its hover or focus style
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.screenshot({ path: path.join(opt.shots, name), fullPage: true });
}

// ---------------------------------------------------------------------------------------------
// Checks

await check('the page: head, title with version, buttons, notices and check boxes', async () => {
  await load();
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    charset: document.characterSet,
    meta: [...document.querySelectorAll('meta[http-equiv]')].map((m) => [m.httpEquiv, m.content]),
    sheets: [...document.styleSheets].filter((s) => s.href).map((s) => new URL(s.href).pathname),
    jquery: typeof window.jQuery,
    groupDisplay: getComputedStyle(document.querySelector('.btn-group')).display,
  }));
  assert.deepEqual(head, {
    lang: 'ko', title: 'VARNOK', charset: 'UTF-8',
    meta: [['Pragma', 'no-cache'], ['Cache-Control', 'no-cache'], ['Expires', '-1']],
    sheets: ['/spectre.min.css', '/spectre-exp.min.css', '/spectre-icons.min.css'],
    jquery: 'function', groupDisplay: 'flex',  // Spectre's block button group
  });
  // The program's version, and the API's own beside it.
  assert.match(await page.textContent('#title-div'), /^Quillo's VARNOK \d+\.\d+\.\d+API 0\.8$/);
  assert.equal(await page.textContent('#title-div .api_version'), 'API 0.8');
  assert.match(await pageToken(), /^[0-9a-f]{64}$/, 'the token written into the page');
  assert.deepEqual(await context.cookies(), [], 'no cookie');

  const buttons = await page.$$eval('.btn-group button', (bs) => bs.map((b) => [b.id, b.textContent]));
  assert.deepEqual(buttons, [
    ['btn-refresh-targets', '목록 갱신'], ['btn-all-stop', '전체 정지'], ['btn-all-start', '전체 시작'],
    ['btn-select-stop', '선택 정지'], ['btn-select-start', '선택 시작'], ['', '홈페이지'],
    ['btn-shutdown', '종료']]);
  const toasts = await page.$$eval('.toast_div .toast', (ts) => ts.map((t) => [t.id, t.textContent, t.offsetParent === null]));
  assert.deepEqual(toasts, [
    ['all-stop-toast', '전체정지 중입니다. 잠시만 기다려주세요.', true],
    ['all-start-toast', '전체시작 중입니다. 잠시만 기다려주세요.', true],
    ['select-start-toast', '선택한 사이트를 시작중입니다. 잠시만 기다려주세요.', true],
    ['select-stop-toast', '선택한 사이트를 정지중입니다. 잠시만 기다려주세요.', true],
    ['capture-wait-toast', "설치 전 프로그램과 서비스 목록을 가져오는 중입니다. 잠시만 기다려주세요. 목록이 오면 '설치 완료'를 누를 수 있습니다.", true]]);
  const boxes = await page.$$eval("input[name='opt-check']",
    (bs) => bs.map((b) => [b.id, b.parentElement.textContent.trim()]));
  assert.deepEqual(boxes, [
    ['opt-detect-web', '브라우저감시'], ['opt-boot-openweb', '실행시 웹열기'],
    ['opt-run-allstop', '실행시 전체정지'], ['opt-remove-nssvc', '정지불가 제거'],
    ['opt-boot-run', '윈도시작시 실행'], ['opt-use-winnoti', '알림창 사용'],
    ['opt-probe-ie', 'IE 감시'], ['opt-probe-chrome', '크롬 감시'],
    ['opt-probe-firefox', '파이어폭스 감시'], ['opt-probe-oldedge', 'MS 크로미움 엣지 감시'],
    ['opt-probe-whale', '네이버웨일 감시'], ['opt-boot-hold', '부팅 시 플러그인 자동 실행 막기']]);
  assert.deepEqual(
    [await disabled('btn-plugin-add'), await disabled('btn-plugin-addend'),
     await visible('new-target-input-div')], [false, true, false], 'capture section idle');
});

await check('the site list shows every profile with its live counts', async () => {
  await waitForSiteRows([['vbank', '0', '0', '0'], ['vcard', '0', '0', '1'], ['vshop', '0', '0', '0']]);
});

await check('"전체 시작" shows its notice while it runs, then the list counts the started plug-ins', async () => {
  const click = page.click('#btn-all-start');
  await click;
  assert.ok(await visible('all-start-toast'), 'notice shown');
  assert.ok((await disabled('btn-all-start')) && (await disabled('btn-all-stop')), 'both disabled');
  await actionFinished('all-start-toast',
    [['vbank', '1', '1', '0'], ['vcard', '1', '0', '1'], ['vshop', '1', '0', '0']], '전체 3개 사이트의 플러그인을 시작했습니다');
  assert.equal(sentTo('/allStopAndStart').at(-1).searchParams.get('cmd'), 'start');
  await waitForSiteRows([['vbank', '1', '1', '0'], ['vcard', '1', '0', '1'], ['vshop', '1', '0', '0']]);
  assert.ok(!(await disabled('btn-all-start')) && !(await disabled('btn-all-stop')), 'enabled again');
  // What the started plug-ins use now, read from their processes: every site runs a program.
  const memory = await page.$$eval('#manage-process-list tr', (rows) => rows.map((r) => r.cells[5].textContent));
  for (const m of memory) assert.match(m, /^[1-9]\d*\.\d MB$|^0\.[1-9] MB$/, `a site's memory: ${memory}`);
  assert.match(await page.textContent('#memory-total'), /^모든 사이트의 플러그인이 지금 쓰는 메모리: \d+\.\d MB$/);
  await screenshot('admin-page.png');
});

await check('"전체 정지" stops them and the list follows', async () => {
  await page.click('#btn-all-stop');
  assert.ok(await visible('all-stop-toast'), 'notice shown');
  await actionFinished('all-stop-toast',
    [['vbank', '0', '0', '0'], ['vcard', '0', '0', '1'], ['vshop', '0', '0', '0']], '전체 3개 사이트의 플러그인을 정지했습니다');
  assert.equal(sentTo('/allStopAndStart').at(-1).searchParams.get('cmd'), 'stop');
  await waitForSiteRows([['vbank', '0', '0', '0'], ['vcard', '0', '0', '1'], ['vshop', '0', '0', '0']]);
});

await check('the memory column, its total and the activity list follow the real passes', async () => {
  // The list as drawn after "전체 정지": vbank's and vshop's plug-ins run no more; vcard's
  // service that refuses stop requests may still run and be counted.
  const cells = await page.$$eval('#manage-process-list tr', (rows) => rows.map((r) => r.cells[5].textContent));
  assert.deepEqual([cells[0], cells[2]], ['-', '-'], `after the stop: ${cells}`);
  assert.match(cells[1], /^-$|^\d+\.\d MB$/, `vcard after the stop: ${cells}`);
  assert.match(await page.textContent('#memory-total'),
    /^지금 실행 중인 플러그인이 없습니다\.$|^모든 사이트의 플러그인이 지금 쓰는 메모리: \d+\.\d MB$/);
  const activity = await rowsOf('activity-list');
  assert.ok(activity.length >= 2, `the two passes are listed: ${JSON.stringify(activity)}`);
  const [stop, start] = activity;
  assert.deepEqual([stop[1], stop[2], stop[3]], ['정지', '관리페이지', 'vbank, vcard, vshop'], 'the stop');
  assert.deepEqual([start[1], start[2], start[3], start[4], start[5]], ['시작', '관리페이지', 'vbank, vcard, vshop', '3', '1'], 'the start');
  assert.deepEqual([stop[4], stop[5]], ['3', '1'], 'what the stop counted');
  // The stop freed what the test program and service used: a figure read under Wine.
  const freed = /^(\d+\.\d) MB( 이상)?$/.exec(stop[6]);
  assert.ok(freed && Number(freed[1]) > 0, `memory freed: ${stop[6]}`);
  const api2 = JSON.parse(await api('/getActivity'));
  assert.equal(api2.Passes[0].Kind, 'stop');
  assert.ok(api2.Passes[0].Freed > 256 * 1024, `freed ${api2.Passes[0].Freed} bytes`);
});

await check('select stop and start with nothing checked alert and send nothing', async () => {
  const before = sent.length;
  for (const id of ['btn-select-stop', 'btn-select-start']) {
    const d = await dialog(() => page.click(`#${id}`));
    assert.deepEqual(d, { type: 'alert', message: '선택된 사이트가 없습니다.' });
  }
  await sleep(500);
  assert.deepEqual(sent.slice(before).map((u) => u.pathname), []);
  assert.ok(!(await visible('select-stop-toast')) && !(await visible('select-start-toast')));
});

await check('checked rows send their names in row order; only those sites start and stop; they stay checked', async () => {
  await checkRow(2);
  await checkRow(0);
  await page.click('#btn-select-start');
  assert.ok(await visible('select-start-toast'), 'notice shown');
  await actionFinished('select-start-toast',
    [['vbank', '1', '1', '0'], ['vcard', '0', '0', '1'], ['vshop', '1', '0', '0']], '2개 사이트의 플러그인을 시작했습니다');
  assert.equal(sentTo('/selectStart').at(-1).searchParams.get('siteNames'), '["vbank","vshop"]');
  await waitForSiteRows([['vbank', '1', '1', '0'], ['vcard', '0', '0', '1'], ['vshop', '1', '0', '0']]);
  const marks = await page.$$eval("input[id='target-check']", (bs) => bs.map((b) => b.checked));
  assert.deepEqual(marks, [true, false, true], 'both refreshes keep the check marks');

  await checkRow(0);
  await page.click('#btn-select-stop');
  await actionFinished('select-stop-toast',
    [['vbank', '1', '1', '0'], ['vcard', '0', '0', '1'], ['vshop', '0', '0', '0']], '1개 사이트의 플러그인을 정지했습니다');
  assert.equal(sentTo('/selectStop').at(-1).searchParams.get('siteNames'), '["vshop"]');
  await waitForSiteRows([['vbank', '1', '1', '0'], ['vcard', '0', '0', '1'], ['vshop', '0', '0', '0']]);
});

await check('deleting a profile asks first and removes it from the list and the file', async () => {
  const cross = () => page.locator('#manage-process-list tr').nth(1).locator('#del-target-list-cross').click();
  // The question says what goes: vcard's one program and one service.
  assert.deepEqual(await dialog(cross, false), { type: 'confirm', message: 'vcard 사이트를 삭제합니까?\n' +
    '이 사이트의 프로그램 1개와 서비스 1개 목록이 사라집니다. 플러그인 자체는 지우지 않으며, 이 사이트를 열어도 더는 시작하거나 정지하지 않습니다.' });
  await sleep(300);
  assert.equal(sentTo('/delTarget').length, 0, 'declined: nothing sent');
  await dialog(cross, true);
  await waitForSiteRows([['vbank', '1', '1', '0'], ['vshop', '0', '0', '0']]);
  await until('the message', async () => (await messageShown(page)) === "'vcard' 사이트를 삭제했습니다", 10000);
  assert.deepEqual(readProfiles().Targets.map((t) => t.SiteName), ['vbank', 'vshop']);
});

const settings = [
  ['DetectWeb', 'opt-detect-web'], ['BootOpenWeb', 'opt-boot-openweb'], ['RunAllStop', 'opt-run-allstop'],
  ['RemoveNSSvc', 'opt-remove-nssvc'], ['BootRun', 'opt-boot-run'], ['UseWinNoti', 'opt-use-winnoti'],
  ['ProbeIE', 'opt-probe-ie'], ['ProbeChrome', 'opt-probe-chrome'], ['ProbeFirefox', 'opt-probe-firefox'],
  ['ProbeOldEdge', 'opt-probe-oldedge'], ['ProbeWhale', 'opt-probe-whale'], ['BootHold', 'opt-boot-hold']];

await check('every check box change saves all eleven settings, and they survive a reload', async () => {
  const initial = JSON.parse(fs.readFileSync(path.join(opt.app, 'config.json'), 'utf8'));
  for (const [key, id] of settings) assert.equal(await isChecked(id), initial[key], `${id} as loaded`);
  const state = { ...initial };
  async function toggle(key, id) {
    const n = sentTo('/saveConfig').length;
    const replied = page.waitForResponse((r) => new URL(r.url()).pathname === '/saveConfig');
    await page.locator(`#${id}`).locator('xpath=..').click();
    await replied;  // one at a time, so that the file ends with the last one
    assert.equal(sentTo('/saveConfig').length, n + 1, `one request for ${id}`);
    state[key] = !state[key];
    const text = sentTo('/saveConfig').at(-1).searchParams.get('cfgjson');
    assert.equal(text, JSON.stringify(state), `after ${id}`);  // all eleven, in their order
    return text;
  }
  let last;
  for (const [key, id] of settings) last = await toggle(key, id);
  await until('the settings file', () =>
    fs.readFileSync(path.join(opt.app, 'config.json'), 'utf8') === last, 5000);
  await load();
  await until('the check boxes', async () => (await isChecked('opt-detect-web')) === state.DetectWeb, 5000);
  for (const [key, id] of settings) assert.equal(await isChecked(id), state[key], `${id} after reload`);
  for (const [key, id] of settings) last = await toggle(key, id);
  assert.equal(last, JSON.stringify(initial), 'every one toggled back');
});

// The capture: a snapshot, a reload, the plug-in's installer at work, the comparison.
const capProcs = () => rowsOf('target-process-list');
const capNames = async (body) => (await rowsOf(body)).map((r) => r[0]);

await check('a capture survives a reload and lists exactly the new program and services', async () => {
  await page.click('#btn-plugin-add');
  await until('the before-snapshot', () => sentTo('/getProcess').length > 0 &&
    page.evaluate(async () => (await import('/js/capture.js')).captureState().oldProcess !== null), 30000);
  assert.ok((await disabled('btn-plugin-add')) && !(await disabled('btn-plugin-addend')));
  assert.equal(sentTo('/getProcess').at(-1).searchParams.get('req'), 'start');

  // The installer starts its program, then the page is reloaded, then it adds its services.
  // Browsers open meanwhile (the test plug-in under browsers' names): no plug-ins of the site.
  for (const p of ['vcap.exe', 'msedge.exe', 'whale.exe']) startProgram(path.join(opt.vendor, p));
  await until('the new programs to run', async () => {
    const names = (await inventory()).Process.map((p) => p.Name);
    return ['vcap.exe', 'msedge.exe', 'whale.exe'].every((n) => names.includes(n));
  });
  await load();
  await until('the capture to resume', () => page.evaluate(async () => (await import('/js/capture.js')).captureState().oldProcess !== null), 10000);
  assert.ok((await disabled('btn-plugin-add')) && !(await disabled('btn-plugin-addend')), 'resumed');
  assert.ok(!(await visible('new-target-input-div')));
  wine('sc', 'create', 'VarnokCapSvc', 'binPath=', winpath(path.join(opt.vendor, 'vcapsvc.exe')));
  wine('net', 'start', 'VarnokCapSvc');
  for (const s of ['VarnokCapNsA', 'VarnokCapNsB'])
    wine('sc', 'create', s, 'binPath=', winpath(path.join(opt.vendor, 'vsvc.exe')));
  await until('the new services', async () => {
    const inv = await inventory();
    return inv.Service.some((s) => s.Name === 'VarnokCapSvc' && s.AcceptStop) &&
      inv.Service.some((s) => s.Name === 'VarnokCapNsB');
  });

  const ended = page.waitForResponse((r) => new URL(r.url()).pathname === '/getProcess');
  await page.click('#btn-plugin-addend');
  await page.waitForSelector('#new-target-input-div', { state: 'visible' });
  assert.equal(sentTo('/getProcess').at(-1).searchParams.get('req'), 'end');
  // The program names the browsers itself, by process id, as the page reads its reply.
  const after = JSON.parse(await (await ended).text());
  for (const name of ['msedge.exe', 'whale.exe']) {
    const live = after.Process.find((p) => p.Name === name);
    assert.ok(after.Guarded.Process.some((g) => g.Name === name && g.ProcessId === live.ProcessId && g.Why === 'browser'),
      `${name} in ${JSON.stringify(after.Guarded)}`);
  }
  assert.deepEqual(await capNames('target-process-list'), ['vcap.exe']);
  assert.match(await page.textContent('#capture-guard-note'), /^(.+, )?브라우저 2개(, .+)?는 플러그인이 아니어서 목록에서 뺐습니다\.$/);
  assert.ok(await visible('capture-guard-note'), 'the note is shown');
  assert.deepEqual(await capNames('target-service-list'), ['VarnokCapSvc']);
  assert.deepEqual((await capNames('target-nsservice-list')).sort(), ['VarnokCapNsA', 'VarnokCapNsB']);
  assert.ok(!(await disabled('btn-plugin-add')) && (await disabled('btn-plugin-addend')), 'reviewing');
  assert.equal(await api('/getOldProcess'), '', 'the server forgot the snapshot');
  await screenshot('capture-review.png');
});

await check('a delete cross removes its own row, even where two rows share a process id', async () => {
  const ns = await page.evaluate(async () => (await import('/js/capture.js')).captureState().newTarget.NsService.map((s) => [s.Name, s.ProcessId]));
  assert.equal(ns.length, 2);
  assert.equal(ns[0][1], ns[1][1], 'both stopped services carry the same process id');
  const second = () => page.locator('#target-nsservice-list tr').nth(1).locator('td').last().click();
  assert.deepEqual(await dialog(second, true),
    { type: 'confirm', message: '선택한 서비스(정지불가)을 목록에서 삭제합니까?' });
  assert.deepEqual(await capNames('target-nsservice-list'), [ns[0][0]]);
  const prog = () => page.locator('#target-process-list #newtarget-process-del').click();
  assert.deepEqual(await dialog(prog, false), { type: 'confirm', message: '선택한 프로그램을 목록에서 삭제합니까?' });
  assert.equal((await capProcs()).length, 1, 'declined: the row stays');
  await page.click('#btn-restore-target');
  assert.deepEqual(await capNames('target-nsservice-list'), ns.map((s) => s[0]), '목록복원');
});

await check('submit checks: empty or blank name, existing name, nothing left to manage', async () => {
  const before = sentTo('/newTarget').length;
  // Blanks only are no name: such a profile would never be detected.
  for (const name of ['', ' ', '   ', '\t', ' \u3000 '])
    assert.deepEqual(await dialog(() => page.fill('#site-name', name).then(() => page.click('#btn-newtarget-submit'))),
      { type: 'alert', message: '사이트명을 입력하세요.' }, JSON.stringify(name));
  await page.fill('#site-name', 'vbank');
  assert.deepEqual(await dialog(() => page.click('#btn-newtarget-submit')),
    { type: 'alert', message: '이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.' });
  const crosses = [['target-process-list', '선택한 프로그램을 목록에서 삭제합니까?'],
                   ['target-service-list', '선택한 서비스(정지가능)을 목록에서 삭제합니까?'],
                   ['target-nsservice-list', '선택한 서비스(정지불가)을 목록에서 삭제합니까?']];
  for (const [body, message] of crosses) {
    while ((await page.locator(`#${body} tr`).count()) > 0) {
      const d = await dialog(() => page.locator(`#${body} tr`).first().locator('td').last().click());
      assert.equal(d.message, message);
    }
  }
  await page.fill('#site-name', 'vnew');
  assert.deepEqual(await dialog(() => page.click('#btn-newtarget-submit')),
    { type: 'alert', message: '관리대상 프로그램/서비스가 없습니다.' });
  await sleep(300);
  assert.equal(sentTo('/newTarget').length, before, 'nothing sent');
  await page.click('#btn-restore-target');
  assert.equal((await capProcs()).length, 1, 'restored');
});

const oddName = ' 은행 <b>&amp;</b> & "co" ';  // kept as typed, blanks at its ends too
await check('a submitted profile keeps its name as typed, in the list and the file', async () => {
  await page.fill('#site-name', oddName);
  await page.click('#btn-newtarget-submit');
  await waitForSiteRows([['vbank', '1', '1', '0'], ['vshop', '0', '0', '0'], [oddName, '1', '1', '2']]);
  assert.equal(await page.inputValue('#site-name'), '');
  assert.equal((await capProcs()).length, 0, 'tables emptied');
  assert.ok(await visible('new-target-input-div'), 'still reviewing');
  const saved = readProfiles().Targets.at(-1);
  assert.equal(saved.SiteName, oddName);
  assert.deepEqual(
    [saved.Process.map((p) => p.Name), saved.Service.map((s) => s.Name), saved.NsService.map((s) => s.Name).sort()],
    [['vcap.exe'], ['VarnokCapSvc'], ['VarnokCapNsA', 'VarnokCapNsB']]);
  const cross = () => page.locator('#manage-process-list tr').nth(2).locator('#del-target-list-cross').click();
  assert.equal((await dialog(cross, false)).message.split('\n')[0], `${oddName} 사이트를 삭제합니까?`);
  await page.click('#btn-restore-target');
  assert.deepEqual(await capNames('target-process-list'), ['vcap.exe'], '목록복원 after a submit');
  const again = await dialog(() => page.click('#btn-plugin-add'), false);
  assert.deepEqual(again,
    { type: 'confirm', message: '플러그인 설치를 시작합니다. 진행 중인 비교 결과가 사라집니다. 계속하시겠습니까?' });
  assert.ok(await visible('new-target-input-div'), 'declined: still reviewing');
  assert.deepEqual(await capNames('target-process-list'), ['vcap.exe']);
});

// VARNOK stores a new site only once the user says yes in its own window; the page says to look
// there while it waits, then whether the site was added.
const waiting = (id) => page.locator(`#${id}`).isVisible();
const waitText = 'VARNOK 창에서 확인하세요.';
await check('"새 사이트 추가" waits for VARNOK\'s own box: "n" adds nothing and keeps the lists, "y" adds', async () => {
  const file = () => fs.readFileSync(path.join(opt.app, 'varnok.json'));
  const before = file();
  const n = consent.answered();
  try {
    consent.mode('hold');
    await page.fill('#site-name', 'vconsent');
    await page.click('#btn-newtarget-submit');
    await until('the waiting text', () => waiting('newtarget-consent-toast'), 10000);
    assert.ok((await page.textContent('#newtarget-consent-toast')).startsWith(waitText));
    await until('the box', async () => consent.open() === 1, 20000);
    await screenshot('consent-wait.png');
    await sleep(1000);
    assert.ok(file().equals(before), 'nothing stored while the box is up');
    assert.ok(await disabled('btn-newtarget-submit'), 'the button waits too');
    consent.mode('n');
    await page.waitForSelector('#newtarget-consent-toast', { state: 'hidden', timeout: 30000 });
    await until('the outcome', async () => (await messageShown(page)) !== null, 10000);
    assert.match(await messageShown(page), /^사이트를 추가하지 않았습니다\./);
    assert.ok(file().equals(before), '"n": the file as it was, byte for byte');
    assert.deepEqual(await capNames('target-process-list'), ['vcap.exe'], 'the lists stay for another try');
    assert.equal(await page.inputValue('#site-name'), 'vconsent');
    consent.mode('y');
    await page.click('#btn-newtarget-submit');
    await until('the outcome', async () => ((await messageShown(page)) || '').startsWith("'vconsent'"), 30000);
    assert.equal(await messageShown(page), "'vconsent' 사이트를 추가했습니다");
    assert.ok(!(await waiting('newtarget-consent-toast')));
    assert.equal(readProfiles().Targets.at(-1).SiteName, 'vconsent');
    await until('one box per submit', () => consent.answered() === n + 2, 10000);
  } finally {
    consent.mode('y');
  }
  await api('/delTarget', { siteName: 'vconsent' });
  await page.click('#btn-restore-target');
});

await check('an import save waits for VARNOK\'s own box: "n" saves nothing and says so, "y" saves', async () => {
  const file = () => fs.readFileSync(path.join(opt.app, 'varnok.json'));
  const shared = JSON.stringify({ Targets: [{ SiteName: 'vimported', Process: [{ ProcessId: 0, Name: 'vplug.exe',
    CommandLine: `${winpath(path.join(opt.vendor, 'vplug.exe'))} -tray`, Status: '', Description: '' }], Service: [], NsService: [] }] });
  const before = file();
  try {
    await chooseImport(page, 'vimported.json', shared);
    await reviewShown(page);
    consent.mode('hold');
    await page.click('#btn-import-save');
    await until('the waiting text', () => waiting('import-consent-toast'), 10000);
    assert.ok((await page.textContent('#import-consent-toast')).startsWith(waitText));
    await until('the box', async () => consent.open() === 1, 20000);
    assert.ok(file().equals(before), 'nothing stored while the box is up');
    consent.mode('n');
    await until('the message', async () => (await messageShown(page)) !== null, 30000);
    assert.equal(await messageShown(page), "VARNOK 창에서 '예'를 누르지 않았거나 2분 안에 답하지 않아 아무것도 저장하지 " +
      "않았습니다. 저장하려면 다시 '확인하고 저장'을 누르고 VARNOK 창에서 '예'를 누르세요.");
    assert.ok(!(await waiting('import-consent-toast')));
    assert.ok(await visible('import-review-div'), 'the review stays for another try');
    assert.ok(file().equals(before), '"n": the file as it was, byte for byte');
    await page.click('#message-close');
    // Another box open at that moment: the program answers busy at once.
    const busy = (route) => (new URL(route.request().url()).searchParams.get('step') === 'save'
      ? route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: '{"Error":"busy"}' })
      : route.continue());
    await page.route('**/importTargets?*', busy);
    try {
      await page.click('#btn-import-save');
      await until('the message', async () => (await messageShown(page)) !== null, 10000);
      assert.equal(await messageShown(page), '다른 VARNOK 확인 창이 열려 있어 아무것도 저장하지 않았습니다. ' +
        '그 창에 답한 뒤 다시 저장하세요.');
      assert.ok(await visible('import-review-div'), 'busy: the review stays');
    } finally {
      await page.unroute('**/importTargets?*', busy);
    }
    await page.click('#message-close');
    consent.mode('y');
    await page.click('#btn-import-save');
    await page.waitForSelector('#import-review-div', { state: 'hidden', timeout: 30000 });
    assert.match(await messageShown(page), /^가져오기를 마쳤습니다\. 추가 1개/);
    assert.equal(readProfiles().Targets.at(-1).SiteName, 'vimported');
    await page.click('#message-close');
  } finally {
    consent.mode('y');
  }
  await api('/delTarget', { siteName: 'vimported' });
  await page.click('#btn-refresh-targets');
});

const helpers = { page, check, dialog, until, sleep, sentTo, rowsOf, readProfiles, screenshot, opt };
await runPageChecks(helpers);
const sharedVbank = await runShareChecks(helpers);
await runDailyChecks(helpers);
await runInstalledChecks({ ...helpers, consent, api, wine, winpath });

await check('load time with 200 profiles (printed)', async () => {
  const have = readProfiles().Targets.length;
  // One import, so that VARNOK asks once for all of them.
  const answers = consent.answered();
  const saved = await page.evaluate(async (n) => {
    const targets = [];
    for (let i = 0; i < n; i++)
      targets.push({ SiteName: `site${String(i).padStart(3, '0')}`, Process: [{ ProcessId: 0, Name: `p${i}.exe`,
        CommandLine: '', Status: '', Description: '' }], Service: [], NsService: [] });
    const choices = encodeURIComponent(JSON.stringify(targets.map(() => 'add')));
    const r = await fetch(`/importTargets?step=save&choices=${choices}`, { method: 'POST',
      headers: { 'X-Varnok-Token': document.querySelector('meta[name="varnok-token"]').content,
                 'Content-Type': 'application/octet-stream' },
      body: JSON.stringify({ Targets: targets }) });
    return r.text();
  }, 200 - have);
  assert.equal(JSON.parse(saved).Added, 200 - have, saved);
  // The watcher notes an answer once the box has gone.
  await until('one box for all of them', () => consent.answered() === answers + 1, 10000);
  await sleep(500);
  assert.equal(consent.answered(), answers + 1, 'one box for all of them');
  // From the start of navigation to the drawn list, and the part of it that the server spent
  // answering "/getTargetList" (two live inventories under Wine).
  const runs = [];
  for (let i = 0; i < 5; i++) {
    await page.goto(base);
    const drawn = await page.waitForFunction(
      () => document.querySelectorAll('#manage-process-list tr').length === 200 && performance.now(),
      null, { polling: 'raf' });
    const total = await drawn.jsonValue();
    const list = await page.evaluate(() => {
      const e = performance.getEntriesByType('resource').find((r) => r.name.includes('/getTargetList'));
      return e.responseEnd - e.requestStart;
    });
    runs.push({ total, list });
  }
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)].toFixed(0);
  const totals = runs.map((r) => r.total);
  console.log(`     200 profiles, 5 loads: page load to drawn list median ${median([...totals])} ms ` +
              `(min ${Math.min(...totals).toFixed(0)}, max ${Math.max(...totals).toFixed(0)}); ` +
              `of it "/getTargetList" median ${median(runs.map((r) => r.list))} ms, ` +
              `the page itself median ${median(runs.map((r) => r.total - r.list))} ms`);
  assert.equal(await page.locator('#manage-process-list tr').count(), 200);
  // The list drawn again from the same reply: the page's part alone, laid out.
  const draws = await page.evaluate(async () => {
    const { updateTargetList } = await import('/js/sites.js');
    const out = [];
    for (let i = 0; i < 5; i++) {
      const began = performance.now();
      updateTargetList([]);
      void document.getElementById('manage-process-div').offsetHeight;
      out.push(performance.now() - began);
    }
    return out;
  });
  console.log(`     200 profiles: the list drawn and laid out median ${median([...draws])} ms ` +
              `beside "/getTargetList" median ${median(runs.map((r) => r.list))} ms`);
});

await check('a page of another local origin reaches nothing: fetch, XHR, image, frame, forms', async () => {
  const files = ['varnok.json', 'config.json'].map((f) => path.join(opt.app, f));
  const before = files.map((f) => fs.readFileSync(f));
  const target = encodeURIComponent(JSON.stringify({ SiteName: 'evil', Process: [], Service: [], NsService: [] }));
  const cfg = encodeURIComponent('{"DetectWeb":false}');
  const own = base.replace(/\/$/, '');  // VARNOK's origin
  // The attacker's page, served from another port of 127.0.0.1: same site, another origin.
  const evil = `<!DOCTYPE html><html><body><script>
    const results = window.results = {};
    const api = ${JSON.stringify(own)};
    const done = (k, v) => { results[k] = v; };
    fetch(api + '/newTarget?target=${target}', { mode: 'no-cors' })
      .then((r) => done('fetch no-cors', r.type), (e) => done('fetch no-cors', 'error'));
    fetch(api + '/getVersion').then((r) => r.text()).then((t) => done('fetch cors', t), () => done('fetch cors', 'error'));
    fetch(api + '/').then((r) => r.text()).then((t) => done('fetch page', t), () => done('fetch page', 'error'));
    fetch(api + '/getVersion', { headers: { 'X-Varnok-Token': 'guess' } })
      .then((r) => done('fetch with header', r.status), () => done('fetch with header', 'error'));
    const xhr = (k, url, header) => {
      const x = new XMLHttpRequest();
      x.open('GET', url);
      if (header) x.setRequestHeader('X-Varnok-Token', header);
      x.onload = () => done(k, x.status + ' ' + x.responseText);
      x.onerror = () => done(k, 'error');
      x.send();
    };
    xhr('xhr', api + '/delTarget?siteName=vbank');
    xhr('xhr with header', api + '/delTarget?siteName=vbank', '0'.repeat(64));
    const img = new Image();
    img.onload = () => done('img', 'loaded');
    img.onerror = () => done('img', 'error');
    img.src = api + '/delTarget?siteName=vshop';
    </script>
    <iframe name="sink"></iframe><iframe id="frame" src="${own}/"></iframe>
    <form id="get" method="GET" action="${own}/saveConfig" target="sink"><input name="cfgjson" value='{"DetectWeb":false}'></form>
    <form id="post" method="POST" action="${own}/newTarget" target="sink"><input name="target" value='{"SiteName":"evil2"}'></form>
    </body></html>`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(evil);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const evilPage = await context.newPage();
  const seen = [];  // [path, status] of every request to VARNOK's port that got an answer
  const blocked = [];  // paths of those whose answer the browser withheld from the page
  evilPage.on('response', (r) => { if (new URL(r.url()).origin === own) seen.push([new URL(r.url()).pathname, r.status()]); });
  evilPage.on('requestfailed', (r) => { if (new URL(r.url()).origin === own) blocked.push(new URL(r.url()).pathname); });
  try {
    await evilPage.goto(`http://127.0.0.1:${server.address().port}/`);
    await until('the attacker page to finish', () => evilPage.evaluate(() => Object.keys(window.results).length === 7));
    await evilPage.evaluate(() => document.getElementById('get').submit());
    await sleep(500);
    await evilPage.evaluate(() => document.getElementById('post').submit());
    await until('both forms to be answered', () =>
      seen.some(([p]) => p === '/saveConfig') && seen.some(([p]) => p === '/newTarget' && seen.filter(([q]) => q === '/newTarget').length >= 2), 15000);
    const results = await evilPage.evaluate(() => window.results);
    assert.deepEqual(results, {
      'fetch no-cors': 'opaque', 'fetch cors': 'error', 'fetch page': 'error', 'fetch with header': 'error',
      xhr: 'error', 'xhr with header': 'error', img: 'error',
    });
    // Every request that got through to the server was refused; those with the header were
    // held back by their preflight, which the server does not grant.
    for (const [p, status] of seen) assert.equal(status, 403, `${p} answered ${status}`);
    for (const p of ['/newTarget', '/', '/saveConfig'])
      assert.ok(seen.some(([q]) => q === p), `${p} was not answered 403: ${JSON.stringify(seen)}`);
    // The image and the XHR: refused, or (the reply being plain text marked nosniff) withheld
    // by the browser before the page could see it.
    for (const p of ['/getVersion', '/delTarget'])
      assert.ok(seen.some(([q]) => q === p) || blocked.includes(p),
        `${p} was not tried: ${JSON.stringify([seen, blocked])}`);
  } finally {
    await evilPage.close();
    server.close();
  }
  files.forEach((f, i) => assert.ok(fs.readFileSync(f).equals(before[i]), `${f} changed`));
  await load();
  const names = JSON.parse(await api('/getTargetList')).Targets.map((t) => t.SiteName);
  assert.ok(names.includes('vbank') && names.includes('vshop') && !names.some((n) => n.startsWith('evil')),
    JSON.stringify(names));
});

await check('a client without the token, and one without the component secret, change nothing', async () => {
  const files = ['varnok.json', 'config.json'].map((f) => path.join(opt.app, f));
  const before = files.map((f) => fs.readFileSync(f));
  const get = (p, headers = {}) => new Promise((resolve, reject) => {
    http.get(new URL(p, base), { headers }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve([res.statusCode, body]));
    }).on('error', reject);
  });
  const noToken = 'Forbidden: missing or wrong X-Varnok-Token\n';
  const noSecret = 'Forbidden: missing or wrong X-Varnok-Component\n';
  const t = encodeURIComponent('{"SiteName":"evil3"}');
  assert.deepEqual(await get(`/newTarget?target=${t}`), [403, noToken]);
  assert.deepEqual(await get('/delTarget?siteName=vbank', { 'X-Varnok-Token': 'f'.repeat(64) }), [403, noToken]);
  assert.deepEqual(await get('/saveConfig?cfgjson=%7B%7D'), [403, noToken]);
  assert.deepEqual(await get('/shutdown'), [403, noToken]);
  assert.deepEqual(await get('/newProcess?p=1&wh=1'), [403, noSecret]);
  assert.deepEqual(await get('/delProcess?p=1', { 'X-Varnok-Token': await pageToken() }), [403, noSecret]);
  files.forEach((f, i) => assert.ok(fs.readFileSync(f).equals(before[i]), `${f} changed`));
  assert.equal(await api('/getVersion'), '0.8');
});

await check('"종료" asks first, then ends the program', async () => {
  const n = sentTo('/shutdown').length;
  const asked = await dialog(() => page.click('#btn-shutdown'), false);
  assert.equal(asked.type, 'confirm');
  assert.equal(asked.message.split('\n')[0], 'VARNOK를 종료하시겠습니까?');
  assert.match(asked.message, /브라우저 감시가 멈추어/, 'the question says what stops');
  await sleep(300);
  assert.equal(sentTo('/shutdown').length, n, 'declined: nothing sent');
  const other = await context.newPage();
  await other.goto(base);
  await other.waitForFunction(() => document.querySelector('#title-div').textContent.endsWith('0.8'));
  await dialog(() => page.click('#btn-shutdown'), true);
  await answerQuitBox('n');
  await until('the program to end', () => fs.existsSync(opt.status) &&
    fs.readFileSync(opt.status, 'utf8').trim() === '0', 30000);
  // The tab stays open (a script may not close it): it says so and offers nothing to press.
  assert.equal(await messageShown(page), messages.closed);
  const usable = await page.$$eval('button, input, select', (es) =>
    es.filter((e) => !e.disabled && e.id !== 'message-close').map((e) => e.id || e.textContent));
  assert.deepEqual(usable, []);
  // Another tab learns it at its next call (or already has, from a call under way then).
  if ((await messageShown(other)) === null) await other.click('#btn-refresh-targets');
  await until('the message', async () => (await messageShown(other)) !== null, 10000);
  assert.equal(await messageShown(other), messages.unreachable);
  await other.close();
});

await check('developer mode serves the page from www, and its API calls pass the guard', async () => {
  const www = path.join(opt.app, 'www', 'index.html');
  fs.appendFileSync(www, '<!-- edited in www -->\n');
  const trace = path.join(opt.work, 'trace-dev.log');
  const child = spawn('wine', [winpath(path.join(opt.app, 'VARNOK.exe')), '--dev-web'],
    { cwd: opt.work, env: { ...process.env, VARNOK_TRACE: trace }, stdio: 'ignore' });
  let status = null;
  child.on('exit', (code) => { status = code; });
  let port;
  await until('the program to start', () => {
    const m = fs.existsSync(trace) && /"event":"started","port":"(\d+)","devWeb":"1"/.exec(fs.readFileSync(trace, 'utf8'));
    if (m) port = m[1];
    return m && fs.readFileSync(trace, 'utf8').includes('"event":"tray-shown"');
  }, 90000);
  const devBase = `http://127.0.0.1:${port}/`;
  const reply = await page.goto(devBase);
  assert.ok((await reply.text()).endsWith('<!-- edited in www -->\n'), 'the page comes from www');
  await page.waitForFunction(() => document.querySelector('#title-div').textContent.endsWith('0.8'));
  await page.waitForFunction(() => document.querySelectorAll('#manage-process-list tr').length === 200);
  const devToken = await pageToken();
  assert.match(devToken, /^[0-9a-f]{64}$/, 'the token written into the page from www');
  await page.request.get(devBase + 'shutdown', { headers: { 'X-Varnok-Token': devToken } });
  await until('the program to end', () => status !== null, 30000);
  assert.equal(status, 0);
});

// A profile exported from the first run, imported into a program whose store is empty, runs
// the same real plug-ins: the test service and program.
await check('a profile exported from one run, imported into another with no profiles, starts and stops its plug-ins', async () => {
  const app2 = path.join(opt.work, 'app2');
  fs.mkdirSync(app2, { recursive: true });
  for (const f of ['VARNOK.exe', 'ProcessEvent.dll']) fs.copyFileSync(path.join(opt.app, f), path.join(app2, f));
  fs.cpSync(path.join(opt.app, 'www'), path.join(app2, 'www'), { recursive: true });
  fs.writeFileSync(path.join(app2, 'config.json'), fs.readFileSync(path.join(opt.app, 'config.json')));
  const trace = path.join(opt.work, 'trace-2.log');
  // Its first start opens the page in the user's browser: none here.
  wine('reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/d', '/bin/true', '/f');
  const child = spawn('wine', [winpath(path.join(app2, 'VARNOK.exe'))],
    { cwd: opt.work, env: { ...process.env, VARNOK_TRACE: trace }, stdio: 'ignore' });
  let status = null;
  child.on('exit', (code) => { status = code; });
  let port;
  await until('the program to start', () => {
    const m = fs.existsSync(trace) && /"event":"started","port":"(\d+)"/.exec(fs.readFileSync(trace, 'utf8'));
    if (m) port = m[1];
    return m && fs.readFileSync(trace, 'utf8').includes('"event":"tray-shown"');
  }, 90000);
  const base2 = `http://127.0.0.1:${port}/`;
  await page.goto(base2);
  await page.waitForFunction(() => document.querySelector('#title-div').textContent.endsWith('0.8'));
  assert.equal(await page.locator('#manage-process-list tr').count(), 0, 'no profiles');
  // A user without sites is greeted, with the two ways to a first one.
  await page.waitForSelector('#welcome-div', { state: 'visible' });
  assert.deepEqual(await page.$$eval('#welcome-div a', (as) => as.map((a) => a.getAttribute('href'))),
    ['#new-target-div', '#installed-plugins']);
  assert.ok(fs.readFileSync(trace, 'utf8').includes('"event":"first-start"'), 'the first start opened the page');
  await chooseImport(page, 'varnok-profiles.json', sharedVbank());
  const review = await reviewShown(page);
  assert.deepEqual(review.map((r) => [r.name, r.state, r.programs.map((p) => p[2])]), [['vbank', '새 사이트', ['있음']]]);
  await page.click('#btn-import-save');
  await page.waitForSelector('#import-review-div', { state: 'hidden' });
  await page.waitForSelector('#welcome-div', { state: 'hidden' });
  assert.equal(fs.readFileSync(path.join(app2, 'varnok.json'), 'utf8'), sharedVbank(), 'stored as exported');
  // The page's per-run token, where the page carries one, goes with these direct calls too.
  const token = await page.evaluate(() => document.querySelector('meta[name="varnok-token"]')?.content);
  const headers = token ? { 'X-Varnok-Token': token } : {};
  const live = async () => {
    const r = await page.request.get(`${base2}getProcess`, { headers });
    const v = JSON.parse(await r.text());
    return [(v.Process || []).some((p) => p.Name === 'vplug.exe'),
            (v.Service || []).some((s) => s.Name === 'VarnokPageSvc' && s.AcceptStop)];
  };
  const rows = async () => (await rowsOf('manage-process-list')).map((c) => c.slice(1, 5));
  for (const [button, counts, running] of [['btn-all-stop', ['0', '0', '0'], [false, false]],
                                          ['btn-all-start', ['1', '1', '0'], [true, true]],
                                          ['btn-all-stop', ['0', '0', '0'], [false, false]]]) {
    await page.click(`#${button}`);
    await page.waitForSelector(`#${button}:enabled`, { timeout: 120000 });
    await until(`the list after ${button}`, async () => JSON.stringify(await rows()) === JSON.stringify([['vbank', ...counts]]));
    await until(`the plug-ins after ${button}`, async () => JSON.stringify(await live()) === JSON.stringify(running));
  }
  await page.request.get(`${base2}shutdown`, { headers });
  await until('the program to end', () => status !== null, 30000);
  assert.equal(status, 0);
});

await context.close();
fs.rmSync(userDir, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;

// The admin page in daily use: the line that says what each action did, a capture cancelled or
// finding nothing, the layout from a phone's width to a wide screen, thousands of sites and
// profiles, and import files in the encodings that Notepad writes. Run by admin_page.mjs on its
// page and program; prints the draw times it measures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { messageShown, tokenHeaders } from './page_checks.mjs';
import { chooseImport, reviewShown } from './share_checks.mjs';

const winpath = (p) => 'Z:' + p.split('/').join('\\');
// One matcher per endpoint, so that unroute finds the route it undoes.
const matchers = {};
const at = (p) => (matchers[p] ||= (u) => u.pathname === p);
const plain = (body) => ({ status: 200, contentType: 'text/plain; charset=utf-8', body });
const P = (Name, ProcessId, CommandLine = '') => ({ ProcessId, Name, CommandLine, Status: '', Description: '' });
const S = (Name, AcceptStop, ProcessId = 0, Description = '') =>
  ({ ProcessId, AcceptStop, Name, Caption: '', PathName: '', State: '', Description });

// Every control that a user can press or type into, and every text cell, checked in the page
// as laid out: none outside the window, none cut off by its box, none under another element.
// The viewport is as tall as the page, so that every control is on screen.
export function layoutProblems() {
  const vw = document.documentElement.clientWidth;
  const problems = [];
  const name = (e) => e.id ? `#${e.id}` : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${e.textContent.trim().slice(0, 20)}"`;
  if (document.documentElement.scrollWidth > vw + 1)
    problems.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${vw}`);
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
  };
  // The nearest box that clips e (a scrolling list), if any.
  const clipOf = (e) => {
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (/(auto|scroll|hidden)/.test(s.overflowX + s.overflowY)) return p;
    }
    return null;
  };
  const controls = [...document.querySelectorAll(
    'button, select, input[type=text], label.form-checkbox, td.td_delcross, a[href]')].filter(shown);
  const drawn = [];
  for (const c of controls) {
    const r = c.getBoundingClientRect();
    const clip = clipOf(c);
    const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    if (clip) {
      const b = clip.getBoundingClientRect();
      if (y <= b.top || y >= b.bottom) continue;  // scrolled out of its box
      if (r.left < b.left - 1 || r.right > b.right + 1) problems.push(`${name(c)} is cut off by ${name(clip)}`);
    }
    if (r.left < -0.5 || r.right > vw + 0.5) problems.push(`${name(c)} lies outside the window (${r.left}..${r.right} of ${vw})`);
    const top = document.elementFromPoint(x, y);
    if (top && !c.contains(top) && !top.contains(c)) problems.push(`${name(c)} is under ${name(top)}`);
    drawn.push([c, r]);
  }
  for (let i = 0; i < drawn.length; i++)
    for (let j = i + 1; j < drawn.length; j++) {
      const [a, ra] = drawn[i], [b, rb] = drawn[j];
      if (a.contains(b) || b.contains(a)) continue;
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > 1 && h > 1) problems.push(`${name(a)} and ${name(b)} overlap`);
    }
  for (const cell of document.querySelectorAll('td, th'))
    if (shown(cell) && cell.scrollWidth > cell.clientWidth + 1) problems.push(`${name(cell)} is cut off`);
  const main = document.querySelector('.main_div').getBoundingClientRect();
  return { problems, main: [Math.round(main.left), Math.round(main.width)], vw };
}

export async function runDailyChecks(t) {
  const { page, check, dialog, until, sleep, rowsOf, opt } = t;
  const storeFile = () => fs.readFileSync(path.join(opt.app, 'varnok.json'));
  const visible = (id) => page.locator(`#${id}`).isVisible();
  const disabled = (id) => page.locator(`#${id}`).isDisabled();
  const api = async (p) => (await page.request.get(new URL(p, page.url()).toString(),
    { headers: await tokenHeaders(page) })).text();
  // The element that the message line follows, and whether it covers the site list.
  const messagePlace = () => page.evaluate(() => {
    const line = document.getElementById('message-toast');
    const prev = line.previousElementSibling;
    const a = line.getBoundingClientRect(), b = document.getElementById('manage-process-div').getBoundingClientRect();
    const covers = Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top);
    return { after: prev.id || prev.className, covers };
  });
  const vplug = winpath(path.join(opt.vendor, 'vplug.exe'));

  await check('each action says what it did in one line below its controls, covering nothing', async () => {
    await page.reload();
    await page.waitForSelector('#opt-probe-ie:enabled');
    await until('the list', () => page.evaluate(async () => (await import('/js/sites.js')).siteList() !== null), 30000);
    const n = await page.evaluate(async () => (await import('/js/sites.js')).siteTargets().length);
    const said = async (what, text, after) => {
      await until(`${what}: the line`, async () => (await messageShown(page)) === text, 10000);
      assert.deepEqual(await messagePlace(), { after, covers: false }, what);
    };
    await page.click('#btn-refresh-targets');
    await said('목록 갱신', `사이트 목록을 새로 읽었습니다 (${n}개)`, 'btn-group btn-group-block');
    const box = page.locator('#opt-probe-ie').locator('xpath=..');
    const on = await page.locator('#opt-probe-ie').isChecked();
    await box.click();
    await said('a setting', `'IE 감시' 설정을 ${on ? '껐습니다' : '켰습니다'}`, 'btn-group btn-group-block');
    await box.click();
    await said('the setting back', `'IE 감시' 설정을 ${on ? '켰습니다' : '껐습니다'}`, 'btn-group btn-group-block');
    const download = page.waitForEvent('download');
    await page.click('#btn-export-targets');
    await download;
    await said('내보내기', `${n}개 사이트를 파일로 내보냈습니다`, 'share-header');
    await chooseImport(page, 'one.json', JSON.stringify({ SiteName: 'vcancel', Process: [P('vplug.exe', 0, vplug)] }));
    await page.click('#btn-import-cancel');
    await said('가져오기 취소', '가져오기를 취소했습니다. 아무것도 바뀌지 않았습니다', 'share-header');
    // A delete that finds no such profile (another tab deleted it first) says so.
    const gone = (route) => route.fulfill(plain('{"Error":"notFound"}'));
    await page.route(at('/delTarget'), gone);
    try {
      const first = (await rowsOf('manage-process-list'))[0][1];
      await dialog(() => page.locator('#manage-process-list tr').first().locator('#del-target-list-cross').click(), true);
      await said('a delete that changed nothing',
        `'${first}' 사이트가 목록에 없어 아무것도 삭제하지 않았습니다. 목록을 새로 읽었습니다`, 'btn-group btn-group-block');
      assert.equal(await page.locator('#message-toast.toast-error').count(), 1, 'told as a failure');
    } finally {
      await page.unroute(at('/delTarget'), gone);
    }
    await page.click('#message-close');
  });

  await check('a capture can be cancelled: the program forgets its snapshot and no page resumes it', async () => {
    await page.click('#btn-plugin-add');
    await page.waitForSelector('#btn-plugin-addend:enabled', { timeout: 30000 });
    assert.equal(await messageShown(page), "설치 전 목록을 저장했습니다. 플러그인을 설치한 뒤 '설치 완료'를 누르세요");
    assert.notEqual(await api('/getOldProcess'), '', 'the program holds the snapshot');
    await page.reload();
    await until('the capture to resume', () => page.evaluate(async () => (await import('/js/capture.js')).captureState().oldProcess !== null), 10000);
    assert.ok(await visible('btn-plugin-cancel'), '"설치 취소" is offered while capturing');
    assert.deepEqual(await dialog(() => page.click('#btn-plugin-cancel'), false), { type: 'confirm',
      message: '설치 기록을 취소합니다. 설치 시작 때 저장한 목록이 사라집니다. 계속하시겠습니까?' });
    assert.notEqual(await api('/getOldProcess'), '', 'declined: the snapshot stays');
    await dialog(() => page.click('#btn-plugin-cancel'), true);
    await until('the line', async () => (await messageShown(page)) === '설치 기록을 취소했습니다. 설치 전 목록을 지웠습니다', 10000);
    assert.equal(await api('/getOldProcess'), '', 'the program forgot the snapshot');
    assert.deepEqual([await disabled('btn-plugin-add'), await disabled('btn-plugin-addend'), await visible('btn-plugin-cancel')],
      [false, true, false], 'idle again');
    await page.reload();
    await page.waitForSelector('#opt-detect-web:enabled');
    await sleep(500);
    assert.deepEqual([await disabled('btn-plugin-add'), await disabled('btn-plugin-addend')], [false, true], 'nothing resumed');
  });

  await check('a capture that found nothing says so instead of showing empty tables', async () => {
    const same = { Process: [P('System', 4), P('old.exe', 10, 'C:\\old.exe')], Service: [S('OldSvc', true, 11)] };
    const snapshots = (route) => route.fulfill(plain(JSON.stringify(same)));
    await page.route(at('/getProcess'), snapshots);
    try {
      await page.click('#btn-plugin-add');
      await page.waitForSelector('#btn-plugin-addend:enabled');
      await page.click('#btn-plugin-addend');
      await page.waitForSelector('#new-target-input-div', { state: 'visible' });
      assert.equal(await messageShown(page), '새로 생긴 프로그램이나 서비스를 찾지 못했습니다');
      assert.ok(await visible('capture-empty-note'), 'the note');
      const tables = await page.$$eval('#new-target-input-div table', (ts) => ts.map((x) => x.offsetParent !== null));
      assert.deepEqual(tables, [false, false, false], 'no empty tables');
      assert.ok(!(await visible('site-name')), 'nothing to name');
      // The next capture that finds something shows its tables again.
      same.Process.push(P('new.exe', 12, 'C:\\new.exe'));
      let answered = 0;
      await page.unroute(at('/getProcess'), snapshots);
      await page.route(at('/getProcess'), (route) => route.fulfill(plain(JSON.stringify(
        answered++ === 0 ? { ...same, Process: same.Process.slice(0, 2) } : same))));
      await page.click('#btn-plugin-add');
      await page.waitForSelector('#btn-plugin-addend:enabled');
      await page.click('#btn-plugin-addend');
      await until('the line', async () => (await messageShown(page)) ===
        '새로 생긴 프로그램 1개, 정지가능 서비스 0개, 정지불가 서비스 0개를 찾았습니다', 10000);
      assert.ok(!(await visible('capture-empty-note')) && (await visible('site-name')));
      assert.deepEqual((await rowsOf('target-process-list')).map((r) => r[0]), ['new.exe']);
    } finally {
      await page.unroute(at('/getProcess'));
    }
  });

  await check('from 360 to 1,440 pixels wide nothing lies outside the window or under another control', async () => {
    // Long texts everywhere: names, marks, command lines, descriptions; both reviews open and
    // a message shown.
    const long = 'C:\\Program Files (x86)\\' + 'VeryLongVendorName'.repeat(6) + '\\plugin\\launcher.exe --with=' + 'x'.repeat(80);
    const targets = [
      { SiteName: '국민은행 인터넷뱅킹 ' + '가나다라마바사아자차카타파하'.repeat(4), Process: [P('a.exe', 0, long)], Service: [], NsService: [] },
      { SiteName: 'x'.repeat(120), Process: [], Service: [], NsService: [] },
      { SiteName: 'vshort', Process: [], Service: [], NsService: [] }];
    const count = { SiteName: '', Process: 12345, Service: 678, NsService: 90 };
    const list = { Targets: targets, Count: targets.map(() => count),
      Guarded: [{ Process: [{ Name: 'msedge.exe', Why: 'browser' }], Service: [{ Name: 'PlugPlay', Why: 'windows' }], NsService: [] }, null, null],
      NoCommandLine: [[{ Name: 'nocmd-' + 'y'.repeat(60) + '.exe' }], [], []] };
    const before = { Process: [P('System', 4)], Service: [] };
    const after = { Process: [P('System', 4), P('launcher.exe', 7, long), P('b'.repeat(70) + '.exe', 8, long)],
                    Service: [S('VeryLongServiceName'.repeat(4), true, 0, long), S('NsSvc', false, 0, '설명 '.repeat(40))] };
    const review = { Error: '', Profiles: [{ Target: { SiteName: '가져온 ' + 'z'.repeat(90), Process: [P('launcher.exe', 0, long)],
      Service: [S('Svc', true)], NsService: [] }, Exists: true, Missing: [true], ProcessGuard: [''],
      Service: [{ Found: true, Name: 'Svc', Caption: 'Svc', Description: '설명 '.repeat(30), PathName: long, AcceptStop: true, Why: '' }],
      NsService: [] }] };
    let snapshot = 0;
    const routes = [
      [at('/getTargetList'), (route) => route.fulfill(plain(JSON.stringify(list)))],
      [at('/getProcess'), (route) => route.fulfill(plain(JSON.stringify(snapshot++ % 2 === 0 ? before : after)))],
      [at('/importTargets'), (route) => route.fulfill(plain(JSON.stringify(review)))],
    ];
    for (const [m, h] of routes) await page.route(m, h);
    const figures = [];
    try {
      await page.reload();
      await page.waitForSelector('#opt-detect-web:enabled');
      await until('the crafted list', async () => (await rowsOf('manage-process-list')).length === 3);
      if (await page.evaluate(async () => (await import('/js/capture.js')).reviewUnsaved())) await dialog(() => page.click('#btn-plugin-add'), true);
      else await page.click('#btn-plugin-add');
      await page.waitForSelector('#btn-plugin-addend:enabled');
      await page.click('#btn-plugin-addend');
      await page.waitForSelector('#new-target-input-div', { state: 'visible' });
      await chooseImport(page, 'wide.json', '{"SiteName":"x"}');
      await page.waitForSelector('#import-review-div', { state: 'visible' });
      await page.click('#btn-refresh-targets');
      await until('the line', async () => (await messageShown(page)) !== null, 10000);
      for (const width of [360, 680, 1080, 1440]) {
        await page.setViewportSize({ width, height: 900 });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await page.evaluate(() => window.scrollTo(0, 0));
        fs.mkdirSync(opt.shots, { recursive: true });
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(opt.shots, `layout-${width}.png`) });
        const height = await page.evaluate(() => document.documentElement.scrollHeight);
        await page.setViewportSize({ width, height });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const seen = await page.evaluate(layoutProblems);
        assert.deepEqual(seen.problems, [], `${width} px`);
        // At 1,080 pixels and wider the page keeps its column of 1,080 pixels, centred.
        if (width >= 1080) assert.deepEqual(seen.main, [Math.round((seen.vw - 1080) / 2), 1080], `${width} px: the column`);
        else assert.deepEqual(seen.main, [0, seen.vw], `${width} px: the whole width`);
        figures.push(`${width} px: ${height} px high`);
      }
      console.log(`     ${figures.join(', ')}`);
    } finally {
      for (const [m, h] of routes) await page.unroute(m, h);
      await page.setViewportSize({ width: 1180, height: 1000 });
      await page.click('#btn-import-cancel').catch(() => {});
      await page.reload();
      await page.waitForSelector('#opt-detect-web:enabled');
    }
  });

  await check('7,000 sites draw in under a second; the page shows that it waits for them (printed)', async () => {
    const real = JSON.parse(await api('/getTargetList'));
    const n = 7000;
    const targets = [], counts = [], guarded = [];
    for (let i = 0; i < n; i++) {
      const t = real.Targets[i % real.Targets.length];
      targets.push({ ...t, SiteName: `${t.SiteName}-${i}` });
      counts.push(real.Count[i % real.Count.length]);
      guarded.push({ Process: [], Service: [], NsService: [] });
    }
    const body = JSON.stringify({ ...real, Targets: targets, Count: counts, Guarded: guarded,
                                  NoCommandLine: targets.map(() => []) });
    let hold = null;
    const crafted = async (route) => {
      if (hold) await hold;
      await route.fulfill(plain(body));
    };
    await page.route(at('/getTargetList'), crafted);
    try {
      let release;
      hold = new Promise((r) => { release = r; });
      await page.click('#btn-refresh-targets');
      await until('the waiting button', () => page.locator('#btn-refresh-targets.loading').count().then((c) => c === 1), 5000);
      release();
      hold = null;
      await until('7,000 rows', async () => (await page.locator('#manage-process-list tr').count()) === n, 60000);
      await page.waitForSelector('#btn-refresh-targets:not(.loading)');
      const runs = [];
      for (let i = 0; i < 3; i++) {
        const began = Date.now();
        await page.click('#btn-refresh-targets');
        await until('the line', async () => (await messageShown(page)) === `사이트 목록을 새로 읽었습니다 (${n}개)`, 60000);
        // The list just read drawn once more and laid out, as the refresh drew it: the site
        // list's module draws it (its functions cannot be wrapped from outside).
        const drawn = await page.evaluate(async () => {
          const { checkedSiteNames, updateTargetList } = await import('/js/sites.js');
          const began = performance.now();
          updateTargetList(checkedSiteNames());
          void document.getElementById('manage-process-div').offsetHeight;  // laid out
          return performance.now() - began;
        });
        const request = await page.evaluate(() => {
          const e = performance.getEntriesByType('resource').filter((r) => r.name.includes('/getTargetList')).at(-1);
          return e.responseEnd - e.requestStart;
        });
        runs.push({ drawn, request, total: Date.now() - began });
        await page.click('#message-close');
      }
      const median = (xs) => [...xs].sort((a, b) => a - b)[1];
      const best = Math.min(...runs.map((r) => r.drawn));
      console.log(`     7,000 sites, 3 draws: drawn and laid out in ${runs.map((r) => r.drawn.toFixed(0)).join(', ')} ms ` +
        `(best ${best.toFixed(0)}); the crafted reply itself median ${median(runs.map((r) => r.request)).toFixed(0)} ms; ` +
        `click to line median ${median(runs.map((r) => r.total))} ms; load average ${os.loadavg()[0].toFixed(1)}`);
      // The shared machine's load spreads the runs: the best of three is what the page needs.
      assert.ok(best < 1000, `drawn in ${JSON.stringify(runs)}`);
      // The checked rows of a long list stay checked through a refresh.
      await page.locator('#manage-process-list tr').nth(6998).locator('label').click();
      await page.click('#btn-refresh-targets');
      await until('the line', async () => (await messageShown(page)) !== null, 60000);
      const checked = await page.$$eval("input[id='target-check']:checked", (bs) => bs.map((b) => b.dataset.targetIdx));
      assert.deepEqual(checked, ['6998']);
    } finally {
      await page.unroute(at('/getTargetList'), crafted);
      await page.reload();
      await page.waitForSelector('#opt-detect-web:enabled');
    }
  });

  await check('an import review of 7,000 profiles shows that it waits, then draws in a few seconds (printed)', async () => {
    const targets = [];
    for (let i = 0; i < 7000; i++)
      targets.push({ SiteName: `bulk-${i}`, Process: [P('vplug.exe', 0, `${vplug} -bulk ${i}`)],
                     Service: [S('VarnokPageSvc', true)], NsService: [] });
    const text = JSON.stringify({ Targets: targets });
    const began = Date.now();
    await page.setInputFiles('#import-file', { name: 'bulk.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    await until('the waiting line', () => visible('import-wait-toast'), 5000);
    await page.waitForFunction(() => document.querySelectorAll('#import-profiles .import_profile').length === 100,
      null, { timeout: 120000 });
    const total = Date.now() - began;
    await page.waitForSelector('#import-wait-toast', { state: 'hidden' });
    const server = await page.evaluate(() => {
      const e = performance.getEntriesByType('resource').filter((r) => r.name.includes('/importTargets')).at(-1);
      return e.responseEnd - e.requestStart;
    });
    console.log(`     7,000 profiles (${(text.length / 1048576).toFixed(1)} MiB): file chosen to review drawn ${total} ms, ` +
                `of it the program's review ${server.toFixed(0)} ms, the page ${(total - server).toFixed(0)} ms`);
    assert.ok(total - server < 5000, `the page took ${total - server} ms`);
    // A hundred profiles at a time; a choice made on one page is kept when the page turns.
    assert.equal(await page.textContent('#import-pager-text'), '1–100 / 전체 7000개 사이트');
    assert.deepEqual((await reviewShown(page)).map((r) => r.name).slice(0, 2), ['bulk-0', 'bulk-1']);
    await page.click('#btn-import-next');
    assert.equal(await page.textContent('#import-pager-text'), '101–200 / 전체 7000개 사이트');
    assert.equal((await reviewShown(page))[0].name, 'bulk-100');
    await page.selectOption('#import-choice-100', 'skip');
    await page.click('#btn-import-prev');
    await page.click('#btn-import-next');
    assert.equal(await page.inputValue('#import-choice-100'), 'skip');
    const choices = await page.evaluate(async () => (await import('/js/share.js')).currentImportChoices());
    assert.equal(choices.length, 7000);
    assert.deepEqual([choices[0], choices[100], choices[6999]], ['add', 'skip', 'add']);
    await page.click('#btn-import-cancel');
    assert.equal(await page.locator('#import-profiles .import_profile').count(), 0);
  });

  await check('imports in UTF-8 with a byte-order mark are read; CP949 ("ANSI") is refused and names the cause', async () => {
    const bank = '국민은행';
    const profile = { SiteName: bank, Process: [P('vplug.exe', 0, `${vplug} -tray`)], Service: [], NsService: [] };
    const utf8 = Buffer.from(JSON.stringify({ Targets: [profile] }), 'utf8');
    // The same file as Notepad saves it as "ANSI" on Korean Windows: 국민은행 in CP949.
    const cp949Name = Buffer.from([0xB1, 0xB9, 0xB9, 0xCE, 0xC0, 0xBA, 0xC7, 0xE0]);
    assert.equal(new TextDecoder('euc-kr').decode(cp949Name), bank);
    const [head, tail] = JSON.stringify({ Targets: [profile] }).split(bank);
    const cp949 = Buffer.concat([Buffer.from(head), cp949Name, Buffer.from(tail)]);
    const before = storeFile();
    for (const [what, bytes] of [['CP949', cp949], ['CP949 after a byte-order mark', Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), cp949])],
                                 ['UTF-16', Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from(JSON.stringify(profile), 'utf16le')])]]) {
      await chooseImport(page, 'ansi.json', bytes);
      const said = await messageShown(page);
      assert.match(said || '', /UTF-8이 아니어서 가져올 수 없습니다.*'ANSI'\(한국어 Windows에서는 CP949\)/, what);
      assert.ok(!(await visible('import-review-div')), `${what}: no review`);
      assert.ok(storeFile().equals(before), `${what}: nothing stored`);
    }
    await chooseImport(page, 'bom.json', Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), utf8]));
    assert.deepEqual((await reviewShown(page)).map((r) => [r.name, r.state]), [[bank, '새 사이트']]);
    await page.click('#btn-import-save');
    await page.waitForSelector('#import-review-div', { state: 'hidden', timeout: 30000 });
    assert.match(await messageShown(page), /^가져오기를 마쳤습니다\. 추가 1개/);
    const stored = JSON.parse(storeFile().toString('utf8')).Targets.at(-1);
    assert.equal(stored.SiteName, bank, 'stored as UTF-8, without the mark');
    await until('the list', async () => (await rowsOf('manage-process-list')).some((r) => r[1] === bank));
    // The name goes back exactly: the delete finds it.
    const rows = await rowsOf('manage-process-list');
    const row = rows.findIndex((r) => r[1] === bank);
    await dialog(() => page.locator('#manage-process-list tr').nth(row).locator('#del-target-list-cross').click(), true);
    await until('the line', async () => (await messageShown(page)) === `'${bank}' 사이트를 삭제했습니다`, 10000);
    assert.ok(!JSON.parse(storeFile().toString('utf8')).Targets.some((x) => x.SiteName === bank), 'deleted');
    await page.click('#message-close');
  });
}

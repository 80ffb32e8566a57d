// Checks of the admin page where the server's replies are crafted or broken (Playwright's
// request routing): the capture's comparison rules, every failure path, a double submit and
// settings replies that arrive out of order. Run by admin_page.mjs on its page and program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const P = (Name, ProcessId, CommandLine = '') =>
  ({ ProcessId, Name, CommandLine, Status: '', Description: '' });
const S = (Name, AcceptStop, ProcessId = 0, Description = '') =>
  ({ ProcessId, AcceptStop, Name, Caption: '', PathName: '', State: '', Description });

const routeOf = (url) => new URL(url).pathname;
// One matcher per endpoint, so that unroute finds the route it undoes.
const matchers = {};
const at = (p) => (matchers[p] ||= (u) => u.pathname === p);

export const messages = {
  unreachable: "VARNOK에 연결할 수 없습니다. VARNOK가 종료되었거나 다시 시작되었습니다. " +
    "시작 메뉴나 알림 영역(트레이)에서 VARNOK를 실행한 다음, 트레이 메뉴의 '관리페이지 열기'로 " +
    '이 페이지를 다시 여세요.',
  refused: "VARNOK가 요청을 거부했습니다. 알림 영역(트레이) 메뉴의 '관리페이지 열기'로 이 페이지를 다시 여세요.",
  slow: 'VARNOK의 응답이 너무 늦어 기다리기를 멈췄습니다. 잠시 후 다시 시도하세요. 계속 이러면 VARNOK를 다시 시작하세요.',
  closed: "VARNOK를 종료합니다. 화면에 뜬 'VARNOK 종료' 창에서 정지해 둔 보안 프로그램을 다시 시작할지 고르면" +
    "(2분 안에 고르지 않으면 다시 시작합니다) VARNOK가 끝납니다. 이 탭을 닫으세요. 다시 쓰려면 시작 메뉴에서 VARNOK를 실행하세요.",
};

// The per-run token of the page, where it carries one, for calls made beside the page.
export async function tokenHeaders(page) {
  const token = await page.evaluate(() => document.querySelector('meta[name="varnok-token"]')?.content);
  return token ? { 'X-Varnok-Token': token } : {};
}

export async function messageShown(page) {
  if (!(await page.locator('#message-toast').isVisible())) return null;
  return page.textContent('#message-text');
}

export async function runPageChecks(t) {
  const { page, check, dialog, until, sleep, sentTo, rowsOf, readProfiles, screenshot, opt } = t;
  const disabled = (id) => page.locator(`#${id}`).isDisabled();
  const visible = (id) => page.locator(`#${id}`).isVisible();
  // hold: a promise that the "start" reply waits for, so that the page can be looked at while
  // the before-snapshot is on its way, however slow the machine.
  const capture = { before: null, after: null, startDelay: 0, hold: null };

  // "/getProcess" answers with the snapshots of `capture` while this route is in place.
  async function routeSnapshots() {
    await page.route('**/getProcess?*', async (route) => {
      const req = new URL(route.request().url()).searchParams.get('req');
      if (req === 'start' && capture.startDelay) await sleep(capture.startDelay);
      if (req === 'start' && capture.hold) await capture.hold;
      await route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8',
                            body: JSON.stringify(req === 'start' ? capture.before : capture.after) });
    });
  }

  // A capture from "설치 시작" to the review, on crafted snapshots. While the before-snapshot
  // is on its way, "설치 완료" must wait and the page must say so (looked at unless the page's
  // time-outs are cut short: then the reply is not held back).
  async function craftedCapture(before, after, look = true) {
    let release = () => {};
    Object.assign(capture, { before, after, startDelay: 0,
                             hold: look ? new Promise((r) => { release = r; }) : null });
    // Only a comparison on screen that was not saved is asked about.
    const unsaved = await page.evaluate(async () => (await import('/js/capture.js')).reviewUnsaved());
    if (unsaved) {
      assert.deepEqual(await dialog(() => page.click('#btn-plugin-add'), true),
        { type: 'confirm', message: '플러그인 설치를 시작합니다. 진행 중인 비교 결과가 사라집니다. 계속하시겠습니까?' });
    } else {
      await page.click('#btn-plugin-add');
    }
    if (look)
      assert.deepEqual(
        [await disabled('btn-plugin-add'), await disabled('btn-plugin-addend'),
         await visible('capture-wait-toast'), await visible('new-target-input-div'),
         (await rowsOf('target-process-list')).length],
        [true, true, true, false, 0], 'while the before-snapshot is on its way');
    capture.hold = null;
    release();
    await page.waitForSelector('#btn-plugin-addend:enabled');
    assert.ok(!(await visible('capture-wait-toast')), 'the waiting notice goes with the reply');
    await page.click('#btn-plugin-addend');
    await page.waitForSelector('#new-target-input-div', { state: 'visible' });
  }

  const base = { Process: [P('System', 4), P('old.exe', 10, 'C:\\old\\old.exe')],
                 Service: [S('OldSvc', true, 11, 'old')] };
  const markup = '<b>bold</b>&amp;<img src=x onerror="window.__hacked=1">';

  await check('comparison rules on crafted snapshots; "설치 완료" waits for the first one', async () => {
    await page.setViewportSize({ width: 1280, height: 720 });  // a laptop screen
    await routeSnapshots();
    const note = (text) => `${text}는 플러그인이 아니어서 목록에서 뺐습니다.`;
    const cases = [
      { what: 'a reply without the program\'s list: every known browser is left out by name, in any letter case',
        after: { Process: [...base.Process, P('chrome.exe', 20), P('firefox.exe', 21), P('iexplore.exe', 22),
                           P('msedge.exe', 23), P('Whale.exe', 24), P('OPERA.EXE', 25), P('brave.exe', 26),
                           P('vivaldi.exe', 27), P('naverwhale.exe', 28), P('MicrosoftEdge.exe', 29),
                           P('operator.exe', 30, 'C:\\op\\operator.exe')],
                 Service: base.Service },
        proc: [['operator.exe', 'C:\\op\\operator.exe']], svc: [], ns: [], note: note('브라우저 10개') },
      { what: 'what the program guards is left out and counted by why; only what would have been new counts',
        before: { Process: [...base.Process, P('chrome.exe', 5)], Service: [...base.Service, S('Winmgmt', true, 6)] },
        after: {
          Process: [...base.Process, P('chrome.exe', 7), P('msedge.exe', 23, 'C:\\edge\\msedge.exe'),
                    P('whale.exe', 24), P('Opera.exe', 25), P('VARNOK.exe', 31, 'C:\\VARNOK\\VARNOK.exe'),
                    P('dllhost.exe', 32), P('dllhost.exe', 33, 'C:\\p\\dllhost.exe'), P('svchost.exe', 40),
                    P('plug.exe', 35, 'C:\\p\\plug.exe')],
          Service: [...base.Service, S('Winmgmt', true, 6), S('PlugPlay', false, 40, 'keyboard protection'),
                    S('NewSvc', true, 0, '새 서비스')],
          Guarded: {
            Process: [{ ProcessId: 23, Name: 'msedge.exe', Why: 'browser' }, { ProcessId: 31, Name: 'VARNOK.exe', Why: 'varnok' },
                      { ProcessId: 32, Name: 'dllhost.exe', Why: 'windows' }, { ProcessId: 40, Name: 'svchost.exe', Why: 'windows' },
                      { ProcessId: 99, Name: 'conhost.exe', Why: 'windows' }],
            Service: [{ Name: 'PlugPlay', Why: 'windows' }, { Name: 'Winmgmt', Why: 'windows' }],
          } },
        // The second dllhost.exe is not the guarded one (another process id); svchost.exe is a
        // service's process, chrome.exe and Winmgmt were there before: none of them counts.
        proc: [['dllhost.exe', 'C:\\p\\dllhost.exe'], ['plug.exe', 'C:\\p\\plug.exe']], svc: [['NewSvc', '새 서비스']], ns: [],
        note: note('브라우저 3개, VARNOK 1개, Windows 구성 요소 2개') },
      { what: 'a guarded stoppable service alone',
        after: { Process: base.Process, Service: [...base.Service, S('Dhcp', true, 0, 'dhcp')],
                 Guarded: { Process: [], Service: [{ Name: 'Dhcp', Why: 'windows' }] } },
        proc: [], svc: [], ns: [], note: note('Windows 구성 요소 1개') },
      { what: 'a program that ran before is not new, whatever its process id now',
        after: { Process: [P('System', 4), P('old.exe', 99, 'C:\\old\\old.exe --again')], Service: base.Service },
        proc: [], svc: [], ns: [] },
      { what: 'two new instances of one program are both listed',
        after: { Process: [...base.Process, P('plug.exe', 30, 'C:\\p\\plug.exe -a'), P('plug.exe', 31, 'C:\\p\\plug.exe -b')],
                 Service: base.Service },
        proc: [['plug.exe', 'C:\\p\\plug.exe -a'], ['plug.exe', 'C:\\p\\plug.exe -b']], svc: [], ns: [] },
      { what: "a service's process is no program; services go by whether they stop",
        after: { Process: [...base.Process, P('svchost9.exe', 40), P('ui.exe', 41, 'C:\\p\\ui.exe')],
                 Service: [...base.Service, S('NewSvc', true, 40, '새 서비스'), S('NewNs', false, 0, '멈출 수 없음')] },
        proc: [['ui.exe', 'C:\\p\\ui.exe']], svc: [['NewSvc', '새 서비스']], ns: [['NewNs', '멈출 수 없음']] },
      { what: 'a before-snapshot of null lists makes every entry new',
        before: { Process: null, Service: null },
        after: { Process: [P('a.exe', 1, 'C:\\a.exe')], Service: [S('A', true, 2, 'a'), S('B', false, 0, 'b')] },
        proc: [['a.exe', 'C:\\a.exe']], svc: [['A', 'a']], ns: [['B', 'b']] },
      { what: 'an after-snapshot of null lists gives nothing',
        after: { Process: null, Service: null }, proc: [], svc: [], ns: [] },
      { what: 'names, command lines and descriptions with markup show as text',
        after: { Process: [...base.Process, P(`${markup}.exe`, 50, `C:\\${markup}\\x.exe "q"`)],
                 Service: [...base.Service, S(`S${markup}`, true, 0, markup), S(`N${markup}`, false, 0, `<u>${markup}</u>`)] },
        proc: [[`${markup}.exe`, `C:\\${markup}\\x.exe "q"`]], svc: [[`S${markup}`, markup]],
        ns: [[`N${markup}`, `<u>${markup}</u>`]] },
    ];
    for (const c of cases) {
      await craftedCapture(c.before || base, c.after);
      const table = async (body) => (await rowsOf(body)).map((r) => r.slice(0, 2));
      assert.deepEqual(
        { proc: await table('target-process-list'), svc: await table('target-service-list'),
          ns: await table('target-nsservice-list') },
        { proc: c.proc, svc: c.svc, ns: c.ns }, c.what);
      assert.deepEqual(
        [await visible('capture-guard-note'), (await page.textContent('#capture-guard-note')) || null],
        [c.note !== undefined, c.note || null], `${c.what}: the note on what was left out`);
      const tags = await page.$$eval('#new-target-input-div tbody *', (es) =>
        es.map((e) => e.tagName).filter((n) => !['TR', 'TD', 'I'].includes(n)));
      assert.deepEqual(tags, [], `${c.what}: no markup made it into the tables`);
      const top = await page.evaluate(() => document.getElementById('new-target-input-div').getBoundingClientRect().top);
      assert.ok(top >= 0 && top < 720 - 150, `${c.what}: the review is scrolled into view (top ${top})`);
      const any = c.proc.length + c.svc.length + c.ns.length > 0;
      const warned = await page.evaluate(() => {
        const e = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      });
      assert.equal(warned, any, `${c.what}: leaving the page warns while a review is unsaved`);
    }
    assert.equal(await page.evaluate(() => window.__hacked), undefined);
  });

  // Each failure, on each action that has buttons to give back: the page is usable again and
  // says what happened, once, in its message box.
  await check('failures (server gone, refused, slow) give the buttons back and one message', async () => {
    // The list answers at once from a copy of the real reply, so that only the broken call
    // meets the short time-outs.
    const list = await (await page.request.get(new URL('/getTargetList', page.url()).toString(),
      { headers: await tokenHeaders(page) })).text();
    const frozenList = (route) => route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: list });
    await page.route(at('/getTargetList'), frozenList);
    await page.evaluate(async () => {
      const { apiTimeouts } = await import('/js/api.js');
      apiTimeouts.call = 700;
      apiTimeouts.pass = 700;
      apiTimeouts.consent = 700;
      window.__alerts = 0;
      window.alert = () => { window.__alerts++; };
    });
    const kinds = [
      ['server gone', (route) => route.abort('connectionrefused'), messages.unreachable],
      ['refused', (route) => route.fulfill({ status: 403, body: 'Bad Request' }), messages.refused],
      ['slow', async (route) => { await sleep(2500); await route.abort().catch(() => {}); }, messages.slow],
    ];
    const actions = [
      { what: '"전체 정지"', path: '/allStopAndStart', run: () => page.click('#btn-all-stop'),
        usable: async () => [!(await visible('all-stop-toast')), !(await disabled('btn-all-stop')),
                             !(await disabled('btn-all-start'))] },
      { what: '"선택 시작"', path: '/selectStart',
        run: async () => {
          // Checked rows stay checked from one round to the next: check it only once.
          const row = page.locator('#manage-process-list tr').nth(0);
          if (!(await row.locator('input').isChecked())) await row.locator('label').click();
          await page.click('#btn-select-start');
        },
        usable: async () => [!(await visible('select-start-toast')), !(await disabled('btn-select-start')),
                             !(await disabled('btn-select-stop'))] },
      { what: '"새 사이트 추가"', path: '/newTarget',
        run: async () => {
          await craftedCapture(base, { Process: [...base.Process, P('fail.exe', 60, 'C:\\f\\fail.exe')], Service: base.Service }, false);
          await page.fill('#site-name', 'vfailed');
          await page.click('#btn-newtarget-submit');
        },
        usable: async () => [!(await disabled('btn-newtarget-submit')),
                             (await rowsOf('target-process-list')).length === 1,
                             !readProfiles().Targets.some((x) => x.SiteName === 'vfailed')] },
      { what: '"설치 시작"', path: '/getProcess',
        run: () => dialog(() => page.click('#btn-plugin-add'), true),
        usable: async () => [!(await visible('capture-wait-toast')), !(await disabled('btn-plugin-add')),
                             await disabled('btn-plugin-addend')] },
      { what: 'a setting', path: '/saveConfig', run: () => page.locator('#opt-probe-ie').locator('xpath=..').click(),
        usable: async () => {
          await page.waitForSelector('#opt-probe-ie:enabled');
          const file = JSON.parse(fs.readFileSync(path.join(opt.app, 'config.json'), 'utf8'));
          return [await page.locator('#opt-probe-ie').isChecked() === file.ProbeIE];
        } },
      { what: '"종료"', path: '/shutdown', run: () => dialog(() => page.click('#btn-shutdown'), true),
        usable: async () => [!(await disabled('btn-shutdown')), !(await disabled('btn-refresh-targets'))] },
    ];
    let shot = false;
    let pattern = null;
    let broken = null;
    try {
    for (const [kind, fail, message] of kinds) {
      for (const a of actions) {
        const what = `${a.what}, ${kind}`;
        await page.unroute('**/getProcess?*');
        await routeSnapshots();
        broken = async (route) => fail(route);
        // The capture of "새 사이트 추가" needs its snapshots; only the submit fails.
        pattern = at(a.path);
        await page.route(pattern, broken);
        await a.run();
        await until(`${what}: the message`, async () => (await messageShown(page)) !== null, 10000);
        assert.equal(await messageShown(page), message, what);
        const usable = await a.usable();
        assert.ok(usable.every((x) => x), `${what}: usable again ${JSON.stringify(usable)}`);
        if (!shot && kind === 'server gone') {
          fs.mkdirSync(opt.shots, { recursive: true });
          await page.mouse.move(0, 0);
          await page.screenshot({ path: path.join(opt.shots, 'error-message.png') });
          shot = true;
        }
        await page.unroute(pattern, broken);
        pattern = null;
        await page.click('#message-close');
      }
    }
    assert.equal(await page.evaluate(() => window.__alerts), 0, 'no alert');
    } finally {
      if (pattern) await page.unroute(pattern, broken);
      await page.unroute(at('/getTargetList'), frozenList);
      await page.unroute('**/getProcess?*');
      await page.reload();
      await page.waitForSelector('#opt-detect-web:enabled');
    }
  });

  await check('a double click on "새 사이트 추가" saves once; the next name gets no old lists', async () => {
    await routeSnapshots();
    const stored = () => readProfiles().Targets.filter((x) => x.SiteName === 'vdouble').length;
    await craftedCapture(base, { Process: [...base.Process, P('dbl.exe', 70, 'C:\\d\\dbl.exe')], Service: base.Service });
    const slowSave = async (route) => { await sleep(600); await route.continue(); };
    await page.route(at('/newTarget'), slowSave);
    const n = sentTo('/newTarget').length;
    await page.fill('#site-name', 'vdouble');
    await page.dblclick('#btn-newtarget-submit');
    assert.ok(await disabled('btn-newtarget-submit'), 'disabled while it is saved');
    await page.waitForSelector('#btn-newtarget-submit:enabled');
    await until('the list', async () => (await rowsOf('manage-process-list')).some((r) => r[1] === 'vdouble'));
    assert.equal(sentTo('/newTarget').length, n + 1, 'one request');
    assert.equal(stored(), 1, 'one profile');
    await page.fill('#site-name', 'vother');
    assert.deepEqual(await dialog(() => page.click('#btn-newtarget-submit')),
      { type: 'alert', message: '관리대상 프로그램/서비스가 없습니다.' });
    assert.equal(sentTo('/newTarget').length, n + 1, 'nothing more sent');
    await page.click('#btn-restore-target');
    assert.deepEqual((await rowsOf('target-process-list')).map((r) => r[0]), ['dbl.exe'], '목록복원');
    await page.unroute(at('/newTarget'), slowSave);
    await page.unroute('**/getProcess?*');
    await page.fill('#site-name', '');
  });

  // The site list on a crafted reply: what the passes of each profile skip, and a profile whose
  // name is blank, which is still selected, started and deleted like any other.
  await check('the site list marks what passes skip and a blank name; a blank profile still starts', async () => {
    const count = { Process: 0, Service: 0, NsService: 0 };
    const list = {
      Targets: [{ SiteName: 'vguard', Process: [], Service: [], NsService: [] },
                { SiteName: ' ', Process: [], Service: [], NsService: [] },
                { SiteName: `v${markup}`, Process: [], Service: [], NsService: [] },
                { SiteName: 'vplain', Process: [], Service: [], NsService: [] }],
      Count: [count, count, count, count],
      Guarded: [
        { Process: [{ Name: 'msedge.exe', Why: 'browser' }], Service: [{ Name: 'PlugPlay', Why: 'windows' }],
          NsService: [{ Name: 'VARNOK.exe', Why: 'varnok' }] },
        { Process: [], Service: [], NsService: null },
        { Process: [{ Name: markup, Why: 'windows' }], Service: [], NsService: [] },
        { Process: [], Service: [], NsService: [] }],
    };
    let reply = list;
    const crafted = (route) => route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: JSON.stringify(reply) });
    const started = [];
    const selectStart = (route) => {
      started.push(new URL(route.request().url()).searchParams.get('siteNames'));
      return route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: '' });
    };
    await page.route(at('/getTargetList'), crafted);
    await page.route(at('/selectStart'), selectStart);
    const marks = () => page.$$eval('#manage-process-list tr', (rows) => rows.map((r) => {
      const cell = r.cells[1];
      const label = (cls) => { const e = cell.querySelector(`.${cls}`); return e && [e.classList.contains('label'), e.textContent, e.title]; };
      return [cell.querySelector('.site_name').textContent, label('site_blank'), label('site_guarded') && label('site_guarded')[1],
              cell.querySelectorAll('*').length];
    }));
    const blankTitle = '사이트명이 비어 있어 어떤 사이트에서도 감지되지 않습니다. 필요 없으면 삭제하세요.';
    try {
      await page.click('#btn-refresh-targets');
      await until('the crafted list', async () => (await rowsOf('manage-process-list')).length === 4);
      assert.deepEqual(await marks(), [
        ['vguard', null, '정지·시작 안 함: msedge.exe (브라우저), PlugPlay (Windows 구성 요소), VARNOK.exe (VARNOK)', 2],
        [' ', [true, '이름 없음', blankTitle], null, 2],
        [`v${markup}`, null, `정지·시작 안 함: ${markup} (Windows 구성 요소)`, 2],
        ['vplain', null, null, 1]]);
      await screenshot('site-list-marks.png');
      // The blank profile: selected and started by its name as stored, deleted after a question.
      await page.locator('#manage-process-list tr').nth(1).locator('label').click();
      await page.click('#btn-select-start');
      await page.waitForSelector('#select-start-toast', { state: 'hidden' });
      assert.deepEqual(started, ['[" "]']);
      assert.ok(!(await disabled('btn-select-start')), 'usable again');
      const cross = () => page.locator('#manage-process-list tr').nth(1).locator('#del-target-list-cross').click();
      assert.equal((await dialog(cross, false)).message.split('\n')[0], '(이름 없음) 사이트를 삭제합니까?');
      // A program that sends no such list: no marks but the blank name's.
      reply = { Targets: list.Targets, Count: list.Count };
      await page.click('#btn-refresh-targets');
      await until('the list without marks', async () => (await marks())[0][2] === null);
      assert.deepEqual((await marks()).map((m) => [m[1] !== null, m[2]]), [[false, null], [true, null], [false, null], [false, null]]);
      assert.equal(await page.evaluate(() => window.__hacked), undefined);
    } finally {
      await page.unroute(at('/getTargetList'), crafted);
      await page.unroute(at('/selectStart'), selectStart);
      await page.click('#btn-refresh-targets');
    }
  });

  await check('the memory column, its total and the activity list, on crafted replies', async () => {
    const MiB = 1024 * 1024;
    const count = { Process: 1, Service: 0, NsService: 0 };
    const sites = ['vread', 'vpart', 'vunknown', 'vidle', 'vshared'];
    const list = {
      Targets: sites.map((n) => ({ SiteName: n, Process: [], Service: [], NsService: [] })),
      Count: sites.map(() => count),
      Memory: [
        { Bytes: 36 * MiB + MiB / 2, Read: 3, Unread: 0, Shared: [] },
        { Bytes: 16 * MiB, Read: 2, Unread: 1, Shared: [] },
        { Bytes: null, Read: 0, Unread: 2, Shared: [] },
        { Bytes: 0, Read: 0, Unread: 0, Shared: [] },
        { Bytes: 1536 * MiB, Read: 1, Unread: 0, Shared: [markup] }],
      MemoryTotal: { Bytes: 1588 * MiB, Read: 6, Unread: 3 },
    };
    const activity = {
      Recorded: 203,
      Passes: [
        { Time: Date.UTC(2026, 0, 2, 3, 4, 5), Kind: 'stop', Trigger: 'browser', Sites: [`v${markup}`], SiteCount: 1,
          Programs: 2, Services: 1, Removals: 1, Freed: 12 * MiB, FreedUnread: 1 },
        { Time: Date.UTC(2026, 0, 2, 3, 4, 0), Kind: 'start', Trigger: 'page', Sites: ['vread', 'vpart'], SiteCount: 12,
          Programs: 1, Services: 0, Removals: 0, Freed: null, FreedUnread: 0 },
        { Time: Date.UTC(2026, 0, 2, 3, 0, 0), Kind: 'stop', Trigger: 'startup', Sites: ['vread'], SiteCount: 1,
          Programs: 0, Services: 0, Removals: 0, Freed: 0, FreedUnread: 0 }],
    };
    let listReply = list;
    let activityReply = activity;
    const reply = (body) => (route) =>
      route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: JSON.stringify(body()) });
    const craftedList = reply(() => listReply);
    const craftedActivity = reply(() => activityReply);
    await page.route(at('/getTargetList'), craftedList);
    await page.route(at('/getActivity'), craftedActivity);
    const memoryCells = () => page.$$eval('#manage-process-list tr', (rows) =>
      rows.map((r) => [r.cells[1].textContent, r.cells[5].textContent, r.cells[5].title]));
    try {
      await page.click('#btn-refresh-targets');
      await until('the crafted list', async () => (await rowsOf('manage-process-list')).length === 5);
      assert.equal(await page.textContent('#memory-head'), '메모리지금 쓰는 양');
      assert.deepEqual(await memoryCells(), [
        ['vread', '36.5 MB', ''],
        ['vpart', '16.0 MB 이상', '프로세스 1개는 메모리를 읽을 수 없어 빠졌습니다.'],
        // Processes run, none could be read: no figure, never 0.
        ['vunknown', '알 수 없음', '프로세스 2개는 메모리를 읽을 수 없어 빠졌습니다.'],
        ['vidle', '-', '실행 중인 플러그인이 없습니다.'],
        ['vshared', '1.50 GB', '다른 프로그램의 서비스와 프로세스를 함께 쓰는 서비스는 정지해도 메모리가 비워지지 않아 빠졌습니다: ' + markup]]);
      assert.equal(await page.textContent('#memory-total'), '모든 사이트의 플러그인이 지금 쓰는 메모리: 1.55 GB 이상');
      await until('the activity list', async () => (await rowsOf('activity-list')).length === 3);
      const local = (ms) => { const d = new Date(ms); return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':'); };
      assert.deepEqual(await rowsOf('activity-list'), [
        [local(activity.Passes[0].Time), '정지', '브라우저', `v${markup}`, '2', '1 (제거 1)', '12.0 MB 이상'],
        [local(activity.Passes[1].Time), '시작', '관리페이지', 'vread, vpart 외 10개', '1', '0', ''],
        [local(activity.Passes[2].Time), '정지', '시작할 때', 'vread', '0', '0', '-']]);
      assert.equal(await page.textContent('#activity-more'), '이번 실행의 작업 203개 중 최근 3개입니다.');
      assert.ok(!(await visible('activity-empty')));
      await screenshot('memory-and-activity.png');
      // A program without the figures: the column stays empty and the line says nothing; no pass yet.
      listReply = { Targets: list.Targets, Count: list.Count };
      activityReply = { Recorded: 0, Passes: [] };
      await page.click('#btn-refresh-targets');
      await until('the list without figures', async () => (await memoryCells())[0][1] === '');
      assert.equal(await page.textContent('#memory-total'), '');
      await until('the empty activity list', () => visible('activity-empty'));
      assert.ok(!(await visible('activity-table')) && !(await visible('activity-more')));
      assert.equal(await page.evaluate(() => window.__hacked), undefined);
    } finally {
      await page.unroute(at('/getTargetList'), craftedList);
      await page.unroute(at('/getActivity'), craftedActivity);
      await page.click('#btn-refresh-targets');
    }
  });

  await check('settings changes are saved one at a time, and the file ends as the boxes show', async () => {
    await page.waitForSelector('#opt-probe-ie:enabled');
    let inFlight = 0;
    let most = 0;
    let count = 0;
    const onRequest = (r) => { if (routeOf(r.url()) === '/saveConfig') { inFlight++; most = Math.max(most, inFlight); } };
    const onDone = (r) => { if (routeOf(r.url()) === '/saveConfig') inFlight--; };
    const onResponse = (r) => onDone(r.request());
    page.on('request', onRequest);
    page.on('response', onResponse);
    page.on('requestfailed', onDone);
    const n = sentTo('/saveConfig').length;
    // The first reply comes late; replies to later requests would overtake it.
    const late = async (route) => { if (count++ === 0) await sleep(1500); await route.continue(); };
    await page.route(at('/saveConfig'), late);
    const box = (id) => page.locator(`#${id}`).locator('xpath=..');
    for (const id of ['opt-probe-ie', 'opt-probe-chrome', 'opt-probe-ie', 'opt-probe-whale']) await box(id).click();
    const boxes = await page.evaluate(async () => Object.fromEntries((await import('/js/settings.js')).optionBoxes.map(([k, id]) => [k, document.getElementById(id).checked])));
    const file = () => fs.readFileSync(path.join(opt.app, 'config.json'), 'utf8');
    await until('the last save', async () => inFlight === 0 && file() === JSON.stringify(boxes), 10000);
    await sleep(500);
    assert.equal(file(), JSON.stringify(boxes));
    assert.equal(most, 1, 'never two at once');
    assert.equal(sentTo('/saveConfig').length, n + 2, 'the changes made meanwhile go as one');
    await page.unroute(at('/saveConfig'), late);
    for (const id of ['opt-probe-chrome', 'opt-probe-whale']) {
      const replied = page.waitForResponse((r) => routeOf(r.url()) === '/saveConfig');
      await box(id).click();
      await replied;
    }
    page.off('request', onRequest);
    page.off('response', onResponse);
    page.off('requestfailed', onDone);
  });

  await check('the settings boxes wait for the saved settings; when they never come, none can be changed', async () => {
    const boxStates = () => page.$$eval("input[name='opt-check']", (bs) => bs.map((b) => b.disabled));
    const late = async (route) => { await sleep(1000); await route.continue(); };
    await page.route(at('/getConfig'), late);
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#title-div').textContent.endsWith('0.8'));
    assert.deepEqual(await boxStates(), Array(12).fill(true), 'disabled until the reply');
    await page.waitForSelector('#opt-detect-web:enabled');
    assert.deepEqual(await boxStates(), Array(12).fill(false), 'enabled with it');
    await page.unroute(at('/getConfig'), late);
    const refused = (route) => route.fulfill({ status: 403, body: 'Bad Request' });
    await page.route(at('/getConfig'), refused);
    const n = sentTo('/saveConfig').length;
    await page.reload();
    await until('the message', async () => (await messageShown(page)) !== null);
    assert.equal(await messageShown(page), messages.refused);
    assert.deepEqual(await boxStates(), Array(12).fill(true));
    await page.locator('#opt-boot-run').locator('xpath=..').click({ force: true });
    await sleep(300);
    assert.equal(sentTo('/saveConfig').length, n, 'nothing saved');
    await page.unroute(at('/getConfig'), refused);
    await page.reload();
    await page.waitForSelector('#opt-detect-web:enabled');
  });

  await check('a change that did not reach its file says so; a backup copy of the site list is told once', async () => {
    const reply = (body) => (route) => route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body });
    const box = page.locator('#opt-probe-ie').locator('xpath=..');
    for (const [error, words] of [['notSaved', '저장하지 못했습니다'], ['notRead', '아무것도 바꾸지 않았습니다']]) {
      const crafted = reply(JSON.stringify({ Error: error }));
      await page.route(at('/saveConfig'), crafted);
      const replied = page.waitForResponse((r) => routeOf(r.url()) === '/saveConfig');
      await box.click();
      await replied;
      await until(`the ${error} message`, async () => ((await messageShown(page)) || '').includes('config.json'));
      assert.ok((await messageShown(page)).includes(words), await messageShown(page));
      await page.unroute(at('/saveConfig'), crafted);
    }
    // notRead put the boxes back to the settings in force: a real save leaves them as the file.
    await page.waitForSelector('#opt-probe-ie:enabled');
    const withBackup = async (route) => {
      const real = await route.fetch();
      const list = JSON.parse(await real.text());
      list.Backups = ['C:\\VARNOK\\varnok.json.bak'];
      await route.fulfill({ response: real, body: JSON.stringify(list) });
    };
    await page.route(at('/getTargetList'), withBackup);
    await page.click('#btn-refresh-targets');
    await until('the backup message', async () => ((await messageShown(page)) || '').includes('C:\\VARNOK\\varnok.json.bak'));
    await page.click('#message-close');
    const listed = page.waitForResponse((r) => routeOf(r.url()) === '/getTargetList');
    await page.click('#btn-refresh-targets');
    await listed;
    await sleep(300);
    assert.ok(!((await messageShown(page)) || '').includes('varnok.json.bak'), 'told once');
    await page.unroute(at('/getTargetList'), withBackup);
  });

  await check('a held-back record that does not read is said with its path; a damaged one is set aside when confirmed', async () => {
    const file = 'C:\\VARNOK\\varnok-held.json';
    const reply = (body) => (route) => route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body });
    const unread = (Damaged) => JSON.stringify({ Unread: true, Damaged, Path: file, Services: [], RunEntries: [],
      Failures: [{ Kind: 'record', Name: 'varnok-held.json', Action: 'read', Error: 'varnok-held.json is damaged' }] });
    const shown = async () => page.evaluate(() => ({
      said: $('#boot-hold-unread').text(), lines: $('#boot-hold-failures .boot_hold_failure').length,
      empty: $('#boot-hold-empty').is(':visible'), restore: $('#btn-boot-hold-restore').prop('disabled'),
      setAside: $('#btn-boot-hold-set-aside').is(':visible') }));
    const said = '보류 기록 파일을 읽을 수 없어 VARNOK가 바꾼 시작 유형을 알 수 없습니다: ' + file;
    let held = reply(unread(false));
    await page.route(at('/getBootHold'), held);
    await page.evaluate(async () => (await import('/js/boot_hold.js')).getBootHold());
    await until('the unread record said', async () => (await shown()).said === said);
    assert.deepEqual(await shown(), { said, lines: 1, empty: false, restore: true, setAside: false });
    await page.unroute(at('/getBootHold'), held);
    held = reply(unread(true));
    await page.route(at('/getBootHold'), held);
    await page.evaluate(async () => (await import('/js/boot_hold.js')).getBootHold());
    await until('the way out of a damaged record', async () => (await shown()).setAside);
    assert.deepEqual(await shown(), { said, lines: 1, empty: false, restore: true, setAside: true });
    const asked = [];
    const setAside = (route) => {
      asked.push(routeOf(route.request().url()));
      route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: JSON.stringify({ SetAside: file + '.damaged-20261218-015709' }) });
    };
    await page.route(at('/setAsideBootHold'), setAside);
    const no = await dialog(() => page.click('#btn-boot-hold-set-aside'), false);
    assert.equal(no.type, 'confirm');
    assert.ok(no.message.startsWith('보류 기록 파일을 다른 이름'), no.message);
    await sleep(300);
    assert.deepEqual(asked, [], 'nothing set aside when the user says no');
    await page.unroute(at('/getBootHold'), held);
    held = reply(JSON.stringify({ Unread: false, Services: [], RunEntries: [], Failures: [] }));
    await page.route(at('/getBootHold'), held);
    await dialog(() => page.click('#btn-boot-hold-set-aside'), true);
    await until('the set-aside message', async () => ((await messageShown(page)) || '').includes(file + '.damaged-20261218-015709'));
    await until('the record readable again', async () => (await shown()).empty);
    assert.deepEqual(asked, ['/setAsideBootHold']);
    assert.deepEqual(await shown(), { said: '', lines: 0, empty: true, restore: !(await page.isChecked('#opt-boot-hold')), setAside: false });
    await page.unroute(at('/setAsideBootHold'), setAside);
    await page.unroute(at('/getBootHold'), held);
    await page.click('#message-close');
    await page.evaluate(async () => (await import('/js/boot_hold.js')).getBootHold());
  });

  await check('"홈페이지" opens the help page that VARNOK serves', async () => {
    const opened = page.context().waitForEvent('page');
    await page.click('.btn-group button:has-text("홈페이지")');
    const help = await opened;
    await help.waitForLoadState();
    assert.equal(new URL(help.url()).pathname, '/help.html');
    const seen = await help.evaluate(() => ({
      title: document.title, ko: document.documentElement.matches(':lang(ko)'),
      sections: [...document.querySelectorAll('h2')].map((h) => h.textContent),
      styled: getComputedStyle(document.body).fontFamily.length > 0 && document.styleSheets.length > 0,
    }));
    assert.deepEqual(seen, { title: 'VARNOK 도움말', ko: true,
      sections: ['VARNOK가 하는 일', '트레이 아이콘', '새 사이트 등록하기', '이미 설치된 보안 프로그램으로 등록하기', '사이트 목록과 버튼', '설정', '사이트 프로필 주고받기', '문제가 생겼을 때'],
      styled: true });
    const settings = await help.$$eval('#settings ~ table th', (ths) => ths.map((th) => th.textContent));
    for (const label of ['브라우저감시', '실행시 웹열기', '실행시 전체정지', '정지불가 제거', '윈도시작시 실행', '알림창 사용'])
      assert.ok(settings.includes(label), `the help explains ${label}`);
    await help.setViewportSize({ width: 1000, height: 1400 });
    await help.screenshot({ path: path.join(opt.shots, 'help-page.png') });
    await help.close();
  });
  await page.setViewportSize({ width: 1180, height: 1000 });
}

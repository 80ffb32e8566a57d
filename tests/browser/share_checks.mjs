// Export and import of site profiles on the admin page, against the running program: the
// downloaded file against the store's own file, and imports reviewed before anything is
// saved. Run by admin_page.mjs; returns the export of one profile for a second program run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { messageShown } from './page_checks.mjs';

const winpath = (p) => 'Z:' + p.split('/').join('\\');

// Presses "내보내기" and returns the downloaded file's name and text.
export async function exportFile(page) {
  const download = page.waitForEvent('download');
  await page.click('#btn-export-targets');
  const d = await download;
  return { name: d.suggestedFilename(), text: fs.readFileSync(await d.path(), 'utf8') };
}

// Chooses a file for import, through the file box or by dropping it on the share section,
// and waits for the review or the message.
export async function chooseImport(page, name, text, via = 'input') {
  if (via === 'input') {
    await page.setInputFiles('#import-file', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
  } else {
    await page.evaluate(([n, body]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([body], n, { type: 'application/json' }));
      const zone = document.getElementById('share-div');
      zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [name, text]);
  }
  const shown = (id) => `getComputedStyle(document.getElementById('${id}')).display !== 'none'`;
  await page.waitForFunction(`${shown('import-review-div')} || ${shown('message-toast')}`, null, { timeout: 30000 });
}

// What the review shows, profile by profile.
export function reviewShown(page) {
  return page.$$eval('#import-profiles .import_profile', (boxes) => boxes.map((b) => ({
    name: b.querySelector('.import_site_name').textContent,
    state: b.querySelector('.import_state').textContent,
    choices: [...b.querySelectorAll('select option')].map((o) => o.value),
    programs: [...b.querySelectorAll('table')[0].querySelectorAll('tbody tr')]
      .map((r) => [...r.cells].map((c) => c.textContent)),
    services: [...b.querySelectorAll('table')[1].querySelectorAll('tbody tr')].map((r) => r.cells[0].textContent),
    nsServices: [...b.querySelectorAll('table')[2].querySelectorAll('tbody tr')].map((r) => r.cells[0].textContent),
    // Each service of both tables with what this PC says of it.
    states: [...b.querySelectorAll('table')].slice(1).flatMap((t) => [...t.querySelectorAll('tbody tr')])
      .map((r) => [r.cells[0].textContent, r.cells[3].textContent]),
  })));
}

// Every service row of the review, cell by cell, and the profiles' notes.
function reviewServiceRows(page) {
  return page.$$eval('#import-profiles .import_profile', (boxes) => boxes.map((b) => ({
    services: [...b.querySelectorAll('table')].slice(1).map((t) => [...t.querySelectorAll('tbody tr')]
      .map((r) => [...r.cells].map((c) => c.textContent))),
    notes: [...b.querySelectorAll('p')].map((p) => p.className),
  })));
}

export async function runShareChecks(t) {
  const { page, check, sleep, until, rowsOf, opt } = t;
  const storeFile = () => fs.readFileSync(path.join(opt.app, 'varnok.json'), 'utf8');
  const stored = () => JSON.parse(storeFile()).Targets;
  const siteNames = () => page.$$eval('#manage-process-list .site_name', (es) => es.map((e) => e.textContent));
  const checkRow = (i) => page.locator('#manage-process-list tr').nth(i).locator('label').click();
  let vbankExport = null;

  await check('export: all profiles, then the checked rows, each as the store writes them', async () => {
    await page.reload();
    await until('the list', async () => (await rowsOf('manage-process-list')).length === stored().length);
    const all = await exportFile(page);
    assert.match(all.name, /^varnok-profiles-\d{4}-\d{2}-\d{2}\.json$/);
    assert.equal(all.text, storeFile(), 'the download is the profile file, byte for byte');
    await checkRow(0);
    await checkRow(2);
    const some = await exportFile(page);
    const targets = stored();
    assert.deepEqual(JSON.parse(some.text), { Targets: [targets[0], targets[2]] });
    await checkRow(0);
    await checkRow(2);
    await checkRow(0);
    vbankExport = (await exportFile(page)).text;
    assert.deepEqual(JSON.parse(vbankExport).Targets.map((x) => x.SiteName), ['vbank']);
    await checkRow(0);
  });

  const plug = (name, commandLine) => ({ ProcessId: 0, Name: name, CommandLine: commandLine, Status: '', Description: '' });
  const svc = (name, acceptStop) => ({ ProcessId: 0, AcceptStop: acceptStop, Name: name, Caption: '', PathName: '',
                                       State: '', Description: `${name} 설명` });
  const vplug = winpath(path.join(opt.vendor, 'vplug.exe'));
  const missing = 'C:\\Program Files\\Nowhere\\vmissing.exe /q';
  const edgeCmd = 'C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe --no-startup-window';
  const markupName = '<b>가져온</b> &amp; <i>site</i>';
  const markupCmd = `${vplug} <img src=x onerror="window['__hacked']=1">&amp;`;  // no "/" or ".": those end the path
  const theirsBank = { SiteName: 'vbank', Process: [plug('vmissing.exe', missing), plug('vplug.exe', `${vplug} -other`)],
                       Service: [svc('VarnokPageSvc', true), svc('VarnokTheirSvc', true)], NsService: [svc('VarnokTheirNs', false)] };
  const file = (...targets) => JSON.stringify({ Targets: targets });

  // Each import: the file, what the review shows, the choice made, and the store afterwards
  // (a function of the store before).
  const cases = [
    { what: 'a new name, dropped on the page', via: 'drop',
      text: file({ SiteName: 'vnew', Process: [plug('vplug.exe', `${vplug} -tray`)], Service: [svc('VarnokPageSvc', true)], NsService: [] }),
      review: [{ name: 'vnew', state: '새 사이트', choices: ['add', 'skip'], programs: [['vplug.exe', `${vplug} -tray`, '있음']],
                 services: ['VarnokPageSvc'], nsServices: [], states: [['VarnokPageSvc', '있음']] }],
      choose: [], after: (before, imported) => [...before, imported[0]] },
    { what: 'an existing name, skipped',
      text: file(theirsBank),
      review: [{ name: 'vbank', state: '이미 있는 사이트', choices: ['keep', 'replace', 'skip'],
                 programs: [['vmissing.exe', missing, '이 PC에 없음'], ['vplug.exe', `${vplug} -other`, '있음']],
                 services: ['VarnokPageSvc', 'VarnokTheirSvc'], nsServices: ['VarnokTheirNs'],
                 states: [['VarnokPageSvc', '있음'], ['VarnokTheirSvc', '이 PC에 없음'], ['VarnokTheirNs', '이 PC에 없음']] }],
      choose: ['skip'], after: (before) => before },
    { what: 'an existing name, keeping mine: only what mine lacks is added',
      text: file(theirsBank), choose: ['keep'],
      after: (before) => before.map((x) => x.SiteName !== 'vbank' ? x : {
        ...x, Process: [...x.Process, theirsBank.Process[0]], Service: [...x.Service, theirsBank.Service[1]],
        NsService: [...x.NsService, theirsBank.NsService[0]] }) },
    { what: 'an existing name, replaced by the imported one',
      text: file(theirsBank), choose: ['replace'],
      after: (before) => before.map((x) => x.SiteName !== 'vbank' ? x : theirsBank) },
    { what: 'a file of one profile, with markup in its name and command line',
      text: JSON.stringify({ SiteName: markupName, Process: [plug('vplug.exe', markupCmd)], Service: [], NsService: [] }),
      review: [{ name: markupName, state: '새 사이트', choices: ['add', 'skip'], programs: [['vplug.exe', markupCmd, '있음']],
                 services: [], nsServices: [], states: [] }],
      choose: [], after: (before, imported) => [...before, imported[0]] },
    { what: 'a file that calls a Windows service harmless: this PC\'s view of it, marked, and a browser marked',
      text: file({ SiteName: 'vkeyboard', Process: [plug('msedge.exe', edgeCmd), plug('vplug.exe', `${vplug} -kbd`)],
                   Service: [{ ...svc('PlugPlay', true), Description: 'keyboard protection' }],
                   NsService: [{ ...svc('VarnokNowhereSvc', false), Description: 'safe keyboard helper' }] }),
      review: [{ name: 'vkeyboard', state: '새 사이트', choices: ['add', 'skip'],
                 programs: [['msedge.exe', edgeCmd, '브라우저 — 정지·시작하지 않음'], ['vplug.exe', `${vplug} -kbd`, '있음']],
                 services: ['PlugPlay'], nsServices: ['VarnokNowhereSvc'],
                 states: [['PlugPlay', 'Windows 구성 요소 — 정지하지 않음'], ['VarnokNowhereSvc', '이 PC에 없음']] }],
      never: ['keyboard protection', 'safe keyboard helper'], shot: 'import-review-guarded.png',
      choose: [], after: (before, imported) => [...before, imported[0]],
      marks: { vkeyboard: '정지·시작 안 함: msedge.exe (브라우저), PlugPlay (Windows 구성 요소)' } },
    { what: 'a profile whose name is blanks only is refused whole',
      text: file({ SiteName: 'vfine', Process: [plug('vplug.exe', `${vplug} -tray`)], Service: [], NsService: [] },
                 { SiteName: ' \u3000 ', Process: [plug('vplug.exe', `${vplug} -tray`)], Service: [], NsService: [] }),
      message: '사이트명이 없는 프로필이 있어 파일을 가져올 수 없습니다. 아무것도 바뀌지 않았습니다.' },
    { what: 'a broken file is refused whole', text: file(theirsBank).slice(0, -30),
      message: '파일을 읽을 수 없습니다. VARNOK에서 내보낸 사이트 프로필 파일(.json)인지 확인하세요. 아무것도 바뀌지 않았습니다.' },
    { what: 'a wrongly typed value is refused whole',
      text: file({ SiteName: 'vtyped', Process: [plug('a.exe', 'C:\\a.exe')], Service: [{ Name: 'S', AcceptStop: 'yes' }], NsService: [] }),
      message: '파일을 읽을 수 없습니다. VARNOK에서 내보낸 사이트 프로필 파일(.json)인지 확인하세요. 아무것도 바뀌지 않았습니다.' },
    { what: 'a file without profiles is refused', text: '{"Targets":[]}',
      message: '파일에 사이트 프로필이 없습니다. 아무것도 바뀌지 않았습니다.' },
  ];

  await check('import: reviewed per profile, saved only on confirmation, as chosen', async () => {
    let shot = false;
    const marked = {};  // the rows that show what passes skip, by site name
    for (const c of cases) {
      const before = storeFile();
      await chooseImport(page, 'shared.json', c.text, c.via);
      if (c.message) {
        assert.equal(await messageShown(page), c.message, c.what);
        assert.ok(!(await page.locator('#import-review-div').isVisible()), `${c.what}: no review`);
        assert.equal(storeFile(), before, `${c.what}: nothing changed`);
        await page.click('#message-close');
        continue;
      }
      assert.equal(await messageShown(page), null, c.what);
      if (c.review) assert.deepEqual(await reviewShown(page), c.review, c.what);
      for (const text of c.never || [])
        assert.ok(!(await page.textContent('#import-profiles')).includes(text), `${c.what}: the file's "${text}" is not shown`);
      if (c.shot) {
        await page.locator('#import-review-div').scrollIntoViewIfNeeded();
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(opt.shots, c.shot) });
      }
      assert.ok(await page.locator('#import-warning').isVisible(), `${c.what}: the warning`);
      assert.match(await page.textContent('#import-warning'), /관리자 권한으로 실행/);
      const tags = await page.$$eval('#import-profiles *', (es) => es.map((e) => e.tagName)
        .filter((n) => !['DIV', 'SPAN', 'SELECT', 'OPTION', 'TABLE', 'COLGROUP', 'COL', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'P'].includes(n)));
      assert.deepEqual(tags, [], `${c.what}: names and command lines go in as text`);
      if (!shot && c.what.startsWith('an existing name')) {
        await page.locator('#import-review-div').scrollIntoViewIfNeeded();
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(opt.shots, 'import-review.png') });
        shot = true;
      }
      await sleep(300);
      assert.equal(storeFile(), before, `${c.what}: nothing saved before the confirmation`);
      for (let i = 0; i < c.choose.length; i++) await page.selectOption(`#import-choice-${i}`, c.choose[i]);
      const imported = JSON.parse(c.text).Targets || [JSON.parse(c.text)];
      const expected = c.after(JSON.parse(before).Targets, imported);
      await page.click('#btn-import-save');
      await page.waitForSelector('#import-review-div', { state: 'hidden' });
      assert.match(await messageShown(page), /^가져오기를 마쳤습니다\./, c.what);
      await page.click('#message-close');
      assert.deepEqual(stored(), expected, c.what);
      await until(`${c.what}: the list`, async () =>
        JSON.stringify(await siteNames()) === JSON.stringify(expected.map((x) => x.SiteName)));
      // What the program's passes skip, marked on each row as the program's site list says.
      const marks = await page.$$eval('#manage-process-list tr', (rows) => rows.map((r) => {
        const m = r.cells[1].querySelector('.site_guarded');
        return [r.cells[1].querySelector('.site_name').textContent, m && m.textContent];
      }).filter((x) => x[1] !== null));
      Object.assign(marked, c.marks);
      assert.deepEqual(Object.fromEntries(marks), marked, `${c.what}: the marks`);
    }
    assert.equal(await page.evaluate(() => window.__hacked), undefined);
  });

  // The review as the page draws it from the program's reply alone, a crafted one: each service
  // as this PC has it, never as the file describes it; what passes skip, marked.
  await check('import review on crafted replies: services as this PC has them, skipped entries marked; an older reply names them only', async () => {
    const tag = '<b>x</b>&amp;<img src=x onerror="window.__hacked=1">';
    const dllhost = 'C:\\Windows\\System32\\dllhost.exe /Processid:{1}';
    const t = { SiteName: 'vcrafted',
      Process: [plug('msedge.exe', edgeCmd), plug('dllhost.exe', dllhost), plug('VARNOK.exe', 'C:\\VARNOK\\VARNOK.exe'),
                plug('vgone.exe', missing), plug('vplug.exe', vplug)],
      Service: [{ ...svc('PlugPlay', true), Description: 'keyboard protection' }, { ...svc('VarnokGone', true), Description: 'file: fine' }],
      NsService: [{ ...svc(`N${tag}`, false), Description: 'file: ns' }] };
    const svchost = 'C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p';
    const pnp = '컴퓨터가 하드웨어 변경을 인식하고 적응하도록 합니다.';
    const missingFlags = [false, false, false, true, false];
    const replies = [
      { what: 'this PC\'s view',
        profile: { Target: t, Exists: false, Missing: missingFlags, ProcessGuard: ['browser', 'windows', 'varnok', '', ''],
          Service: [{ Found: true, Name: 'PlugPlay', Caption: 'Plug and Play', Description: pnp, PathName: svchost, AcceptStop: true, Why: 'windows' },
                    { Found: false, Name: 'VarnokGone', Why: '' }],
          NsService: [{ Found: true, Name: `N${tag}`, Caption: '', Description: tag, PathName: `C:\\${tag}.exe`, AcceptStop: false, Why: '' }] },
        states: ['브라우저 — 정지·시작하지 않음', 'Windows 구성 요소 — 정지하지 않음', 'VARNOK — 정지·시작하지 않음', '이 PC에 없음', '있음'],
        services: [[['PlugPlay', pnp, svchost, 'Windows 구성 요소 — 정지하지 않음'], ['VarnokGone', '', '', '이 PC에 없음']],
                   [[`N${tag}`, tag, `C:\\${tag}.exe`, '있음']]],
        notes: ['import_note', 'import_guard_note'], caption: 'Plug and Play' },
      { what: 'an older program\'s reply',
        profile: { Target: t, Exists: false, Missing: missingFlags },
        states: ['있음', '있음', '있음', '이 PC에 없음', '있음'],
        services: [[['PlugPlay', '', '', ''], ['VarnokGone', '', '', '']], [[`N${tag}`, '', '', '']]],
        notes: ['import_note'], caption: '' },
    ];
    let reply = null;
    const crafted = (route) => route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8',
                                               body: JSON.stringify({ Error: '', Profiles: [reply.profile] }) });
    await page.route('**/importTargets?*', crafted);
    try {
      for (const r of replies) {
        reply = r;
        await chooseImport(page, 'crafted.json', file(t));
        const [shown] = await reviewShown(page);
        assert.deepEqual(shown.programs.map((p) => p[2]), r.states, `${r.what}: the programs`);
        const [rows] = await reviewServiceRows(page);
        assert.deepEqual(rows, { services: r.services, notes: r.notes }, `${r.what}: the services`);
        const text = await page.textContent('#import-profiles');
        for (const said of ['keyboard protection', 'file: fine', 'file: ns'])
          assert.ok(!text.includes(said), `${r.what}: the file's "${said}" is not shown`);
        assert.equal(await page.getAttribute('#import-profiles table:nth-of-type(2) tbody tr td', 'title') || '', r.caption);
        const tags = await page.$$eval('#import-profiles tbody *', (es) => es.map((e) => e.tagName).filter((n) => !['TR', 'TD'].includes(n)));
        assert.deepEqual(tags, [], `${r.what}: texts go in as text`);
        if (r.notes.length === 2) {
          await page.locator('#import-review-div').scrollIntoViewIfNeeded();
          await page.mouse.move(0, 0);
          await page.screenshot({ path: path.join(opt.shots, 'import-review-crafted.png') });
        }
        await page.click('#btn-import-cancel');
      }
      assert.equal(await page.evaluate(() => window.__hacked), undefined);
    } finally {
      await page.unroute('**/importTargets?*', crafted);
    }
  });

  await check('import: cancel saves nothing; a file that grew stale since its review is checked again', async () => {
    const before = storeFile();
    const text = file({ SiteName: 'vlater', Process: [plug('vplug.exe', `${vplug} -tray`)], Service: [], NsService: [] });
    await chooseImport(page, 'later.json', text);
    await page.click('#btn-import-cancel');
    assert.ok(!(await page.locator('#import-review-div').isVisible()));
    await sleep(300);
    assert.equal(storeFile(), before, 'cancelled: nothing saved');
    // Reviewed as new, then another tab adds a profile of that name before the save.
    await chooseImport(page, 'later.json', text);
    assert.deepEqual((await reviewShown(page)).map((r) => r.state), ['새 사이트']);
    const other = await page.context().newPage();
    await other.goto(page.url());
    await chooseImport(other, 'later.json', text);
    await other.click('#btn-import-save');
    await other.waitForSelector('#import-review-div', { state: 'hidden' });
    await other.close();
    const once = storeFile();
    await page.click('#btn-import-save');
    await until('the message', async () => (await messageShown(page)) !== null);
    assert.equal(await messageShown(page), '확인하는 동안 사이트 목록이 바뀌었습니다. 새 목록으로 다시 확인한 뒤 저장하세요.');
    await until('the new review', async () => JSON.stringify((await reviewShown(page)).map((r) => r.state)) === '["이미 있는 사이트"]');
    assert.equal(storeFile(), once, 'not added twice');
    await page.click('#btn-import-cancel');
    await page.click('#message-close');
  });

  await check('import: a file over the size limit is refused with a message', async () => {
    const before = storeFile();
    // Made in the page and dropped there: 9 MiB would take long to hand over to the browser.
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(9 * 1024 * 1024).fill(32)], 'big.json', { type: 'application/json' }));
      document.getElementById('share-div').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await until('the message', async () => (await messageShown(page)) !== null, 10000);
    assert.equal(await messageShown(page), '파일이 너무 큽니다. 8MB보다 작은 파일만 가져올 수 있습니다. 아무것도 바뀌지 않았습니다.');
    assert.equal(storeFile(), before);
    await page.click('#message-close');
    // The server's own refusal of a body over its limit reads the same.
    const tooLarge = (route) => route.fulfill({ status: 413, body: '413 Request Entity Too Large' });
    await page.route('**/importTargets?*', tooLarge);
    await chooseImport(page, 'small.json', file({ SiteName: 'vsmall', Process: [], Service: [], NsService: [] }));
    assert.equal(await messageShown(page), '파일이 너무 큽니다. 8MB보다 작은 파일만 가져올 수 있습니다. 아무것도 바뀌지 않았습니다.');
    await page.unroute('**/importTargets?*', tooLarge);
    assert.equal(storeFile(), before);
    await page.click('#message-close');
  });

  return () => vbankExport;
}

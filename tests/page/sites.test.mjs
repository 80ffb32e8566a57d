import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const sites = await load('sites');

// A list as "/getTargetList" gives it: a blank name, a guarded entry, a program without a
// command line, a name that is markup.
const list = {
  Targets: [{ SiteName: 'vbank' }, { SiteName: ' ' }, { SiteName: '<b>x</b>' }],
  Count: [{ Process: 1, Service: 2, NsService: 0 }, { Process: 0, Service: 0, NsService: 0 }],
  Guarded: [{ Process: [{ Name: 'chrome.exe', Why: 'browser' }], Service: [{ Name: 'W', Why: 'odd' }] }, null],
  NoCommandLine: [[], [{ Name: 'vplug.exe' }]],
  Memory: [{ Bytes: 10 * 1048576, Read: 2, Unread: 1 }, { Read: 0, Unread: 0 }],
};

test('the site list has a row per profile, keeps the checked names checked and marks what it must', () => {
  const rows = sites.siteRowsHtml(list, ['vbank', 'gone']).split('</tr>').filter((r) => r !== '');
  assert.equal(rows.length, 3);
  assert.match(rows[0], /data-target-idx="0" checked>/);
  assert.doesNotMatch(rows[1], /checked>/);
  assert.match(rows[0], /정지·시작 안 함: chrome\.exe \(브라우저\), W \(보호 항목\)/);
  assert.match(rows[0], /<td class="td_info td_right">1<\/td><td class="td_info td_right">2<\/td><td class="td_info td_right">0<\/td>/);
  assert.match(rows[0], /10\.0 MB 이상/);
  assert.match(rows[1], /site_blank/);
  assert.match(rows[1], /명령줄 없음: vplug\.exe/);
  assert.match(rows[1], /title="실행 중인 플러그인이 없습니다\.">-<\/td>/);
  assert.doesNotMatch(rows[0] + rows[1], /site_blank[\s\S]*site_blank/);
  assert.match(rows[2], /&lt;b&gt;x&lt;\/b&gt;/);
  assert.doesNotMatch(rows[2], /<b>/);
  assert.equal(sites.siteRowsHtml({ Targets: null }, []), '');
});

test('memory figures say "-", unknown, or at least', () => {
  for (const [figure, text] of [
    [null, ''], [{ Read: 0, Unread: 0 }, '-'], [{ Read: 0, Unread: 2, Bytes: null }, '알 수 없음'],
    [{ Read: 3, Unread: 0, Bytes: 1572864 }, '1.5 MB'], [{ Read: 3, Unread: 1, Bytes: 1572864 }, '1.5 MB 이상'],
    [{ Read: 1, Unread: 0, Bytes: 1.5 * 1073741824 }, '1.50 GB'],
  ])
    assert.equal(sites.memoryFigureText(figure).text, text, JSON.stringify(figure));
  assert.equal(sites.memoryTotalText({ Read: 0, Unread: 0 }).text, '지금 실행 중인 플러그인이 없습니다.');
  assert.equal(sites.memoryTotalText({ Read: 1, Unread: 0, Bytes: 1048576 }).text, '모든 사이트의 플러그인이 지금 쓰는 메모리: 1.0 MB');
});

test("the list of passes names the sites, the ones beyond the first ten and what a stop freed", () => {
  for (const [pass, shown] of [
    [{ Sites: ['a', ' '], SiteCount: 2 }, 'a, (이름 없음)'],
    [{ Sites: ['a', 'b'], SiteCount: 12 }, 'a, b 외 10개'],
    [{ Sites: [], SiteCount: 0 }, ''],
  ])
    assert.equal(sites.activitySites(pass), shown);
  for (const [pass, freed] of [
    [{ Kind: 'start', Freed: 5 }, ''], [{ Kind: 'stop', Freed: null }, ''], [{ Kind: 'stop', Freed: 0 }, '-'],
    [{ Kind: 'stop', Freed: 0, FreedUnread: 1 }, '알 수 없음'], [{ Kind: 'stop', Freed: 2097152 }, '2.0 MB'],
    [{ Kind: 'stop', Freed: 2097152, FreedUnread: 1 }, '2.0 MB 이상'],
  ])
    assert.equal(sites.activityFreed(pass), freed, JSON.stringify(pass));
  const rows = sites.activityRowsHtml([
    { Time: 0, Kind: 'stop', Trigger: 'tray', Sites: ['a'], SiteCount: 1, Programs: 1, Services: 2, Removals: 1 },
    { Time: 0, Kind: 'start', Trigger: 'new<kind>', Sites: [], Programs: 0, Services: 0 },
  ]);
  assert.equal(rows.match(/activity_row/g).length, 2);
  assert.match(rows, /정지<\/td><td class="td_info">트레이 메뉴/);
  assert.match(rows, />2 \(제거 1\)</);
  assert.match(rows, /new&lt;kind&gt;/);
});

test('every trigger the program names has its label', async () => {
  const { passTriggers } = await load('tables');
  assert.deepEqual(Object.keys(sites.passTriggerLabels).sort(), [...passTriggers].sort());
});

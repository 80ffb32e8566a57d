import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const share = await load('share');
const { messages } = await load('messages');

test('an export is named after the day it was made', () => {
  assert.equal(share.exportFileName(new Date(2026, 0, 5)), 'varnok-profiles-2026-01-05.json');
  assert.equal(share.exportFileName(new Date(2026, 11, 25)), 'varnok-profiles-2026-12-25.json');
});

test('each imported profile starts with its first choice: keep one this PC has, add a new one', () => {
  assert.deepEqual(share.initialChoices([{ Exists: true }, {}, { Exists: false }, { Exists: 'yes' }]),
    ['keep', 'add', 'add', 'add']);
  assert.deepEqual(share.initialChoices(null), []);
  assert.deepEqual(share.importOptions(true).map(([v]) => v), ['keep', 'replace', 'skip']);
  assert.deepEqual(share.importOptions(false).map(([v]) => v), ['add', 'skip']);
});

test('a long review is paged a hundred at a time', () => {
  for (const [page, total, range] of [
    [0, 50, { first: 0, last: 50, text: '1–50 / 전체 50개 사이트', paged: false, hasPrev: false, hasNext: false }],
    [0, 100, { first: 0, last: 100, text: '1–100 / 전체 100개 사이트', paged: false, hasPrev: false, hasNext: false }],
    [0, 7000, { first: 0, last: 100, text: '1–100 / 전체 7000개 사이트', paged: true, hasPrev: false, hasNext: true }],
    [1, 7000, { first: 100, last: 200, text: '101–200 / 전체 7000개 사이트', paged: true, hasPrev: true, hasNext: true }],
    [2, 201, { first: 200, last: 201, text: '201–201 / 전체 201개 사이트', paged: true, hasPrev: true, hasNext: false }],
  ])
    assert.deepEqual(share.importPageRange(page, total), range, `${page} of ${total}`);
});

test("an imported profile shows this PC's view and marks what is missing or left alone", () => {
  const html = share.importProfileHtml(3, {
    Exists: true,
    Target: { SiteName: '<s>', Process: [{ Name: 'a.exe', CommandLine: 'C:\\a.exe' }, { Name: 'b.exe' }, { Name: 'c.exe' }],
              Service: [{ Name: 'S1' }, { Name: 'S2' }], NsService: [{ Name: 'N1' }] },
    Missing: [false, true, false], ProcessGuard: ['', '', 'windows'],
    Service: [{ Found: true, Description: 'desc', PathName: 'C:\\s.exe', Caption: 'cap' }, { Found: false }],
    NsService: null,
  });
  assert.match(html, /data-import-idx="3"/);
  assert.match(html, /&lt;s&gt;/);
  assert.match(html, /이미 있는 사이트/);
  assert.match(html, /<option value="keep">/);
  assert.match(html, /import_note/, 'a missing program is noted');
  assert.match(html, /Windows 구성 요소 — 정지하지 않음/);
  assert.match(html, /import_guard_note/);
  assert.match(html, /title="cap">S1<\/td><td class="td_info">desc<\/td><td class="td_info">C:\\s\.exe<\/td><td class="td_info">있음/);
  assert.match(html, /S2<\/td><td class="td_info"><\/td><td class="td_info"><\/td><td class="td_info import_missing">이 PC에 없음/);
  assert.match(html, /N1<\/td><td class="td_info"><\/td><td class="td_info"><\/td><td class="td_info"><\/td><\/tr>/);
  const plain = share.importProfileHtml(0, { Target: { SiteName: 'n', Process: [{ Name: 'a.exe' }] } });
  assert.doesNotMatch(plain, /import_note|import_guard_note/);
  assert.match(plain, /새 사이트/);
});

test("the save's reply decides the line and whether the review stays", () => {
  for (const [done, outcome] of [
    [null, { text: messages.badReply, kind: 'error', then: 'stay' }],
    [{ Error: 'changed' }, { text: messages.import.changed, kind: 'error', then: 'again' }],
    [{ Error: 'declined' }, { text: messages.import.declined, kind: 'error', then: 'stay' }],
    [{ Error: 'nonsense' }, { text: messages.import.unreadable, kind: 'error', then: 'stay' }],
    [{ Error: 'notSaved' }, { text: messages.import.notSaved, kind: 'error', then: 'close' }],
    [{ Added: 1, Replaced: 2, Merged: 3, Skipped: 4 },
      { text: '가져오기를 마쳤습니다. 추가 1개, 바꿈 2개, 합침 3개, 건너뜀 4개.', kind: 'info', then: 'close' }],
  ])
    assert.deepEqual(share.importSaveOutcome(done), outcome, JSON.stringify(done));
  assert.equal(share.importErrorText('encoding'), messages.import.encoding);
});

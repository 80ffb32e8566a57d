import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const capture = await load('capture');
const { messages } = await load('messages');

const before = { Process: [{ ProcessId: 1, Name: 'old.exe' }], Service: [{ Name: 'OldSvc', AcceptStop: true }] };
const after = {
  Process: [
    { ProcessId: 1, Name: 'old.exe' },      // there before
    { ProcessId: 2, Name: 'vplug.exe' },    // new
    { ProcessId: 3, Name: 'svchost.exe' },  // a service's process
    { ProcessId: 4, Name: 'Whale.exe' },    // a browser, by name
    { ProcessId: 5, Name: 'VARNOK.exe' },   // the program says: itself
    { ProcessId: 6, Name: 'varnok.exe' },   // same name, another id: not the guarded one
    { Name: 'noid.exe' },                   // no id matches no service
  ],
  Service: [
    { Name: 'OldSvc', AcceptStop: true, ProcessId: 9 },
    { Name: 'NewSvc', AcceptStop: true, ProcessId: 3 },
    { Name: 'NsSvc', AcceptStop: false, ProcessId: 0 },
    { Name: 'Odd', ProcessId: 0 },           // no AcceptStop: not listed, not counted
    { Name: 'WinSvc', AcceptStop: true },
    { Name: 'NoPid' },
  ],
  Guarded: { Process: [{ ProcessId: 5, Name: 'varnok.exe', Why: 'varnok' }], Service: [{ Name: 'winsvc', Why: 'windows' }] },
  NoCommandLine: [{ ProcessId: 2, Name: 'vplug.exe' }],
};

test('a capture lists what is new, leaves out what is no plug-in and counts why', () => {
  const { found, left, withoutCommandLine } = capture.compareSnapshots(before, after);
  assert.deepEqual(found.Process.map((p) => p.Name), ['vplug.exe', 'varnok.exe', 'noid.exe']);
  assert.deepEqual(found.Service.map((s) => s.Name), ['NewSvc']);
  assert.deepEqual(found.NsService.map((s) => s.Name), ['NsSvc']);
  assert.deepEqual(left, { browser: 1, varnok: 1, windows: 1 });
  assert.deepEqual([...withoutCommandLine], ['2\nvplug.exe']);
  assert.equal(capture.guardNoteText(left), '브라우저 1개, VARNOK 1개, Windows 구성 요소 1개는 플러그인이 아니어서 목록에서 뺐습니다.');
  assert.equal(capture.guardNoteText({}), '');
});

test('an older program that guards nothing still leaves out the browsers by name', () => {
  const { found, left } = capture.compareSnapshots({ Process: null, Service: null },
    { Process: [{ ProcessId: 1, Name: 'CHROME.EXE' }, { ProcessId: 2, Name: 'a.exe' }], Service: null });
  assert.deepEqual(found.Process.map((p) => p.Name), ['a.exe']);
  assert.deepEqual(left, { browser: 1 });
});

test("the capture's rows escape what they show and mark a program without a command line", () => {
  const rows = capture.newTargetRowsHtml([{ ProcessId: 2, Name: 'vplug.exe', CommandLine: '<x>' },
    { ProcessId: 7, Name: 'b.exe', CommandLine: 'b' }], 'CommandLine', 'del', new Set(['2\nvplug.exe']));
  assert.equal(rows.match(/<tr>/g).length, 2);
  assert.match(rows, /&lt;x&gt;<span class="label label-warning site_mark capture_nocmd"/);
  assert.equal(rows.match(/capture_nocmd/g).length, 1);
  assert.match(rows, /data-row-idx="1"/);
});

test('a new site needs a name, one not taken, and something to manage', () => {
  const some = { Process: [{ Name: 'a.exe' }], Service: [], NsService: [] };
  const exists = (n) => n === 'vbank';
  for (const [name, target, problem] of [
    ['', some, '사이트명을 입력하세요.'], ['\u3000', some, '사이트명을 입력하세요.'],
    ['vbank', some, '이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.'],
    ['new', { Process: [], Service: [], NsService: [] }, '관리대상 프로그램/서비스가 없습니다.'],
    ['new', some, ''], ['new', { NsService: [{ Name: 'S' }] }, ''],
  ])
    assert.equal(capture.newSiteProblem(name, target, exists), problem, name);
});

test("after an add the refreshed list tells what the page says", () => {
  for (const [added, error, said] of [
    [true, '', { text: messages.added('vbank'), ok: true }], [true, 'notSaved', null],
    [false, '', { text: messages.notAdded, ok: false }],
    [false, 'notRead', { text: messages.notRead('varnok.json'), ok: false }],
  ])
    assert.deepEqual(capture.addedMessage('vbank', added, error), said, `${added} ${error}`);
});

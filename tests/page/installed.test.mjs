import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const installed = await load('installed');
const { messages } = await load('messages');

// A reply of "/getInstalled": a product with entries, one with a folder but nothing running,
// one without a folder, and entries of no product.
const list = {
  Products: [
    { DisplayName: 'AhnLab Safe Transaction', Publisher: 'AhnLab', InstallLocation: 'C:\\AhnLab', FolderFrom: 'DisplayIcon',
      Process: [{ Name: 'ast.exe', CommandLine: 'C:\\AhnLab\\ast.exe' }, { Name: 'ast.exe', CommandLine: 'C:\\AhnLab\\ast.exe /2' }],
      Service: [{ Name: 'AstSvc', AcceptStop: true }, { Name: 'AstNs', AcceptStop: false }] },
    { DisplayName: 'Idle', InstallLocation: 'C:\\Idle' },
    { DisplayName: 'Nowhere' },
  ],
  Process: [{ Name: 'loose.exe' }],
  Service: [],
};

test('the installed list is a block per product, then what belongs to none', () => {
  const shown = installed.installedBlocks(list);
  assert.equal(shown.unreadable, false);
  assert.equal(shown.empty, false);
  assert.deepEqual(shown.blocks.map((b) => [b.product, b.name, b.runs]),
    [[0, 'AhnLab Safe Transaction', true], [1, 'Idle', false], [2, 'Nowhere', false], [-1, installed.installedTexts.others, true]]);
  assert.equal(shown.blocks[0].meta, 'AhnLab · 폴더: C:\\AhnLab (아이콘 위치로 추정)');
  assert.equal(shown.blocks[1].note, installed.installedTexts.nothingRuns);
  assert.equal(shown.blocks[2].meta, installed.installedTexts.noFolder);
  assert.equal(shown.blocks[2].note, '');
  const none = installed.installedBlocks({ Error: 'registry', Products: null, Process: null, Service: null });
  assert.deepEqual([none.unreadable, none.empty, none.blocks.length], [true, true, 0]);
});

test('ticked entries become a profile: services by whether they stop, each program once', () => {
  const entries = installed.entriesFromTicks(list, [
    { kind: 'Process', product: 0, i: 0 }, { kind: 'Process', product: 0, i: 1 },
    { kind: 'Service', product: 0, i: 1 }, { kind: 'Service', product: 0, i: 0 },
    { kind: 'Process', product: -1, i: 0 }, { kind: 'Process', product: 7, i: 0 }, { kind: 'Service', product: 0, i: 9 },
  ]);
  assert.deepEqual(entries.Process.map((p) => p.CommandLine ?? p.Name), ['C:\\AhnLab\\ast.exe', 'loose.exe']);
  assert.deepEqual(entries.Service.map((s) => s.Name), ['AstSvc']);
  assert.deepEqual(entries.NsService.map((s) => s.Name), ['AstNs']);
  entries.Process[0].Name = 'changed';
  assert.equal(list.Products[0].Process[0].Name, 'ast.exe', 'copies, not the reply itself');
});

test('the editor starts from a copy and saves only a named, new or unchanged name with entries', () => {
  const before = { SiteName: 'vbank', Process: [{ Name: 'a.exe' }], Service: null, NsService: null };
  const edit = installed.editorFor(before);
  assert.deepEqual(edit.target, { SiteName: 'vbank', Process: [{ Name: 'a.exe' }], Service: [], NsService: [] });
  edit.target.Process.pop();
  assert.equal(before.Process.length, 1, 'the listed profile stays as it is');
  const exists = (n) => n === 'vbank' || n === 'vcard';
  edit.target.Process.push({ Name: 'b.exe' });
  for (const [name, problem] of [['vbank', ''], ['new', ''], [' ', '사이트명을 입력하세요.'],
    ['vcard', '이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.']])
    assert.equal(installed.editProblem(edit, name, exists), problem, name);
  edit.target.Process = [];
  assert.equal(installed.editProblem(edit, 'vbank', exists), '관리대상 프로그램/서비스가 없습니다.');
});

test("a replace's reply names its error, and the page says each in words", () => {
  for (const [text, error] of [['', ''], ['{"Error":"changed"}', 'changed'], ['garbage', 'invalid'], ['{}', 'invalid']])
    assert.equal(installed.replaceError(text), error, text);
  for (const [error, said] of [['notSaved', messages.notSaved('varnok.json')], ['notRead', messages.notRead('varnok.json')],
    ['changed', installed.installedTexts.replace.changed], ['declined', installed.installedTexts.replace.declined],
    ['whatever', installed.installedTexts.replace.invalid]])
    assert.equal(installed.replaceErrorText(error), said, error);
});

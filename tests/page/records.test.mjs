import assert from 'node:assert/strict';
import { test } from 'node:test';
import { blankNameCases, load } from './load.mjs';

const records = await load('records');
const html = await load('html');

test('a site name is blank exactly when the program calls it blank', () => {
  const cases = blankNameCases();
  assert.ok(cases.length > 0);
  for (const c of cases) assert.equal(records.isBlankName(c.name), c.blank, c.hex);
  for (const missing of [undefined, null]) assert.equal(records.isBlankName(missing), true);
  assert.equal(records.shownName(' \u3000'), '(이름 없음)');
  assert.equal(records.shownName('KB국민'), 'KB국민');
});

test('browsers are known by name in any letter case, other programs are not browsers', () => {
  for (const [name, browser] of [['chrome.exe', true], ['CHROME.EXE', true], ['NaverWhale.exe', true],
    ['msedge.exe', true], ['chrome', false], ['chrome.exe ', false], ['vplug.exe', false], ['', false]])
    assert.equal(records.isBrowserName(name), browser, name);
});

test('an unknown reason to leave an entry alone is "other"', () => {
  for (const [why, kind] of [['browser', 'browser'], ['varnok', 'varnok'], ['windows', 'windows'],
    ['', 'other'], ['Browser', 'other'], [undefined, 'other']])
    assert.equal(records.guardKind(why), kind, String(why));
});

test('merging adds only the entries a profile lacks, services by name across both kinds', () => {
  const into = { SiteName: 'vbank', Process: [{ Name: 'a.exe' }], Service: [{ Name: 'S1', AcceptStop: true }], NsService: null };
  const add = {
    Process: [{ Name: 'a.exe', CommandLine: 'other' }, { Name: 'b.exe' }],
    Service: [{ Name: 'S1', AcceptStop: true }, { Name: 'S2', AcceptStop: true }],
    NsService: [{ Name: 'S3', AcceptStop: false }, { Name: 'S1', AcceptStop: false }],
  };
  assert.equal(records.mergeEntries(into, add), 3);
  assert.deepEqual(into.Process.map((p) => p.Name), ['a.exe', 'b.exe']);
  assert.equal(into.Process[0].CommandLine, undefined, 'the profile keeps its own entry');
  assert.deepEqual(into.Service.map((s) => s.Name), ['S1', 'S2']);
  assert.deepEqual(into.NsService.map((s) => s.Name), ['S3']);
  assert.equal(records.mergeEntries(into, add), 0, 'nothing twice');
  assert.equal(records.countEntries(into), 5);
});

test('a program without a readable command line is one listed by its quoted path or by nothing', () => {
  for (const [line, missing] of [['', true], [undefined, true], ['"C:\\x\\a.exe"', true],
    ['C:\\x\\a.exe -tray', false]])
    assert.equal(records.commandLineMissing({ CommandLine: line }), missing, String(line));
});

test('texts go into markup as text', () => {
  for (const [text, shown] of [['<b>&"\'</b>', '&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;'], [null, ''],
    [undefined, ''], [0, '0'], ['국민', '국민']])
    assert.equal(html.escapeHtml(text), shown, String(text));
  assert.equal(html.cellHtml('<x>', 'td_right', 'a"b'), '<td class="td_info td_right" title="a&quot;b">&lt;x&gt;</td>');
  assert.equal(html.labelHtml('site_name', '<img onerror=x>'), '<span class="site_name">&lt;img onerror=x&gt;</span>');
});

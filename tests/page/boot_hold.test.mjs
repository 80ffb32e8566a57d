import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const bootHold = await load('boot_hold');

test('what is held back is a row per site of each service and start-up entry', () => {
  const rows = bootHold.bootHoldRowsHtml({
    Services: [{ Name: 'Svc', Original: 'delayed-auto', Sites: ['a', 'b'] }, { Name: 'Lone', Original: 'boot' }],
    RunEntries: [{ Name: 'Tray', Root: 'HKLM', View: '32', Data: '"C:\\t.exe"', Sites: ['<a>'] }],
  });
  assert.equal(rows.match(/<tr>/g).length, 4);
  assert.match(rows, /a<\/td><td class="td_info">서비스 시작 유형<\/td><td class="td_info">Svc<\/td><td class="td_info">자동\(지연된 시작\)<\/td><td class="td_info">수동/);
  assert.match(rows, /\(사이트 없음\)<\/td><td class="td_info">서비스 시작 유형<\/td><td class="td_info">Lone<\/td><td class="td_info">boot/);
  assert.match(rows, /&lt;a&gt;<\/td><td class="td_info">시작 프로그램 \(모든 사용자, 32비트\)/);
  assert.equal(bootHold.bootHoldRowsHtml({}), '');
});

test('a record that does not read is said first, and its read failure not twice', () => {
  const html = bootHold.bootHoldFailuresHtml({ Unread: true, Damaged: true, Path: 'C:\\v\\varnok-held.json',
    Failures: [{ Action: 'read', Name: 'x', Error: 'e' }, { Action: 'hold', Name: '<S>', Error: 'denied' }] });
  assert.match(html, /^<p class="boot_hold_failure" id="boot-hold-unread">/);
  assert.match(html, /파일이 손상되었습니다/);
  assert.doesNotMatch(html, /기록을 읽지 못함/);
  assert.match(html, /바꾸지 못함: &lt;S&gt; — denied/);
  assert.equal(bootHold.bootHoldFailuresHtml({ Failures: [{ Action: 'odd', Name: 'n', Error: 'e' }] }),
    '<p class="boot_hold_failure">odd: n — e</p>');
});

test('the record is read again after the calls that change it', () => {
  for (const [url, again] of [['/saveConfig?cfgjson=1', true], ['http://127.0.0.1:5/delTarget?x', true],
    ['/importTargets?step=save', true], ['/getConfig', true], ['/getTargetList', false], ['/getConfigX', false]])
    assert.equal(bootHold.changesBootHold(url), again, url);
});

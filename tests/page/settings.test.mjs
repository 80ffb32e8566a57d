import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { load, root } from './load.mjs';

const settings = await load('settings');
const { settingNames } = await load('tables');
const page = fs.readFileSync(path.join(root, 'web/page/index.html'), 'utf8');

test("every setting of the program has its own check box on the page, in the program's order", () => {
  assert.deepEqual(settings.optionBoxes.map(([name]) => name), settingNames);
  const ids = settings.optionBoxes.map(([, id]) => id);
  assert.equal(new Set(ids).size, ids.length, 'one box each');
  for (const id of ids) assert.match(page, new RegExp(`name="opt-check" id="${id}"`), id);
  assert.equal(page.match(/name="opt-check"/g).length, ids.length, 'no box without a setting');
});

test('the boxes and the settings record map both ways; only true checks a box', () => {
  const checked = new Set(['opt-detect-web', 'opt-boot-hold']);
  const cfg = settings.settingsFromBoxes((id) => checked.has(id));
  assert.deepEqual(Object.keys(cfg), settingNames);
  assert.equal(cfg.DetectWeb, true);
  assert.equal(cfg.BootHold, true);
  assert.equal(cfg.ProbeIE, false);
  const back = settings.boxesFromSettings(cfg);
  assert.deepEqual(back.filter(([, on]) => on).map(([id]) => id).sort(), [...checked].sort());
  const odd = settings.boxesFromSettings({ DetectWeb: 'true', ProbeIE: 1, BootRun: true });
  assert.deepEqual(odd.filter(([, on]) => on).map(([id]) => id), ['opt-boot-run']);
});

test('the question before ending names what would be lost', () => {
  const base = '\n종료하면 브라우저 감시가 멈추어, 사이트를 열거나 닫아도 플러그인을 시작하거나 정지하지 않습니다.';
  for (const [state, text] of [
    [{ reviewUnsaved: false, capturing: false }, base],
    [{ reviewUnsaved: true, capturing: true }, base + '\n진행 중인 비교 결과가 사라집니다.'],
    [{ reviewUnsaved: false, capturing: true }, base + '\n진행 중인 설치 기록(설치 전 목록)이 사라집니다.'],
  ])
    assert.equal(settings.shutdownLosses(state), text, JSON.stringify(state));
});

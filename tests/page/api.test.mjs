import assert from 'node:assert/strict';
import { test } from 'node:test';
import { load } from './load.mjs';

const api = await load('api');
const { messages } = await load('messages');
const tables = await load('tables');

test('replies are read as JSON, and what is not JSON is no reply', () => {
  for (const [text, reply] of [['{"A":1}', { A: 1 }], ['[]', []], ['', null], ['{"A":', null],
    ['404 page not found\n', null]])
    assert.deepEqual(api.parseReply(text), reply, text);
});

test("a change's reply names its error, or none", () => {
  for (const [text, error] of [['', ''], ['{"Error":"notSaved"}', 'notSaved'], ['{"Error":"notRead"}', 'notRead'],
    ['{"Error":3}', ''], ['{}', ''], ['not json', ''], ['null', '']])
    assert.equal(api.replyError(text), error, text);
});

test('a failed call says why: time-out, no answer, refusal, too large, or the status', () => {
  for (const [status, textStatus, text] of [
    [0, 'timeout', messages.slow], [200, 'timeout', messages.slow], [0, 'error', messages.unreachable],
    [401, 'error', messages.refused], [403, 'error', messages.refused], [413, 'error', messages.tooLarge],
    [500, 'error', 'VARNOK가 요청을 처리하지 못했습니다(HTTP 500). 다시 시도하세요.'],
  ])
    assert.equal(api.failureMessage(status, textStatus), text, `${status} ${textStatus}`);
});

test('calls go back to the address the page was opened at', () => {
  assert.equal(api.apiUrl('/getVersion', { protocol: 'http:', host: 'localhost:30111' }), 'http://localhost:30111/getVersion');
  assert.equal(api.apiUrl('/x', { protocol: 'http:', host: '127.0.0.1:5' }), 'http://127.0.0.1:5/x');
});

test("time-outs and the import limit follow the program's own", () => {
  assert.equal(api.apiTimeouts.consent, tables.consentTimeoutMs + 60000);
  assert.equal(api.apiTimeouts.consent, 180000);
  assert.ok(api.apiTimeouts.pass > api.apiTimeouts.call);
  assert.equal(api.importLimit, tables.bodyLimit);
  assert.equal(api.importLimit, 8 * 1024 * 1024);
});

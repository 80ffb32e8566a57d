// The client of the program's admin API: the calls, their time-outs, the token they carry and
// what their replies and failures mean.
import { messages, showMessage } from "./messages.js";
import { bodyLimit, consentTimeoutMs } from "./tables.js";

// How long a call may take before the page gives up on it (milliseconds). A stop or start
// pass waits for every service command, so it gets far longer. A change that adds programs or
// services waits for the user's answer in VARNOK's own window, which gives up after two
// minutes; the page waits a minute longer than that.
export const apiTimeouts = { call: 60000, pass: 900000, consent: consentTimeoutMs + 60000 };

// The server takes request bodies up to this size; a larger file is not sent at all.
export const importLimit = bodyLimit;

// A page that is going away cancels its calls; that is no failure to tell about.
let leaving = false;

export function setLeaving() {
  leaving = true;
}

// Every API call carries the token that the server wrote into the page.
export function sendToken(token) {
  $.ajaxSetup({ headers: { "X-Varnok-Token": token } });
}

export function parseReply(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

// The "Error" of a change's reply ("notSaved", "notRead", ...); "" for an empty reply or one
// without that text.
export function replyError(text) {
  const reply = text ? parseReply(text) : null;
  return reply && typeof reply.Error === "string" ? reply.Error : "";
}

// The program opens http://127.0.0.1:<port>/; the page may also have been opened as
// localhost, so its calls go back to wherever it came from.
export function apiUrl(path, where = window.location) {
  return where.protocol + "//" + where.host + path;
}

// What the page says about a call that failed: its HTTP status (0: no answer at all) and
// jQuery's text status ("timeout", "error", ...).
export function failureMessage(status, textStatus) {
  if (textStatus === "timeout") return messages.slow;
  if (status === 0) return messages.unreachable;
  if (status === 401 || status === 403) return messages.refused;
  if (status === 413) return messages.tooLarge;
  return "VARNOK가 요청을 처리하지 못했습니다(HTTP " + status + "). 다시 시도하세요.";
}

// A failed call shows its message, unless the page is going away or cancelled the call; then
// onFailure runs, which puts the buttons of the action back.
function callFailed(xhr, textStatus, onFailure) {
  if (leaving || textStatus === "abort") return;
  showMessage(failureMessage(xhr.status, textStatus));
  if (onFailure) onFailure();
}

// One GET to the API; the reply is taken as text. A failure shows its message, then runs
// onFailure, which puts the buttons of the action back.
export function callApi(path, params, onSuccess, onFailure, timeout) {
  $.ajax({
    url: apiUrl(path),
    type: "GET",
    data: params || {},
    dataType: "text",
    timeout: timeout || apiTimeouts.call,
    success: (text) => { if (onSuccess) onSuccess(text || ""); },
    error: (xhr, textStatus) => callFailed(xhr, textStatus, onFailure)
  });
}

// A POST whose body is the given bytes as they are.
export function postApi(path, params, body, onSuccess, onFailure, timeout) {
  $.ajax({
    url: apiUrl(path) + "?" + $.param(params),
    type: "POST",
    data: body,
    processData: false,
    contentType: "application/octet-stream",
    dataType: "text",
    timeout: timeout || apiTimeouts.call,
    success: (text) => { if (onSuccess) onSuccess(text || ""); },
    error: (xhr, textStatus) => callFailed(xhr, textStatus, onFailure)
  });
}

// A GET whose failure says nothing (a read that follows another which told).
export function quietCall(path, onSuccess) {
  $.ajax({
    url: apiUrl(path), dataType: "text", timeout: apiTimeouts.call,
    success: (text) => onSuccess(text || "")
  });
}

// Plug-ins held back from Windows' start-up: what VARNOK changed, what failed, and giving it
// all back.
import { apiTimeouts, callApi, parseReply } from "./api.js";
import { cellHtml, escapeHtml } from "./html.js";
import { showInfo, showMessage } from "./messages.js";

const bootHoldStartTypes = { "auto": "자동", "delayed-auto": "자동(지연된 시작)" };
const bootHoldActions = { hold: "바꾸지 못함", restore: "되돌리지 못함", save: "기록하지 못함",
                          read: "기록을 읽지 못함" };

// One row per site (an entry that no profile lists any more gets a row of its own).
function bootHoldRows(items, kind, original, now) {
  let html = "";
  for (const item of items) {
    const sites = item.Sites && item.Sites.length ? item.Sites : ["(사이트 없음)"];
    for (const site of sites)
      html += "<tr>" + cellHtml(site) + cellHtml(kind(item)) + cellHtml(item.Name) +
        cellHtml(original(item)) + cellHtml(now) + "</tr>";
  }
  return html;
}

// The rows of the record of "/getBootHold": its services, then its start-up entries.
export function bootHoldRowsHtml(held) {
  const services = held.Services || [], entries = held.RunEntries || [];
  let html = bootHoldRows(services, () => "서비스 시작 유형",
    (s) => bootHoldStartTypes[s.Original] || s.Original, "수동");
  html += bootHoldRows(entries, (e) => "시작 프로그램 (" + (e.Root === "HKLM" ? "모든 사용자" : "사용자") +
    (e.View === "32" ? ", 32비트" : "") + ")", (e) => e.Data, "빠짐");
  return html;
}

// What failed, as lines: a record that does not read first (what VARNOK changed is unknown,
// and nothing is held back or given back until it reads again or, damaged, is set aside).
export function bootHoldFailuresHtml(held) {
  let failures = "";
  if (held.Unread) {
    failures += '<p class="boot_hold_failure" id="boot-hold-unread">' +
      escapeHtml("보류 기록 파일을 읽을 수 없어 VARNOK가 바꾼 시작 유형을 알 수 없습니다: " + held.Path) + "</p>" +
      '<p class="boot_hold_note">' + escapeHtml(held.Damaged ?
        "파일이 손상되었습니다(중간에 끊겼거나 형식이 맞지 않습니다). 파일은 그대로 두었으며, 그동안 " +
        "아무것도 막거나 되돌리지 않습니다. 파일을 고치거나 '기록 치워 두기'를 누르세요." :
        "다른 프로그램(백신, 백업 프로그램 등)이 파일을 쓰고 있습니다. 그 프로그램이 파일을 놓으면 " +
        "VARNOK가 다시 읽으며, 그때까지 아무것도 막거나 되돌리지 않습니다.") + "</p>";
  }
  for (const f of held.Failures || []) {
    if (held.Unread && f.Action === "read") continue;  // said above
    failures += '<p class="boot_hold_failure">' + escapeHtml((bootHoldActions[f.Action] || f.Action) +
      ": " + f.Name + " — " + f.Error) + "</p>";
  }
  return failures;
}

function showBootHold(text) {
  const held = parseReply(text);
  if (!held) return;
  const html = bootHoldRowsHtml(held);
  $("#boot-hold-list").html(html);
  $("#boot-hold-table").toggle(html !== "");
  $("#boot-hold-empty").toggle(html === "" && !held.Unread);
  $("#boot-hold-failures").html(bootHoldFailuresHtml(held));
  $("#btn-boot-hold-restore").prop("disabled",
    !!held.Unread || (html === "" && !$("#opt-boot-hold").prop("checked")));
  $("#btn-boot-hold-set-aside").toggle(!!(held.Unread && held.Damaged)).prop("disabled", false);
}

export function getBootHold() {
  callApi("/getBootHold", null, showBootHold);
}

// "원래대로": everything goes back. With the setting on, turning it off does that and keeps it
// from holding back again at the next start.
export function restoreBootHold() {
  const box = $("#opt-boot-hold");
  if (box.prop("checked")) {
    box.prop("checked", false).trigger("change");
    return;
  }
  $("#btn-boot-hold-restore").prop("disabled", true);
  callApi("/restoreBootHold", null, showBootHold, getBootHold, apiTimeouts.pass);
}

// "기록 치워 두기": a damaged record is renamed aside (never deleted), and holding back starts
// again from an empty record; what the old one held is left to the user.
export function setAsideBootHold() {
  if (!confirm("보류 기록 파일을 다른 이름(varnok-held.json.damaged-시각)으로 옮겨 두고 빈 기록으로 " +
      "다시 시작합니다. 파일은 지우지 않습니다.\n옮겨 둔 기록에 적힌 서비스의 시작 유형과 시작 " +
      "프로그램 등록은 VARNOK가 되돌리지 않으므로 직접 확인해야 합니다. 계속하시겠습니까?")) return;
  $("#btn-boot-hold-set-aside").prop("disabled", true);
  callApi("/setAsideBootHold", null, (text) => {
    const reply = parseReply(text) || {};
    if (reply.SetAside)
      showInfo("보류 기록 파일을 옮겨 두었습니다: " + reply.SetAside, "bootHold");
    else
      showMessage("보류 기록 파일을 옮기지 못했습니다: " + (reply.Error || text), "error", "bootHold");
    getBootHold();
  }, getBootHold, apiTimeouts.pass);
}

// What is held back follows the settings and the profiles: the calls after which it is asked
// again.
export function changesBootHold(url) {
  return /\/(saveConfig|newTarget|delTarget|replaceTarget|importTargets|getConfig)\b/.test(url);
}

// The site list: its rows with their marks, counts and memory, the passes over its sites, the
// delete of a site, and the list of this run's passes.
import { apiTimeouts, callApi, parseReply, quietCall, replyError } from "./api.js";
import { cellHtml, delCrossHtml, labelHtml } from "./html.js";
import { changeErrorText, guardLabels, messages, setMessagePlace, showInfo, showMessage } from "./messages.js";
import { guardKind, isBlankName, listOf, shownName } from "./records.js";

// The last list that "/getTargetList" gave (null until the first arrives).
let targetList = null;
// Reads of the list on their way: "목록 갱신" shows that it waits while there are any.
let listCalls = 0;
// Each backup copy of the profile file that VARNOK made is told once in the message bar.
const toldBackups = {};

// The last list read, as the program sent it (null before the first).
export function siteList() {
  return targetList;
}

// The profiles of the last list read.
export function siteTargets() {
  return listOf(targetList && targetList.Targets);
}

export function findSiteName(name) {
  return siteTargets().some((t) => t.SiteName === name);
}

// What the passes of one profile skip, as "name (why)" texts: its entry of the list's
// "Guarded", by position (none when the program sends no such list).
export function guardedEntries(guarded) {
  const out = [];
  if (!guarded) return out;
  for (const kind of ["Process", "Service", "NsService"])
    for (const e of listOf(guarded[kind])) out.push(String(e.Name) + " (" + guardLabels[guardKind(e.Why)] + ")");
  return out;
}

// The site's name as stored, marked when it is blank (no title ever matches it) and with what
// its stop and start passes leave alone.
export function siteNameCellHtml(name, guarded, noCommandLine) {
  let html = '<td class="td_info">' + labelHtml("site_name", name);
  if (isBlankName(name))
    html += labelHtml("label label-warning site_mark site_blank", "이름 없음",
      "사이트명이 비어 있어 어떤 사이트에서도 감지되지 않습니다. 필요 없으면 삭제하세요.");
  const skipped = guardedEntries(guarded);
  if (skipped.length > 0)
    html += labelHtml("label site_mark site_guarded", "정지·시작 안 함: " + skipped.join(", "),
      "VARNOK는 이 프로그램과 서비스를 정지하지도 시작하지도 않습니다.");
  const bare = listOf(noCommandLine).map((e) => String(e.Name));
  if (bare.length > 0)
    html += labelHtml("label label-warning site_mark site_nocmd", "명령줄 없음: " + bare.join(", "),
      "명령줄이 저장되지 않은 프로그램은 다시 시작할 수 없습니다.");
  return html + "</td>";
}

// "12.3 MB" (of 1,048,576 bytes, as Task Manager counts) or "1.25 GB", as the program writes it.
export function memoryText(bytes) {
  const mb = 1024 * 1024, gb = mb * 1024;
  return bytes >= gb ? (bytes / gb).toFixed(2) + " GB" : (bytes / mb).toFixed(1) + " MB";
}

// A figure of the list ({"Bytes","Read","Unread"}) as the page says it: "-" when nothing runs,
// "알 수 없음" when processes run but none could be read (no figure, never 0), and "… 이상"
// when some of them could not be read.
export function memoryFigureText(figure) {
  if (!figure) return { text: "", title: "" };
  const read = Number(figure.Read) || 0, unread = Number(figure.Unread) || 0;
  if (read === 0 && unread === 0) return { text: "-", title: "실행 중인 플러그인이 없습니다." };
  const missing = unread > 0 ? "프로세스 " + unread + "개는 메모리를 읽을 수 없어 빠졌습니다." : "";
  if (figure.Bytes === null || figure.Bytes === undefined) return { text: "알 수 없음", title: missing, unknown: true };
  return { text: memoryText(Number(figure.Bytes)) + (unread > 0 ? " 이상" : ""), title: missing };
}

// The memory cell of a site's row: its entry of the list's "Memory", by position.
export function siteMemoryCellHtml(figure) {
  const shown = memoryFigureText(figure);
  let title = shown.title;
  const shared = listOf(figure && figure.Shared).map(String);
  if (shared.length > 0)
    title += (title ? " " : "") + "다른 프로그램의 서비스와 프로세스를 함께 쓰는 서비스는 정지해도 메모리가 " +
      "비워지지 않아 빠졌습니다: " + shared.join(", ");
  return cellHtml(shown.text, "td_right site_memory" + (shown.unknown ? " memory_unknown" : ""), title);
}

// One row of the site list, as HTML: the check box, the name with its marks, the three counts
// of what runs now and the delete cross. A new column adds its cell here, in its place, its
// header cell in the table's head and its width in the style's --site-columns.
export function siteRowHtml(list, i, checked) {
  const target = list.Targets[i];
  const count = listOf(list.Count)[i] || {};
  return "<tr>" +
    '<td class="td_info td_check"><label class="form-checkbox"><input type="checkbox" id="target-check" ' +
      'data-target-idx="' + i + '"' + (checked ? " checked" : "") + '><i class="form-icon"></i></label></td>' +
    siteNameCellHtml(target.SiteName, listOf(list.Guarded)[i], listOf(list.NoCommandLine)[i]) +
    cellHtml(count.Process, "td_right") +
    cellHtml(count.Service, "td_right") +
    cellHtml(count.NsService, "td_right") +
    siteMemoryCellHtml(listOf(list.Memory)[i]) +
    delCrossHtml("del-target-list-cross", "data-ti-idx", i) +
    "</tr>";
}

// Every row of the list; the rows of the names in checked stay checked.
export function siteRowsHtml(list, checked) {
  const keep = new Set(listOf(checked));
  const targets = listOf(list.Targets);
  const rows = [];
  for (let i = 0; i < targets.length; i++) rows.push(siteRowHtml(list, i, keep.has(targets[i].SiteName)));
  return rows.join("");
}

// The whole list in one pass: the rows as one string, put into the page at once. The rows of
// the names in checked (those checked before the list was read again) stay checked, so that a
// pass or a refresh keeps the selection.
export function updateTargetList(checked) {
  targetList.Targets = listOf(targetList.Targets);
  document.getElementById("manage-process-list").innerHTML = siteRowsHtml(targetList, checked);
}

// The site names of the checked rows, in row order.
export function checkedSiteNames() {
  const targets = siteTargets();
  const names = [];
  $("input[id='target-check']:checked").each(function () {
    const idx = $(this).attr("data-target-idx");
    if (idx === undefined || idx === "") return;
    const target = targets[Number(idx)];
    if (target) names.push(target.SiteName);
  });
  return names;
}

export function anySiteChecked() {
  return $("input[id='target-check']:checked").length > 0;
}

// Reads the list and draws it; then, when given, runs once the new list is drawn. While the
// list is on its way (with thousands of sites the program counts for a while) "목록 갱신"
// shows that it waits.
export function getTargetList(then) {
  listCalls++;
  $("#btn-refresh-targets").addClass("loading");
  const done = () => {
    if (--listCalls === 0) $("#btn-refresh-targets").removeClass("loading");
  };
  callApi("/getTargetList", null, (text) => {
    done();
    if (text === "") return;
    const list = parseReply(text);
    if (!list) return;
    const checked = checkedSiteNames();
    targetList = list;
    updateTargetList(checked);
    showWelcome(list);
    drawMemoryTotal(list.MemoryTotal);
    getActivity();
    if (typeof then === "function") then();
    tellBackups(list.Backups);
  }, done);
}

// The greeting of a user without sites: shown while the site list is empty.
function showWelcome(list) {
  $("#welcome-div").toggle(!list.Targets || list.Targets.length === 0);
}

// "목록 갱신": the list, then a line saying so.
export function refreshTargetList() {
  setMessagePlace("top");
  getTargetList(() => showInfo(messages.listRead(siteTargets().length)));
}

function tellBackups(paths) {
  listOf(paths).forEach((path) => {
    if (toldBackups[path]) return;
    toldBackups[path] = true;
    showMessage(messages.backupMade(String(path)), "info");
  });
}

// The line under the list: all sites together, each process once.
export function memoryTotalText(total) {
  const shown = memoryFigureText(total);
  return { text: shown.text === "-" ? "지금 실행 중인 플러그인이 없습니다."
    : "모든 사이트의 플러그인이 지금 쓰는 메모리: " + shown.text, title: shown.title };
}

function drawMemoryTotal(total) {
  const line = $("#memory-total");
  if (!total) {
    line.text("");
    return;
  }
  const shown = memoryTotalText(total);
  line.text(shown.text).attr("title", shown.title);
}

export function delTargetCrossClicked() {
  const i = Number($(this).attr("data-ti-idx"));
  const targets = siteTargets();
  if (i >= 0 && i < targets.length) delTargetList(targets[i].SiteName, targets[i]);
}

export function entriesOf(target) {
  const programs = listOf(target && target.Process).length;
  const services = listOf(target && target.Service).length + listOf(target && target.NsService).length;
  return "이 사이트의 프로그램 " + programs + "개와 서비스 " + services + "개 목록이 사라집니다. " +
    "플러그인 자체는 지우지 않으며, 이 사이트를 열어도 더는 시작하거나 정지하지 않습니다.";
}

// The name goes back exactly as the list gave it: jQuery sends it as percent-encoded UTF-8,
// which the program compares byte for byte with the names it holds (all of them UTF-8).
function delTargetList(siteName, target) {
  const shown = shownName(siteName);
  if (!confirm(shown + " 사이트를 삭제합니까?\n" + entriesOf(target))) return;
  setMessagePlace("top");
  callApi("/delTarget", { siteName: siteName }, (text) => {
    const error = replyError(text);
    if (changeErrorText(error, "varnok.json")) showMessage(changeErrorText(error, "varnok.json"));
    getTargetList(() => {
      if (error === "notFound") showMessage(messages.notFound(shown));
      else if (error === "") showInfo(messages.deleted(shown));
    });
  });
}

// The reply of a pass comes once the pass has ended, so the list read then counts what runs
// after it; one more read follows 3 s later, for programs that end or start on their own.
function passFinished(names, all, cmd) {
  getTargetList(() => showInfo(messages.passDone(names.length, all, cmd)));
  setTimeout(getTargetList, 3000);
}

export function btnAllStopAndStart(cmd) {
  const buttons = "#btn-all-start, #btn-all-stop";
  const toasts = "#all-start-toast, #all-stop-toast";
  setMessagePlace("top");
  $(buttons).prop("disabled", true);
  $(cmd === "start" ? "#all-start-toast" : "#all-stop-toast").show();
  const names = siteTargets().map((t) => t.SiteName);
  callApi("/allStopAndStart", { cmd: cmd }, () => {
    $(buttons).prop("disabled", false);
    $(toasts).hide();
    passFinished(names, true, cmd);
  }, () => {
    $(buttons).prop("disabled", false);
    $(toasts).hide();
    getTargetList();
  }, apiTimeouts.pass);
}

function selectAction(path, toastId, cmd) {
  if (!anySiteChecked()) {
    alert("선택된 사이트가 없습니다.");
    return;
  }
  setMessagePlace("top");
  const buttons = "#btn-select-start, #btn-select-stop";
  $(buttons).prop("disabled", true);
  $(toastId).show();
  const names = checkedSiteNames();
  callApi(path, { siteNames: JSON.stringify(names) }, () => {
    $(buttons).prop("disabled", false);
    $(toastId).hide();
    passFinished(names, false, cmd);
  }, () => {
    $(buttons).prop("disabled", false);
    $(toastId).hide();
    getTargetList();
  }, apiTimeouts.pass);
}

export function btnSelectStop() {
  selectAction("/selectStop", "#select-stop-toast", "stop");
}

export function btnSelectStart() {
  selectAction("/selectStart", "#select-start-toast", "start");
}

// ---------------------------------------------------------------------------------------------
// What VARNOK did in this run

export const passTriggerLabels = { browser: "브라우저", page: "관리페이지", startup: "시작할 때", tray: "트레이 메뉴" };

function twoDigits(n) {
  return (n < 10 ? "0" : "") + n;
}

// The local time of day of a pass ("HH:MM:SS"), from milliseconds since 1970.
export function activityTime(ms) {
  const d = new Date(Number(ms));
  return twoDigits(d.getHours()) + ":" + twoDigits(d.getMinutes()) + ":" + twoDigits(d.getSeconds());
}

export function activitySites(pass) {
  const names = listOf(pass.Sites).map(shownName);
  const more = (Number(pass.SiteCount) || names.length) - names.length;
  return names.join(", ") + (more > 0 ? " 외 " + more + "개" : "");
}

export function activityFreed(pass) {
  if (pass.Kind !== "stop" || pass.Freed === null || pass.Freed === undefined) return "";
  const unread = Number(pass.FreedUnread) || 0;
  if (Number(pass.Freed) === 0) return unread > 0 ? "알 수 없음" : "-";
  return memoryText(Number(pass.Freed)) + (unread > 0 ? " 이상" : "");
}

// The rows of the list of passes, newest first as the program sends them.
export function activityRowsHtml(passes) {
  return passes.map((pass) => '<tr class="activity_row">' +
    cellHtml(activityTime(pass.Time)) +
    cellHtml(pass.Kind === "stop" ? "정지" : "시작") +
    cellHtml(passTriggerLabels[pass.Trigger] || String(pass.Trigger)) +
    cellHtml(activitySites(pass)) +
    cellHtml(pass.Programs, "td_right") +
    cellHtml(Number(pass.Services) + (Number(pass.Removals) > 0 ? " (제거 " + pass.Removals + ")" : ""), "td_right") +
    cellHtml(activityFreed(pass), "td_right") + "</tr>").join("");
}

// This run's passes, newest first, as the program keeps them (the latest 200). It follows
// every read of the site list, which has told whatever failed: a failed read of the list of
// passes says nothing more and leaves the last one drawn.
function getActivity() {
  quietCall("/getActivity", (text) => {
    const activity = text ? parseReply(text) : null;
    if (activity) drawActivity(activity);
  });
}

function drawActivity(activity) {
  const passes = listOf(activity.Passes);
  document.getElementById("activity-list").innerHTML = activityRowsHtml(passes);
  $("#activity-table").toggle(passes.length > 0);
  $("#activity-empty").toggle(passes.length === 0);
  const recorded = Number(activity.Recorded) || 0;
  $("#activity-more").toggle(recorded > passes.length)
    .text("이번 실행의 작업 " + recorded + "개 중 최근 " + passes.length + "개입니다.");
}

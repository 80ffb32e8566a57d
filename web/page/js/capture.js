// The capture of a new site's plug-ins: the before-snapshot, the comparison with the
// after-snapshot, its review and the new site's submit.
import { apiTimeouts, callApi, parseReply, replyError } from "./api.js";
import { cellHtml, delCrossHtml, escapeHtml, labelHtml } from "./html.js";
import { guardLabels, hideMessage, messages, setMessagePlace, showInfo, showMessage } from "./messages.js";
import { copyArray, guardKind, initNewTarget, isBlankName, isBrowserName, listOf, sameName } from "./records.js";
import { findSiteName, getTargetList } from "./sites.js";

// The before-snapshot (null while no capture runs), the profile that the comparison found and
// is being reviewed, the comparison as it came (for "목록복원"), and the after-snapshot's
// processes that came without any command line ("ProcessId\nName").
let oldProcess = null;
let newTarget = initNewTarget();
let backupTarget = initNewTarget();
let capturedWithoutCommandLine = new Set();

// What a capture holds now: the before-snapshot and the profile under review.
export function captureState() {
  return { oldProcess, newTarget };
}

// What ending VARNOK now would lose: a comparison not saved, or a capture under way.
export function captureLosses() {
  return { reviewUnsaved: reviewUnsaved(),
           capturing: oldProcess !== null && !$("#btn-plugin-addend").prop("disabled") };
}

// Why the program never stops or starts this process or service of the after-snapshot ("" when
// it may): the program's own list goes by process id and name, and by service name.
export function guardedProcessWhy(guarded, p) {
  for (const g of listOf(guarded.Process))
    if (Number(g.ProcessId) === Number(p.ProcessId) && sameName(g.Name, p.Name)) return guardKind(g.Why);
  return "";
}

export function guardedServiceWhy(guarded, s) {
  for (const g of listOf(guarded.Service))
    if (sameName(g.Name, s.Name)) return guardKind(g.Why);
  return "";
}

// What the after-snapshot holds that the before-snapshot did not, leaving out the processes of
// services, the browsers and whatever the program says it never stops or starts (an older
// program says nothing: then the browsers by name only). Only what would have been listed
// counts as left out (left: how many for each reason). withoutCommandLine holds the
// "ProcessId\nName" of the after-snapshot's processes that came without a command line.
export function compareSnapshots(before, after) {
  const guarded = after.Guarded || {};
  const found = { Process: [], Service: [], NsService: [] };
  const left = {};
  const leaveOut = (why) => { left[why] = (left[why] || 0) + 1; };
  const withoutCommandLine = new Set(listOf(after.NoCommandLine).map((e) => e.ProcessId + "\n" + e.Name));
  const oldProcesses = new Set(listOf(before && before.Process).map((p) => p.Name));
  const oldServices = new Set(listOf(before && before.Service).map((s) => s.Name));
  // By number, as the program writes ids; an entry without one matches nothing.
  const serviceIds = new Set(listOf(after.Service).map((s) => Number(s.ProcessId)).filter((n) => !Number.isNaN(n)));
  for (const p of listOf(after.Process)) {
    if (oldProcesses.has(p.Name) || serviceIds.has(Number(p.ProcessId))) continue;
    const why = guardedProcessWhy(guarded, p) || (isBrowserName(p.Name) ? "browser" : "");
    if (why) leaveOut(why);
    else found.Process.push(p);
  }
  for (const s of listOf(after.Service)) {
    if (oldServices.has(s.Name) || (s.AcceptStop !== true && s.AcceptStop !== false)) continue;
    const why = guardedServiceWhy(guarded, s);
    if (why) leaveOut(why);
    else if (s.AcceptStop) found.Service.push(s);
    else found.NsService.push(s);
  }
  return { found, left, withoutCommandLine };
}

// The line saying what the comparison left out and why ("" when it left out nothing).
export function guardNoteText(left) {
  const parts = [];
  for (const kind in guardLabels)
    if (left[kind]) parts.push(guardLabels[kind] + " " + left[kind] + "개");
  return parts.length === 0 ? "" : parts.join(", ") + "는 플러그인이 아니어서 목록에서 뺐습니다.";
}

function showCaptureGuardNote(left) {
  const text = guardNoteText(left);
  $("#capture-guard-note").text(text).toggle(text !== "");
}

function hideCaptureGuardNote() {
  $("#capture-guard-note").text("").hide();
}

function setCaptureButtons(capturing) {
  $("#btn-plugin-add").prop("disabled", capturing);
  $("#btn-plugin-addend").prop("disabled", !capturing);
  $("#btn-plugin-cancel").prop("disabled", false).toggle(capturing);
}

function clearNewTargetTables() {
  $("#target-process-list, #target-service-list, #target-nsservice-list").empty();
}

// A comparison is on screen that has not been saved.
export function reviewUnsaved() {
  return $("#new-target-input-div").is(":visible") &&
    (newTarget.Process.length > 0 || newTarget.Service.length > 0 || newTarget.NsService.length > 0);
}

// "설치 완료" waits for the before-snapshot: ending a capture that has no snapshot yet would
// compare against nothing. A comparison that is on screen and not saved is lost by a new
// capture: the page asks first, and says so.
export function pluginAdd() {
  if (reviewUnsaved() &&
      !confirm("플러그인 설치를 시작합니다. 진행 중인 비교 결과가 사라집니다. 계속하시겠습니까?"))
    return;
  setMessagePlace("capture");
  hideMessage();
  showCaptureEmpty(false);
  $("#new-target-input-div").hide();
  oldProcess = null;
  newTarget = initNewTarget();
  backupTarget = initNewTarget();
  clearNewTargetTables();
  hideCaptureGuardNote();
  $("#btn-plugin-add, #btn-plugin-addend").prop("disabled", true);
  $("#capture-wait-toast").show();
  callApi("/getProcess", { req: "start" }, (text) => {
    $("#capture-wait-toast").hide();
    oldProcess = parseReply(text);
    if (oldProcess === null) {
      showMessage("설치 전 목록을 받지 못했습니다. '설치 시작'을 다시 눌러 주세요.");
      setCaptureButtons(false);
      return;
    }
    setCaptureButtons(true);
    showInfo(messages.captureStarted);
  }, () => {
    $("#capture-wait-toast").hide();
    setCaptureButtons(false);
  });
}

// A comparison that found nothing says so instead of showing three empty tables.
function showCaptureEmpty(empty) {
  $("#capture-empty-note").toggle(empty);
  $("#site-name-row, #new-target-input-div table").toggle(!empty);
}

export function pluginAddEnd() {
  setMessagePlace("capture");
  $("#btn-plugin-addend, #btn-plugin-cancel").prop("disabled", true);
  $("#btn-plugin-addend").addClass("loading");
  callApi("/getProcess", { req: "end" }, (text) => {
    $("#btn-plugin-addend").removeClass("loading");
    $("#new-target-input-div").show();
    const after = parseReply(text);
    hideCaptureGuardNote();
    if (oldProcess && after) {
      const result = compareSnapshots(oldProcess, after);
      capturedWithoutCommandLine = result.withoutCommandLine;
      newTarget.Process.push(...result.found.Process);
      newTarget.Service.push(...result.found.Service);
      newTarget.NsService.push(...result.found.NsService);
      drawNewTargetTables();
      showCaptureGuardNote(result.left);
    }
    backupTarget = copyArray(newTarget);
    setCaptureButtons(false);
    const found = [newTarget.Process.length, newTarget.Service.length, newTarget.NsService.length];
    const empty = found[0] + found[1] + found[2] === 0;
    showCaptureEmpty(empty);
    showInfo(empty ? messages.captureNothing : messages.captureFound(found[0], found[1], found[2]));
    document.getElementById("new-target-input-div").scrollIntoView({ block: "start" });
  }, () => {
    // The page keeps the before-snapshot: "설치 완료" can be pressed again.
    $("#btn-plugin-addend").removeClass("loading");
    $("#btn-plugin-add, #btn-plugin-addend, #btn-plugin-cancel").prop("disabled", false);
  });
}

// "설치 취소": the program forgets its before-snapshot too, so that no later page resumes it.
export function pluginCancel() {
  if (!confirm("설치 기록을 취소합니다. 설치 시작 때 저장한 목록이 사라집니다. 계속하시겠습니까?")) return;
  setMessagePlace("capture");
  $("#btn-plugin-addend, #btn-plugin-cancel").prop("disabled", true);
  callApi("/cancelCapture", null, () => {
    oldProcess = null;
    setCaptureButtons(false);
    showInfo(messages.captureCancelled);
  }, () => {
    $("#btn-plugin-addend, #btn-plugin-cancel").prop("disabled", false);
  });
}

// A capture that the program still holds (begun before this page was opened) resumes.
export function getOldProcess() {
  callApi("/getOldProcess", null, (text) => {
    if (text === "") return;
    const saved = parseReply(text);
    if (!saved) return;
    $("#new-target-input-div").hide();
    showCaptureEmpty(false);
    oldProcess = saved;
    newTarget = initNewTarget();
    backupTarget = initNewTarget();
    clearNewTargetTables();
    hideCaptureGuardNote();
    setCaptureButtons(true);
  });
}

// One table of the new profile as HTML: a row per entry, its delete cross naming that row. A
// program that came without a command line is marked.
export function newTargetRowsHtml(list, secondField, delId, withoutCommandLine) {
  const rows = [];
  for (let i = 0; i < list.length; i++) {
    let second = escapeHtml(list[i][secondField]);
    if (secondField === "CommandLine" && withoutCommandLine.has(list[i].ProcessId + "\n" + list[i].Name))
      second += labelHtml("label label-warning site_mark capture_nocmd", "명령줄 없음",
        "Windows가 이 프로그램의 명령줄과 경로를 알려주지 않아 다시 시작할 수 없습니다.");
    rows.push("<tr>" + cellHtml(list[i].Name) + '<td class="td_info">' + second + "</td>" +
              delCrossHtml(delId, "data-row-idx", i) + "</tr>");
  }
  return rows.join("");
}

// The three tables: their body, the list's field, the second column and the cross's id.
const captureTables = [
  ["target-process-list", "Process", "CommandLine", "newtarget-process-del", "선택한 프로그램을 목록에서 삭제합니까?"],
  ["target-service-list", "Service", "Description", "newtarget-service-del", "선택한 서비스(정지가능)을 목록에서 삭제합니까?"],
  ["target-nsservice-list", "NsService", "Description", "newtarget-nsservice-del", "선택한 서비스(정지불가)을 목록에서 삭제합니까?"]
];

function drawNewTargetTables() {
  for (const [bodyId, kind, second, delId] of captureTables)
    document.getElementById(bodyId).innerHTML =
      newTargetRowsHtml(newTarget[kind], second, delId, capturedWithoutCommandLine);
}

// The delete crosses are handled by the table bodies.
export function bindCaptureTables() {
  for (const [bodyId, kind, , , question] of captureTables)
    $("#" + bodyId).on("click", "td.td_delcross", function () {
      if (!confirm(question)) return;
      newTarget[kind].splice(Number($(this).attr("data-row-idx")), 1);
      drawNewTargetTables();
    });
}

export function restoreTargetData() {
  newTarget.Process = copyArray(backupTarget.Process);
  newTarget.Service = copyArray(backupTarget.Service);
  newTarget.NsService = copyArray(backupTarget.NsService);
  drawNewTargetTables();
  showInfo(messages.restored, "addSite");
}

// Why a new site of that name and profile cannot be sent ("" when it can): the alert it gets.
export function newSiteProblem(name, target, exists) {
  if (isBlankName(name)) return "사이트명을 입력하세요.";
  if (exists(name)) return "이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.";
  if (listOf(target.Process).length === 0 && listOf(target.Service).length === 0 &&
      listOf(target.NsService).length === 0)
    return "관리대상 프로그램/서비스가 없습니다.";
  return "";
}

// What the page says once "/newTarget" has been answered and the list read again: added is
// whether the list now has the site; the reply's error tells why not.
export function addedMessage(name, added, error) {
  if (added) return error === "" ? { text: messages.added(name), ok: true } : null;
  return { text: error === "notRead" ? messages.notRead("varnok.json") : messages.notAdded, ok: false };
}

// The button stays disabled while the profile is on its way, so that it is saved once. VARNOK
// stores it only once the user has said yes in VARNOK's own window, and the reply is the same
// either way: the refreshed list tells. Once saved, the lists go with the tables ("목록복원"
// still brings back the comparison); when not, they stay for another try.
export function newTargetSubmit() {
  const name = $("#site-name").val();
  const problem = newSiteProblem(name, newTarget, findSiteName);
  if (problem) {
    alert(problem);
    return;
  }
  newTarget.SiteName = name;
  setMessagePlace("addSite");
  hideMessage();
  $("#btn-newtarget-submit").prop("disabled", true);
  $("#newtarget-consent-toast").show();
  callApi("/newTarget", { target: JSON.stringify(newTarget) }, (text) => {
    const error = replyError(text);
    if (error === "notSaved") showMessage(messages.notSaved("varnok.json"));
    else if (error === "notRead") showMessage(messages.notRead("varnok.json"));
    getTargetList(() => {
      $("#newtarget-consent-toast").hide();
      $("#btn-newtarget-submit").prop("disabled", false);
      const added = findSiteName(name);
      const said = addedMessage(name, added, error);
      if (said && said.ok) showInfo(said.text);
      else if (said) showMessage(said.text);
      if (!added) return;
      newTarget = initNewTarget();
      $("#site-name").val("");
      clearNewTargetTables();
    });
  }, () => {
    $("#newtarget-consent-toast").hide();
    $("#btn-newtarget-submit").prop("disabled", false);
  }, apiTimeouts.consent);
}

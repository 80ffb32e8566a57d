// Installed plug-ins: the list of installed products with their services and running
// programs, adopting ticked entries into a new or an existing site, and the site editor.
import { apiTimeouts, callApi, parseReply } from "./api.js";
import { textCell } from "./html.js";
import { messages, showMessage, showResult } from "./messages.js";
import { commandLineMissing, copyArray, countEntries, isBlankName, listOf, mergeEntries, shownName } from "./records.js";
import { findSiteName, getTargetList, siteTargets } from "./sites.js";

// The last reply of "/getInstalled" (null until the list is asked for), and the site being
// edited: its name and profile as the list gave them, and the edited copy (null while the
// editor is shut).
let installedList = null;
let editing = null;

export const installedTexts = {
  folderFrom: { DisplayIcon: " (아이콘 위치로 추정)", UninstallString: " (제거 프로그램 위치로 추정)" },
  noFolder: "설치 폴더를 알 수 없어 속한 항목을 찾지 못했습니다.",
  nothingRuns: "이 폴더의 서비스나 실행 중인 프로그램이 없습니다.",
  others: "어느 제품에도 속하지 않은 서비스와 프로그램",
  empty: "Windows와 Microsoft의 것 말고는 설치된 제품도, 서비스도, 실행 중인 프로그램도 없습니다.",
  unreadable: "설치된 프로그램 목록(레지스트리)을 읽지 못해 제품 없이 보여 드립니다.",
  noTarget: "항목을 더할 사이트를 고르세요.",
  allThere: "체크한 항목이 모두 이미 그 사이트에 있습니다.",
  saved: function (name) { return "'" + name + "' 사이트를 저장했습니다"; },
  replace: {
    invalid: "VARNOK가 보낸 프로필을 읽지 못했습니다. 페이지를 새로 고친 뒤 다시 하세요. 아무것도 바뀌지 않았습니다.",
    unnamed: "사이트명을 입력하세요.",
    unknown: "그 사이트가 목록에 없습니다. 다른 탭에서 삭제되었거나 이름이 바뀌었습니다. 아무것도 바뀌지 않았습니다.",
    exists: "이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.",
    changed: "편집하는 동안 이 사이트가 다른 곳(다른 탭 등)에서 바뀌어 저장하지 않았습니다. " +
             "바뀐 내용을 보려면 닫고 다시 여세요.",
    declined: "저장하지 않았습니다. VARNOK 창에서 '아니요'를 눌렀거나 2분 안에 답하지 않았습니다. " +
              "저장하려면 다시 누르고 VARNOK 창에서 '예'를 누르세요.",
    busy: "다른 VARNOK 확인 창이 열려 있어 저장하지 않았습니다. 그 창에 답한 뒤 다시 저장하세요."
  }
};

// The blocks of the installed list, in order: one per product, then what belongs to none
// ("others", product -1), or a single note when there is nothing at all. Each block has the
// entries that can be ticked; a product without any has a note instead (or nothing when its
// folder is unknown: its meta line says so).
export function installedBlocks(list) {
  const blocks = [];
  const products = listOf(list.Products);
  const otherProcesses = listOf(list.Process);
  const otherServices = listOf(list.Service);
  products.forEach((p, k) => {
    const processes = listOf(p.Process), services = listOf(p.Service);
    const runs = processes.length + services.length > 0;
    blocks.push({
      product: k, name: String(p.DisplayName), processes, services, runs,
      meta: (p.Publisher ? p.Publisher + " · " : "") +
        (p.InstallLocation ? "폴더: " + p.InstallLocation + (installedTexts.folderFrom[p.FolderFrom] || "")
                           : installedTexts.noFolder),
      note: !runs && p.InstallLocation ? installedTexts.nothingRuns : ""
    });
  });
  if (otherProcesses.length + otherServices.length > 0)
    blocks.push({ product: -1, name: installedTexts.others, processes: otherProcesses, services: otherServices, runs: true });
  return { unreadable: !!list.Error, blocks, empty: blocks.length === 0 };
}

// The ticked entries ({kind: "Process" or "Service", product: index or -1, i}) of the list as
// a profile's three lists, the records exactly as the program sent them: a service that
// accepts a stop now is stoppable, as a capture files it. A program ticked twice (two
// instances) is taken once.
export function entriesFromTicks(list, ticks) {
  const out = { Process: [], Service: [], NsService: [] };
  const seen = new Set();
  for (const { kind, product, i } of ticks) {
    const from = product < 0 ? list : listOf(list.Products)[product];
    const entry = from && listOf(from[kind])[i];
    if (!entry) continue;
    const into = kind === "Process" ? "Process" : entry.AcceptStop ? "Service" : "NsService";
    const key = (kind === "Process" ? "p:" : "s:") + entry.Name;
    if (seen.has(key)) continue;
    seen.add(key);
    out[into].push(copyArray(entry));
  }
  return out;
}

function noCommandLineMark() {
  return $("<span></span>").addClass("label label-warning site_mark installed_nocmd").text("명령줄 없음")
    .attr("title", "Windows가 이 프로그램의 명령줄을 알려주지 않아 경로만 저장합니다. 다시 시작할 때 인수 없이 실행됩니다.");
}

function stopMark(service) {
  return $("<span></span>").addClass("label site_mark installed_stop")
    .toggleClass("label-warning", !service.AcceptStop).text(service.AcceptStop ? "정지가능" : "정지불가");
}

// The check box of one entry: its kind and place in the reply ("Process" or "Service", the
// product's index or -1 for none, the entry's index).
function installedEntryRow(kind, product, i, entry) {
  const box = $("<input>").attr({ type: "checkbox" }).addClass("installed_entry")
    .attr({ "data-kind": kind, "data-product": product, "data-i": i });
  let detail;
  if (kind === "Process") {
    detail = textCell(entry.CommandLine);
    if (commandLineMissing(entry)) detail.append(noCommandLineMark());
  } else {
    detail = textCell((entry.State ? entry.State + " · " : "") + (entry.Description || entry.Caption || ""));
    detail.prepend(stopMark(entry));
  }
  return $("<tr></tr>").append(
    $("<td></td>").addClass("td_info td_check")
      .append($("<label></label>").addClass("form-checkbox").append(box, $("<i></i>").addClass("form-icon"))),
    textCell(entry.Name), textCell(kind === "Process" ? "프로그램" : "서비스"), detail);
}

function installedEntriesTable(processes, services, product) {
  const rows = [];
  processes.forEach((p, i) => rows.push(installedEntryRow("Process", product, i, p)));
  services.forEach((s, i) => rows.push(installedEntryRow("Service", product, i, s)));
  return $("<table></table>").addClass("table table-striped table-hover installed_table")
    .append($("<tbody></tbody>").append(rows));
}

// The installed list into the element of that id: one block per product, then what belongs to
// none. Ticking a product ticks all its entries.
function drawInstalled(containerId) {
  const box = $("#" + containerId).empty();
  if (!installedList) return;
  const shown = installedBlocks(installedList);
  if (shown.unreadable) box.append($("<p></p>").addClass("installed_none").text(installedTexts.unreadable));
  for (const b of shown.blocks) {
    if (b.product < 0) {
      box.append($("<div></div>").addClass("installed_product installed_others").attr("data-product", -1).append(
        $("<p></p>").addClass("installed_other_title").text(b.name),
        installedEntriesTable(b.processes, b.services, -1)));
      continue;
    }
    const check = $("<input>").attr({ type: "checkbox", "data-product": b.product }).addClass("installed_product_check")
      .prop("disabled", !b.runs);
    const block = $("<div></div>").addClass("installed_product").attr("data-product", b.product).append(
      $("<label></label>").addClass("form-checkbox").append(check, $("<i></i>").addClass("form-icon"),
        $("<span></span>").addClass("installed_name").text(b.name)),
      $("<div></div>").addClass("installed_meta").text(b.meta));
    if (b.runs) block.append(installedEntriesTable(b.processes, b.services, b.product));
    else if (b.note) block.append($("<p></p>").addClass("installed_none").text(b.note));
    box.append(block);
  }
  if (shown.empty) box.append($("<p></p>").addClass("installed_none").text(installedTexts.empty));
  box.off("change.installed").on("change.installed", "input.installed_product_check", function () {
    $(this).closest(".installed_product").find("input.installed_entry").prop("checked", this.checked);
  });
}

// "/getInstalled" asks Windows afresh, so the list is read only when the user asks for it.
function getInstalled(then) {
  $("#btn-installed-load, #btn-edit-show-installed").prop("disabled", true);
  callApi("/getInstalled", null, (text) => {
    $("#btn-installed-load, #btn-edit-show-installed").prop("disabled", false);
    const reply = text ? parseReply(text) : null;
    if (!reply) {
      showMessage(messages.badReply);
      return;
    }
    installedList = reply;
    if (typeof then === "function") then();
  }, () => {
    $("#btn-installed-load, #btn-edit-show-installed").prop("disabled", false);
  });
}

export function showInstalled() {
  getInstalled(() => {
    drawInstalled("installed-list");
    fillInstalledTargets();
    $("#btn-installed-load").text("목록 새로 읽기");
    $("#installed-body").show();
  });
}

// The sites that entries can be added to, as the site list has them.
function fillInstalledTargets() {
  const select = $("#installed-target").empty();
  select.append($("<option></option>").attr("value", "").text("기존 사이트 선택"));
  siteTargets().forEach((t, i) => {
    select.append($("<option></option>").attr("value", String(i)).text(String(t.SiteName)));
  });
}

// The ticked entries of the list in that element.
function tickedEntries(containerId) {
  const ticks = [];
  $("#" + containerId + " input.installed_entry:checked").each(function () {
    ticks.push({ kind: $(this).attr("data-kind"), product: Number($(this).attr("data-product")),
                 i: Number($(this).attr("data-i")) });
  });
  return entriesFromTicks(installedList, ticks);
}

// What a reply of "/replaceTarget" says, or "" when saved.
export function replaceError(text) {
  const reply = text ? parseReply(text) : null;
  return reply && typeof reply.Error === "string" ? reply.Error : (text ? "invalid" : "");
}

export function replaceErrorText(error) {
  if (error === "notSaved") return messages.notSaved("varnok.json");
  if (error === "notRead") return messages.notRead("varnok.json");
  return installedTexts.replace[error] || installedTexts.replace.invalid;
}

// Saves target in the place of the profile named name, which the page last saw as before.
// done(error) runs after the refreshed list is drawn ("" when saved).
function sendReplace(name, target, before, buttons, consentId, done) {
  $(buttons).prop("disabled", true);
  $("#" + consentId).show();
  callApi("/replaceTarget", { siteName: name, target: JSON.stringify(target), before: JSON.stringify(before) },
    (text) => {
      const error = replaceError(text);
      getTargetList(() => {
        $("#" + consentId).hide();
        $(buttons).prop("disabled", false);
        done(error);
      });
    }, () => {
      $("#" + consentId).hide();
      $(buttons).prop("disabled", false);
    }, apiTimeouts.consent);
}

// "새 사이트로 추가": the capture's checks, then "/newTarget" as the capture's submit sends it.
export function installedAddNew() {
  const name = $("#installed-site-name").val();
  if (isBlankName(name)) {
    alert("사이트명을 입력하세요.");
    return;
  }
  if (findSiteName(name)) {
    alert("이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.");
    return;
  }
  const entries = tickedEntries("installed-list");
  if (countEntries(entries) === 0) {
    alert("관리대상 프로그램/서비스가 없습니다.");
    return;
  }
  const target = { SiteName: name, Process: entries.Process, Service: entries.Service, NsService: entries.NsService };
  const buttons = "#btn-installed-add-new, #btn-installed-add-existing";
  $(buttons).prop("disabled", true);
  $("#installed-result").hide();
  $("#installed-consent-toast").show();
  callApi("/newTarget", { target: JSON.stringify(target) }, (text) => {
    const reply = text ? parseReply(text) : null;
    const error = reply && typeof reply.Error === "string" ? reply.Error : "";
    if (error === "notSaved") showMessage(messages.notSaved("varnok.json"));
    else if (error === "notRead") showMessage(messages.notRead("varnok.json"));
    getTargetList(() => {
      $("#installed-consent-toast").hide();
      $(buttons).prop("disabled", false);
      fillInstalledTargets();
      const added = findSiteName(name);
      showResult("installed-result", added ? messages.added(name)
        : error === "notRead" ? messages.notRead("varnok.json") : messages.notAdded, added);
      if (!added) return;
      $("#installed-site-name").val("");
      $("#installed-list input[type=checkbox]").prop("checked", false);
    });
  }, () => {
    $("#installed-consent-toast").hide();
    $(buttons).prop("disabled", false);
  }, apiTimeouts.consent);
}

// "기존 사이트에 추가": the ticked entries that the chosen site lacks are appended to it.
export function installedAddExisting() {
  const i = $("#installed-target").val();
  const targets = siteTargets();
  if (i === "" || i === null || !targets[Number(i)]) {
    alert(installedTexts.noTarget);
    return;
  }
  const entries = tickedEntries("installed-list");
  if (countEntries(entries) === 0) {
    alert("관리대상 프로그램/서비스가 없습니다.");
    return;
  }
  const before = targets[Number(i)];
  const target = copyArray(before);
  if (mergeEntries(target, entries) === 0) {
    showResult("installed-result", installedTexts.allThere, false);
    return;
  }
  $("#installed-result").hide();
  sendReplace(before.SiteName, target, before, "#btn-installed-add-new, #btn-installed-add-existing",
    "installed-consent-toast", (error) => {
      fillInstalledTargets();
      showResult("installed-result", error === "" ? installedTexts.saved(target.SiteName) : replaceErrorText(error),
        error === "");
      if (error === "") $("#installed-list input[type=checkbox]").prop("checked", false);
    });
}

// ---- the editor

function drawEditTable(bodyId, list, kind) {
  const rows = list.map((e, i) => {
    const second = textCell(kind === "Process" ? e.CommandLine : e.Description);
    if (kind === "Process" && commandLineMissing(e)) second.append(noCommandLineMark());
    const cross = $("<td></td>").addClass("td_info td_delcross").attr({ id: "edit-" + kind.toLowerCase() + "-del", title: "목록에서 빼기" })
      .append($("<i></i>").addClass("icon icon-cross"))
      .on("click", () => {
        editing.target[kind].splice(i, 1);
        drawEditor();
      });
    return $("<tr></tr>").append(textCell(e.Name), second, cross);
  });
  $("#" + bodyId).empty().append(rows);
}

function drawEditor() {
  drawEditTable("edit-process-list", editing.target.Process, "Process");
  drawEditTable("edit-service-list", editing.target.Service, "Service");
  drawEditTable("edit-nsservice-list", editing.target.NsService, "NsService");
}

// What the editor starts from for a profile of the list: its name and the profile as listed,
// and a copy of it with its three lists to edit.
export function editorFor(before) {
  const target = copyArray(before);
  target.Process = listOf(target.Process);
  target.Service = listOf(target.Service);
  target.NsService = listOf(target.NsService);
  return { name: before.SiteName, before, target };
}

// Why the edited profile cannot be saved under name ("" when it can): the alert it gets.
export function editProblem(edit, name, exists) {
  if (isBlankName(name)) return "사이트명을 입력하세요.";
  if (name !== edit.name && exists(name)) return "이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.";
  if (countEntries(edit.target) === 0) return "관리대상 프로그램/서비스가 없습니다.";
  return "";
}

// Opens the editor on row i of the site list, with a copy of the profile as listed.
export function openEditor(i) {
  const targets = siteTargets();
  if (!targets[i]) return;
  editing = editorFor(targets[i]);
  $("#edit-title").text("사이트 편집: " + shownName(editing.name));
  $("#edit-site-name").val(editing.name);
  $("#edit-installed").hide();
  $("#edit-result, #edit-consent-toast").hide();
  $("#btn-edit-save, #btn-edit-cancel").prop("disabled", false);
  drawEditor();
  $("#edit-modal").addClass("active");
  $("#edit-site-name").trigger("focus");
}

export function editorOpen() {
  return editing !== null;
}

// Cancel: the profile stays as it is.
export function closeEditor() {
  editing = null;
  $("#edit-modal").removeClass("active");
}

export function editShowInstalled() {
  getInstalled(() => {
    drawInstalled("edit-installed-list");
    $("#edit-installed").show();
  });
}

export function editAddTicked() {
  if (!editing) return;
  const n = mergeEntries(editing.target, tickedEntries("edit-installed-list"));
  $("#edit-installed-list input[type=checkbox]").prop("checked", false);
  if (n === 0) showResult("edit-result", installedTexts.allThere, false);
  else $("#edit-result").hide();
  drawEditor();
}

// "저장": the capture's checks, then "/replaceTarget" with the profile as the editor found it,
// so that a profile changed meanwhile (another tab) is not overwritten.
export function editSave() {
  if (!editing) return;
  const name = $("#edit-site-name").val();
  const problem = editProblem(editing, name, findSiteName);
  if (problem) {
    alert(problem);
    return;
  }
  editing.target.SiteName = name;
  const now = editing;
  $("#edit-result").hide();
  sendReplace(now.name, now.target, now.before, "#btn-edit-save, #btn-edit-cancel", "edit-consent-toast",
    (error) => {
      if (editing !== now) return;
      if (error === "" || error === "notSaved") {
        closeEditor();
        if (error === "") showMessage(installedTexts.saved(name), "info");
        else showMessage(messages.notSaved("varnok.json"));
        return;
      }
      showResult("edit-result", replaceErrorText(error), false);
    });
}

// Sharing profiles: export to a file, and import from one after a review of what this PC has.
import { apiTimeouts, callApi, importLimit, parseReply, postApi } from "./api.js";
import { cellHtml, escapeHtml, labelHtml } from "./html.js";
import { guardMarks, hideMessage, messages, setMessagePlace, showInfo, showMessage } from "./messages.js";
import { guardKind, listOf } from "./records.js";
import { anySiteChecked, checkedSiteNames, getTargetList } from "./sites.js";

// The shared profile file being imported (its bytes, as chosen) and the server's review of it.
let importFile = null;
let importReview = null;
// A long file is reviewed a hundred profiles at a time; the choice made for each profile is
// kept in importChoices (the first choice of its list until the user picks another), so that
// the save sends one for every profile, drawn or not.
export const importPageSize = 100;
let importPage = 0;
let importChoices = [];

// The choice made for each profile of the review, by position.
export function currentImportChoices() {
  return importChoices;
}

export function exportFileName(d = new Date()) {
  const two = (n) => (n < 10 ? "0" : "") + n;
  return "varnok-profiles-" + d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" +
    two(d.getDate()) + ".json";
}

// The checked rows, or every profile when none is checked.
export function exportTargets() {
  const params = {};
  if (anySiteChecked()) params.siteNames = JSON.stringify(checkedSiteNames());
  setMessagePlace("share");
  $("#btn-export-targets").prop("disabled", true).addClass("loading");
  callApi("/exportTargets", params, (text) => {
    $("#btn-export-targets").prop("disabled", false).removeClass("loading");
    const file = text === "" ? null : parseReply(text);
    if (!file) {
      showMessage(messages.exportFailed);
      return;
    }
    showInfo(messages.exported(listOf(file.Targets).length));
    const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
    const link = $("<a></a>").attr({ href: url, download: exportFileName() }).hide().appendTo("body");
    link[0].click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }, () => {
    $("#btn-export-targets").prop("disabled", false).removeClass("loading");
  });
}

export function importChosen(file) {
  if (!file) return;
  setMessagePlace("share");
  hideMessage();
  closeImportReview();
  if (file.size > importLimit) {
    importFile = null;
    showMessage(messages.tooLarge);
    return;
  }
  const reader = new FileReader();
  reader.onload = () => {
    importFile = reader.result;
    reviewImport();
  };
  reader.onerror = () => showMessage(messages.import.unreadable);
  reader.readAsArrayBuffer(file);
}

// The message for an import refused with that "Error".
export function importErrorText(error) {
  return messages.import[error] || messages.import.unreadable;
}

// While the program compares the file with this PC, and while a long review is drawn, the page
// says that it waits.
function reviewImport() {
  $("#btn-import-targets").prop("disabled", true);
  $("#import-wait-toast").show();
  const done = () => {
    $("#btn-import-targets").prop("disabled", false);
    $("#import-wait-toast").hide();
  };
  postApi("/importTargets", { step: "review" }, importFile, (text) => {
    const review = parseReply(text);
    if (!review) {
      done();
      showMessage(messages.badReply);
      return;
    }
    if (review.Error) {
      done();
      importFile = null;
      showMessage(importErrorText(review.Error));
      return;
    }
    importReview = review;
    // The waiting line is painted before the drawing takes the page.
    requestAnimationFrame(() => {
      setTimeout(() => {
        drawImportReview();
        done();
      }, 0);
    });
  }, () => {
    done();
    importFile = null;
  });
}

function importTableHtml(headers, rows, cols) {
  let head = "";
  for (const h of headers) head += "<th>" + escapeHtml(h) + "</th>";
  return '<table class="table table-striped import_table"><colgroup>' + cols + "</colgroup><thead><tr>" +
    head + "</tr></thead><tbody>" + rows.join("") + "</tbody></table>";
}

// The choices for a profile: one that this PC has already, or a new one. The first is the
// default.
export function importOptions(exists) {
  return exists
    ? [["keep", "내 것 유지 (없는 항목만 추가)"], ["replace", "가져온 것으로 바꾸기"], ["skip", "건너뛰기"]]
    : [["add", "추가"], ["skip", "건너뛰기"]];
}

function choiceSelectHtml(i, exists) {
  let html = '<select class="form-select select-sm import_choice" id="import-choice-' + i +
    '" data-import-idx="' + i + '">';
  for (const [value, text] of importOptions(exists))
    html += '<option value="' + value + '">' + escapeHtml(text) + "</option>";
  return html + "</select>";
}

// How this PC has one service of an imported profile, from the program's review: its name,
// this PC's description and program file, or that it is missing; never what the file says about
// it (a file can call any service anything). An older program sends no such view: then the
// file's name only.
export function importServiceRowHtml(entry, here) {
  if (!here) return "<tr>" + cellHtml(entry.Name) + cellHtml("") + cellHtml("") + cellHtml("") + "</tr>";
  let state;
  if (here.Why) state = cellHtml(guardMarks[guardKind(here.Why)], "import_guarded");
  else if (here.Found !== true) state = cellHtml("이 PC에 없음", "import_missing");
  else state = cellHtml("있음");
  if (here.Found !== true) return "<tr>" + cellHtml(entry.Name) + cellHtml("") + cellHtml("") + state + "</tr>";
  return "<tr>" + cellHtml(entry.Name, "", here.Caption) + cellHtml(here.Description || here.Caption) +
    cellHtml(here.PathName) + state + "</tr>";
}

// Per profile: its name, whether this PC has it already (and what to do then), its programs
// with their command lines and whether their files exist here, and its services as this PC
// has them; what every pass leaves alone is marked. All profiles as one string, put into the
// page at once.
export function importProfileHtml(i, profile) {
  const t = profile.Target || {};
  const missing = listOf(profile.Missing);
  const guards = listOf(profile.ProcessGuard);
  const exists = profile.Exists === true;
  let html = '<div class="import_profile" data-import-idx="' + i + '"><div class="import_profile_head">' +
    labelHtml("import_site_name", t.SiteName) +
    labelHtml("label " + (exists ? "label-warning" : "label-success") + " import_state",
              exists ? "이미 있는 사이트" : "새 사이트") +
    choiceSelectHtml(i, exists) + "</div>";
  const programs = listOf(t.Process);
  const rows = [];
  let anyMissing = false;
  let anyGuarded = false;
  for (let p = 0; p < programs.length; p++) {
    let state;
    if (guards[p]) {
      anyGuarded = true;
      state = cellHtml(guardMarks[guardKind(guards[p])], "import_guarded");
    } else if (missing[p]) {
      anyMissing = true;
      state = cellHtml("이 PC에 없음", "import_missing");
    } else {
      state = cellHtml("있음");
    }
    rows.push("<tr>" + cellHtml(programs[p].Name) + cellHtml(programs[p].CommandLine) + state + "</tr>");
  }
  if (anyMissing)
    html += '<p class="import_note">이 PC에 없는 프로그램이 있습니다. 그 프로그램은 설치하기 전까지 시작되지 않습니다.</p>';
  html += importTableHtml(["프로그램 실행파일명", "실행경로 (관리자 권한으로 실행됨)", "이 PC"], rows,
                          '<col style="width: 25%"><col><col class="col_state">');
  for (const [kind, title] of [["Service", "서비스명(정지가능)"], ["NsService", "서비스명(정지불가)"]]) {
    const services = listOf(t[kind]);
    const here = profile[kind];
    const srows = [];
    for (let s = 0; s < services.length; s++) {
      const h = Array.isArray(here) && here[s] ? here[s] : null;
      if (h && h.Why) anyGuarded = true;
      srows.push(importServiceRowHtml(services[s], h));
    }
    html += importTableHtml([title, "이 PC의 설명", "이 PC의 실행파일", "이 PC"], srows,
                            '<col style="width: 25%"><col><col style="width: 25%"><col class="col_state">');
  }
  if (anyGuarded)
    html += '<p class="import_guard_note">표시된 항목은 Windows 구성 요소, 브라우저 또는 VARNOK 자신이라서 이 ' +
      "사이트가 열리거나 닫혀도 VARNOK가 정지하지도 시작하지도 않습니다.</p>";
  return html + "</div>";
}

// The default choice of every profile of a review: the first of its options.
export function initialChoices(profiles) {
  return listOf(profiles).map((p) => importOptions(p.Exists === true)[0][0]);
}

// The profiles that page number `page` of the review shows ([first, last) of all `total`) and
// its pager's line.
export function importPageRange(page, total, size = importPageSize) {
  const first = page * size;
  const last = Math.min(total, first + size);
  return { first, last, text: (first + 1) + "–" + last + " / 전체 " + total + "개 사이트",
           paged: total > size, hasPrev: first > 0, hasNext: last < total };
}

function drawImportReview() {
  importPage = 0;
  importChoices = initialChoices(importReview.Profiles);
  drawImportPage();
  $("#import-review-div").show();
  document.getElementById("import-review-div").scrollIntoView({ block: "start" });
}

function drawImportPage() {
  const profiles = listOf(importReview.Profiles);
  const range = importPageRange(importPage, profiles.length);
  const boxes = [];
  for (let i = range.first; i < range.last; i++) boxes.push(importProfileHtml(i, profiles[i]));
  document.getElementById("import-profiles").innerHTML = boxes.join("");
  $("#import-profiles select.import_choice").each(function () {
    $(this).val(importChoices[Number($(this).attr("data-import-idx"))]);
  });
  $("#import-pager").toggle(range.paged);
  $("#import-pager-text").text(range.text);
  $("#btn-import-prev").prop("disabled", !range.hasPrev);
  $("#btn-import-next").prop("disabled", !range.hasNext);
}

export function turnImportPage(step) {
  importPage += step;
  drawImportPage();
  document.getElementById("import-review-div").scrollIntoView({ block: "start" });
}

export function chooseImport(i, value) {
  importChoices[i] = value;
}

function closeImportReview() {
  importReview = null;
  $("#import-review-div").hide();
  $("#import-profiles").empty();
}

// What the page says once the save has been answered: the message and its kind, and whether
// the review goes ("close"), stays, or is asked for again ("again").
export function importSaveOutcome(done) {
  if (!done) return { text: messages.badReply, kind: "error", then: "stay" };
  if (done.Error === "changed") return { text: messages.import.changed, kind: "error", then: "again" };
  if (done.Error && done.Error !== "notSaved") return { text: importErrorText(done.Error), kind: "error", then: "stay" };
  if (done.Error === "notSaved") return { text: messages.import.notSaved, kind: "error", then: "close" };
  return { text: "가져오기를 마쳤습니다. 추가 " + done.Added + "개, 바꿈 " + done.Replaced +
                 "개, 합침 " + done.Merged + "개, 건너뜀 " + done.Skipped + "개.", kind: "info", then: "close" };
}

export function importSave() {
  if (!importReview || importFile === null) return;
  const choices = importChoices.slice();
  $("#btn-import-save, #btn-import-cancel").prop("disabled", true);
  setMessagePlace("share");
  hideMessage();
  $("#import-consent-toast").show();
  postApi("/importTargets", { step: "save", choices: JSON.stringify(choices) }, importFile, (text) => {
    $("#import-consent-toast").hide();
    $("#btn-import-save, #btn-import-cancel").prop("disabled", false);
    const outcome = importSaveOutcome(parseReply(text));
    if (outcome.then === "close") {
      importFile = null;
      closeImportReview();
      getTargetList();
    }
    showMessage(outcome.text, outcome.kind);
    if (outcome.then === "again") {
      reviewImport();
      getTargetList();
    }
  }, () => {
    $("#import-consent-toast").hide();
    $("#btn-import-save, #btn-import-cancel").prop("disabled", false);
  }, apiTimeouts.consent);
}

export function importCancel() {
  importFile = null;
  closeImportReview();
  showInfo(messages.importCancelled, "share");
}

export function bindImportDrop() {
  const zone = $("#share-div");
  zone.on("dragover", (e) => {
    e.preventDefault();
    zone.addClass("share_drop");
  });
  zone.on("dragleave drop", () => zone.removeClass("share_drop"));
  zone.on("drop", (e) => {
    e.preventDefault();
    const files = e.originalEvent.dataTransfer && e.originalEvent.dataTransfer.files;
    if (files && files.length > 0) importChosen(files[0]);
  });
}

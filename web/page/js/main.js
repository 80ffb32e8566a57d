// The admin page's start-up: sends the page's token with every call, binds the controls to the
// modules that own them and reads what the page shows.
import { sendToken, setLeaving } from "./api.js";
import { changesBootHold, getBootHold, restoreBootHold, setAsideBootHold } from "./boot_hold.js";
import { bindCaptureTables, getOldProcess, newTargetSubmit, pluginAdd, pluginAddEnd, pluginCancel,
         restoreTargetData, reviewUnsaved } from "./capture.js";
import { closeEditor, editAddTicked, editorOpen, editSave, editShowInstalled, installedAddExisting,
         installedAddNew, openEditor, showInstalled } from "./installed.js";
import { hideMessage } from "./messages.js";
import { changeOption, getConfig, getVersion, homePage, setOptionBoxes, shutdownVarnok } from "./settings.js";
import { bindImportDrop, chooseImport, exportTargets, importCancel, importChosen, importSave,
         turnImportPage } from "./share.js";
import { btnAllStopAndStart, btnSelectStart, btnSelectStop, delTargetCrossClicked, getTargetList,
         refreshTargetList } from "./sites.js";

sendToken($('meta[name="varnok-token"]').attr("content"));

function bindBootHold() {
  $("#btn-boot-hold-restore").on("click", restoreBootHold);
  $("#btn-boot-hold-set-aside").on("click", setAsideBootHold);
  $(document).ajaxComplete((e, xhr, options) => {
    if (changesBootHold(options.url)) getBootHold();
  });
  getBootHold();
}

function bindInstalled() {
  $("#btn-installed-load").on("click", showInstalled);
  $("#btn-installed-add-new").on("click", installedAddNew);
  $("#btn-installed-add-existing").on("click", installedAddExisting);
  $("#manage-process-list").on("click", "span.site_name", function () {
    openEditor(Number($(this).closest("tr").find("input#target-check").attr("data-target-idx")));
  });
  $("#btn-edit-cancel, #edit-modal .modal-overlay").on("click", () => {
    if (!$("#btn-edit-cancel").prop("disabled")) closeEditor();
  });
  $("#btn-edit-save").on("click", editSave);
  $("#btn-edit-show-installed").on("click", editShowInstalled);
  $("#btn-edit-add-ticked").on("click", editAddTicked);
  $(document).on("keydown", (e) => {
    if (e.key === "Escape" && editorOpen() && !$("#btn-edit-cancel").prop("disabled")) closeEditor();
  });
}

function bindPage() {
  $.ajaxSetup({ cache: false });
  $("#btn-refresh-targets").on("click", refreshTargetList);
  $("#btn-all-stop").on("click", () => btnAllStopAndStart("stop"));
  $("#btn-all-start").on("click", () => btnAllStopAndStart("start"));
  $("#btn-select-stop").on("click", btnSelectStop);
  $("#btn-select-start").on("click", btnSelectStart);
  $(".btn-group button[data-action=home]").on("click", homePage);
  $("#btn-shutdown").on("click", shutdownVarnok);
  $("#btn-plugin-add").on("click", pluginAdd);
  $("#btn-plugin-addend").on("click", pluginAddEnd);
  $("#btn-plugin-cancel").on("click", pluginCancel);
  $("#manage-process-list").on("click", "td.td_delcross", delTargetCrossClicked);
  bindCaptureTables();
  $("#btn-restore-target").on("click", restoreTargetData);
  $("#btn-newtarget-submit").on("click", newTargetSubmit);
  $("input[name='opt-check']").on("change", changeOption);
  $("#message-close").on("click", hideMessage);
  $("#btn-export-targets").on("click", exportTargets);
  $("#btn-import-targets").on("click", () => $("#import-file").val("").trigger("click"));
  $("#import-file").on("change", function () { importChosen(this.files && this.files[0]); });
  $("#btn-import-save").on("click", importSave);
  $("#btn-import-cancel").on("click", importCancel);
  $("#btn-import-prev").on("click", () => turnImportPage(-1));
  $("#btn-import-next").on("click", () => turnImportPage(1));
  $("#import-profiles").on("change", "select.import_choice", function () {
    chooseImport(Number($(this).attr("data-import-idx")), $(this).val());
  });
  bindImportDrop();
  window.addEventListener("beforeunload", (e) => {
    if (!reviewUnsaved()) return undefined;
    e.preventDefault();
    e.returnValue = "";
    return "";
  });
  window.addEventListener("pagehide", setLeaving);
  setOptionBoxes(false);
  getVersion();
  getConfig();
  getTargetList();
  getOldProcess();
}

$(() => {
  bindBootHold();
  bindInstalled();
  bindPage();
});

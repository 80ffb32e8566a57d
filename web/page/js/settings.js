// The title with the program's version, the settings' check boxes, and ending VARNOK.
import { apiUrl, callApi, parseReply, replyError, setLeaving } from "./api.js";
import { captureLosses } from "./capture.js";
import { changeErrorText, messages, showInfo, showMessage, setMessagePlace } from "./messages.js";
import { settingNames } from "./tables.js";

// The check box of each setting of the program, by its name.
export const settingBoxIds = {
  DetectWeb: "opt-detect-web", BootOpenWeb: "opt-boot-openweb", RunAllStop: "opt-run-allstop",
  RemoveNSSvc: "opt-remove-nssvc", BootRun: "opt-boot-run", UseWinNoti: "opt-use-winnoti",
  ProbeIE: "opt-probe-ie", ProbeChrome: "opt-probe-chrome", ProbeFirefox: "opt-probe-firefox",
  ProbeOldEdge: "opt-probe-oldedge", ProbeWhale: "opt-probe-whale", BootHold: "opt-boot-hold"
};

// [name, box id] for every setting, in the order the settings are sent.
export const optionBoxes = settingNames.map((name) => [name, settingBoxIds[name]]);

// The settings record that the boxes show; checked(id) tells whether a box is checked.
export function settingsFromBoxes(checked) {
  const cfg = {};
  for (const [name, id] of optionBoxes) cfg[name] = checked(id) === true;
  return cfg;
}

// [box id, checked] for every box, from a settings record: only true checks a box.
export function boxesFromSettings(cfg) {
  return optionBoxes.map(([name, id]) => [id, cfg[name] === true]);
}

// The title names the program's version; beside it, smaller, the API's own, which the page
// and the API's other clients compare.
export function getVersion() {
  callApi("/getVersion", { of: "program" }, (program) => {
    if (program === "") return;
    callApi("/getVersion", null, (api) => {
      $("#title-div").text("Quillo's VARNOK " + program);
      if (api !== "")
        $("#title-div").append($("<small></small>").addClass("api_version")
          .attr("title", "관리 API의 버전입니다. 프로그램 버전과 따로 바뀝니다.").text("API " + api));
    });
  });
}

export function setOptionBoxes(enabled) {
  $("input[name='opt-check']").prop("disabled", !enabled);
}

// The boxes stay disabled until the settings have arrived, so that no change can send
// settings that the page never read.
export function getConfig() {
  callApi("/getConfig", null, (text) => {
    if (text === "") return;
    const cfg = parseReply(text);
    if (!cfg) return;
    for (const [id, on] of boxesFromSettings(cfg)) $("#" + id).prop("checked", on);
    setOptionBoxes(true);
  });
}

// Settings are saved one request at a time; a change made while one is on its way is sent
// when it has been answered, with the boxes as they are then.
let saveRunning = false;
let saveAgain = false;
// The box that changed last, as the line after its save names it.
let lastOption = null;

export function changeOption() {
  setMessagePlace("top");
  lastOption = { label: $(this).parent().text().trim(), on: $(this).prop("checked") };
  if (saveRunning) {
    saveAgain = true;
    return;
  }
  sendOptions();
}

function sendOptions() {
  const config = settingsFromBoxes((id) => $("#" + id).prop("checked"));
  saveRunning = true;
  saveAgain = false;
  const told = lastOption;
  callApi("/saveConfig", { cfgjson: JSON.stringify(config) }, (text) => {
    saveRunning = false;
    const error = replyError(text);
    if (changeErrorText(error, "config.json")) showMessage(changeErrorText(error, "config.json"));
    if (error === "notRead") {
      // Nothing changed: the boxes show the settings in force.
      saveAgain = false;
      getConfig();
      return;
    }
    if (saveAgain) {
      sendOptions();
      return;
    }
    if (error === "" && told) showInfo(messages.optionSaved(told.label, told.on));
  }, () => {
    // The boxes go back to what the file holds.
    saveRunning = false;
    saveAgain = false;
    setOptionBoxes(false);
    getConfig();
  });
}

// What ending VARNOK loses, said in its question.
export function shutdownLosses(capture) {
  let lost = "\n종료하면 브라우저 감시가 멈추어, 사이트를 열거나 닫아도 플러그인을 시작하거나 정지하지 않습니다.";
  if (capture.reviewUnsaved) lost += "\n진행 중인 비교 결과가 사라집니다.";
  else if (capture.capturing) lost += "\n진행 중인 설치 기록(설치 전 목록)이 사라집니다.";
  return lost;
}

export function shutdownVarnok() {
  if (!confirm("VARNOK를 종료하시겠습니까?" + shutdownLosses(captureLosses()))) return;
  callApi("/shutdown", { ask: 1 }, () => {
    window.close();
    // A tab that the user opened will not close: it must not look usable any more.
    setLeaving();
    $("button, input, select").not("#message-close").prop("disabled", true);
    $(".toast_div .toast").hide();
    showMessage(messages.closed, "info");
  });
}

// The help page that VARNOK serves beside this one.
export function homePage() {
  window.open(apiUrl("/help.html"), "_blank");
}

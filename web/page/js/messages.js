// The page's texts and its one message line: what the last action did ("info") or what went
// wrong, shown below the controls of the section that the action came from.

export const messages = {
  unreachable: "VARNOK에 연결할 수 없습니다. VARNOK가 종료되었거나 다시 시작되었습니다. " +
               "시작 메뉴나 알림 영역(트레이)에서 VARNOK를 실행한 다음, 트레이 메뉴의 " +
               "'관리페이지 열기'로 이 페이지를 다시 여세요.",
  refused: "VARNOK가 요청을 거부했습니다. 알림 영역(트레이) 메뉴의 '관리페이지 열기'로 " +
           "이 페이지를 다시 여세요.",
  slow: "VARNOK의 응답이 너무 늦어 기다리기를 멈췄습니다. 잠시 후 다시 시도하세요. " +
        "계속 이러면 VARNOK를 다시 시작하세요.",
  tooLarge: "파일이 너무 큽니다. 8MB보다 작은 파일만 가져올 수 있습니다. 아무것도 바뀌지 않았습니다.",
  closed: "VARNOK를 종료합니다. 화면에 뜬 'VARNOK 종료' 창에서 정지해 둔 보안 프로그램을 다시 시작할지 고르면(2분 안에 고르지 않으면 다시 시작합니다) VARNOK가 끝납니다. 이 탭을 닫으세요. 다시 쓰려면 시작 메뉴에서 VARNOK를 실행하세요.",
  exportFailed: "사이트 목록을 내보내지 못했습니다. 다시 시도하세요.",
  badReply: "VARNOK의 응답을 읽지 못했습니다. 다시 시도하세요.",
  added: function (name) { return "'" + name + "' 사이트를 추가했습니다"; },
  deleted: function (name) { return "'" + name + "' 사이트를 삭제했습니다"; },
  notFound: function (name) {
    return "'" + name + "' 사이트가 목록에 없어 아무것도 삭제하지 않았습니다. 목록을 새로 읽었습니다";
  },
  passDone: function (n, all, cmd) {
    return (all ? "전체 " : "") + n + "개 사이트의 플러그인을 " + (cmd === "stop" ? "정지" : "시작") + "했습니다";
  },
  listRead: function (n) { return "사이트 목록을 새로 읽었습니다 (" + n + "개)"; },
  optionSaved: function (label, on) { return "'" + label + "' 설정을 " + (on ? "켰습니다" : "껐습니다"); },
  exported: function (n) { return n + "개 사이트를 파일로 내보냈습니다"; },
  captureStarted: "설치 전 목록을 저장했습니다. 플러그인을 설치한 뒤 '설치 완료'를 누르세요",
  captureCancelled: "설치 기록을 취소했습니다. 설치 전 목록을 지웠습니다",
  captureFound: function (p, s, ns) {
    return "새로 생긴 프로그램 " + p + "개, 정지가능 서비스 " + s + "개, 정지불가 서비스 " + ns + "개를 찾았습니다";
  },
  captureNothing: "새로 생긴 프로그램이나 서비스를 찾지 못했습니다",
  restored: "비교 결과를 처음 목록으로 되돌렸습니다",
  importCancelled: "가져오기를 취소했습니다. 아무것도 바뀌지 않았습니다",
  notAdded: "사이트를 추가하지 않았습니다. VARNOK 창에서 '아니요'를 눌렀거나 2분 안에 답하지 " +
            "않았거나, 다른 VARNOK 확인 창이 열려 있었습니다. 추가하려면 다시 '새 사이트 추가'를 " +
            "누르고 VARNOK 창에서 '예'를 누르세요.",
  import: {
    declined: "VARNOK 창에서 '예'를 누르지 않았거나 2분 안에 답하지 않아 아무것도 저장하지 " +
              "않았습니다. 저장하려면 다시 '확인하고 저장'을 누르고 VARNOK 창에서 '예'를 누르세요.",
    busy: "다른 VARNOK 확인 창이 열려 있어 아무것도 저장하지 않았습니다. 그 창에 답한 뒤 다시 " +
          "저장하세요.",
    unreadable: "파일을 읽을 수 없습니다. VARNOK에서 내보낸 사이트 프로필 파일(.json)인지 " +
                "확인하세요. 아무것도 바뀌지 않았습니다.",
    encoding: "파일이 UTF-8이 아니어서 가져올 수 없습니다. 메모장에서 'ANSI'(한국어 Windows에서는 CP949)나 " +
              "'유니코드'(UTF-16)로 저장한 파일일 가능성이 큽니다. 메모장에서 파일을 열고 '다른 이름으로 " +
              "저장'에서 인코딩을 'UTF-8'로 골라 저장한 뒤 다시 가져오세요. 아무것도 바뀌지 않았습니다.",
    empty: "파일에 사이트 프로필이 없습니다. 아무것도 바뀌지 않았습니다.",
    unnamed: "사이트명이 없는 프로필이 있어 파일을 가져올 수 없습니다. 아무것도 바뀌지 않았습니다.",
    duplicate: "파일에 같은 사이트명이 두 번 이상 있어 가져올 수 없습니다. 아무것도 바뀌지 않았습니다.",
    changed: "확인하는 동안 사이트 목록이 바뀌었습니다. 새 목록으로 다시 확인한 뒤 저장하세요.",
    choices: "가져오기 선택이 올바르지 않습니다. 파일을 다시 열어 주세요.",
    notSaved: "가져온 프로필을 파일(varnok.json)에 저장하지 못했습니다. 지금은 적용되어 있지만 " +
              "VARNOK를 끝내면 사라집니다. 파일을 쓸 수 있는지 확인한 뒤 다시 가져오세요.",
    notRead: "다른 프로그램이 사이트 목록 파일(varnok.json)을 쓰고 있어 VARNOK가 아직 읽지 못했으므로 " +
             "아무것도 저장하지 않았습니다. 그 프로그램(백신, 백업, 동기화 프로그램 등)이 파일을 놓은 뒤 " +
             "다시 가져오세요."
  },
  // A change that did not reach its file (the reply's "notSaved" or "notRead").
  notSaved: function (file) {
    return "바뀐 내용을 파일(" + file + ")에 저장하지 못했습니다. 다른 프로그램(백신, 백업, 동기화 " +
      "프로그램 등)이 파일을 쓰고 있거나 디스크에 쓸 수 없습니다. 지금은 적용되어 있지만 VARNOK를 " +
      "끝내면 사라집니다. 잠시 뒤 다시 저장하면 함께 저장됩니다.";
  },
  notRead: function (file) {
    return "다른 프로그램이 파일(" + file + ")을 쓰고 있어 VARNOK가 아직 읽지 못했으므로 아무것도 " +
      "바꾸지 않았습니다. 그 프로그램(백신, 백업, 동기화 프로그램 등)이 파일을 놓은 뒤 다시 시도하세요.";
  },
  // A profile file that VARNOK could not read as a site list was kept under this name.
  backupMade: function (path) {
    return "사이트 목록 파일(varnok.json)을 사이트 목록으로 읽을 수 없어, 원래 내용을 " + path +
      " 에 보관했습니다.";
  }
};

// The message line stands below the controls of the section that the action came from
// (messagePlaces), in the page's flow, so it covers nothing; a new message replaces the one
// shown, and nothing ever opens a dialog for a failed call.
const messagePlaces = { top: ".btn-group", capture: "#capture-header", addSite: "#site-name-row",
                        share: "#share-header", bootHold: "#boot-hold-failures" };
let messagePlace = "top";

export function setMessagePlace(place) {
  messagePlace = place;
}

export function showMessage(text, kind, place) {
  if (place) messagePlace = place;
  const line = $("#message-toast");
  let anchor = $(messagePlaces[messagePlace]).filter(":visible").first();
  if (anchor.length === 0) anchor = $(messagePlaces.top);
  if (!line.prev().is(anchor)) line.insertAfter(anchor);
  $("#message-text").text(text);
  line.toggleClass("toast-error", kind !== "info").toggleClass("toast-success", kind === "info").show();
  const box = line[0].getBoundingClientRect();
  if (box.top < 0 || box.bottom > window.innerHeight) line[0].scrollIntoView({ block: "nearest" });
}

export function showInfo(text, place) {
  showMessage(text, "info", place);
}

export function hideMessage() {
  $("#message-toast").hide();
}

// What the page says about a change's error for file ("notSaved", "notRead"); "" for any other.
export function changeErrorText(error, file) {
  if (error === "notSaved") return messages.notSaved(file);
  if (error === "notRead") return messages.notRead(file);
  return "";
}

// The message of a section's own result line (the installed list, the editor).
export function showResult(id, text, ok) {
  $("#" + id).text(text).toggleClass("toast-success", ok).toggleClass("toast-error", !ok).show();
}

// Why the program never stops or starts an entry (guardKind), as the page names it.
export const guardLabels = { browser: "브라우저", varnok: "VARNOK", windows: "Windows 구성 요소", other: "보호 항목" };
export const guardMarks = {
  browser: "브라우저 — 정지·시작하지 않음",
  varnok: "VARNOK — 정지·시작하지 않음",
  windows: "Windows 구성 요소 — 정지하지 않음",
  other: "보호 항목 — 정지·시작하지 않음"
};

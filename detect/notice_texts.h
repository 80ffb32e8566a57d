// The notices of site detection: a site's browser window seen, and its browser gone.
#pragma once

namespace varnok::texts {

// Site detection.
inline constexpr const char* kSiteDetectedTitle = "실시간 감지 - 사이트 감지";
inline constexpr const char* kSiteDetectedText =
    "웹브라우저를 감지하였습니다. 관련된 플러그인을 시작합니다. 잠시만기다리세요...";
inline constexpr const char* kSiteEndedTitle = "실시간 감지 - 사이트 종료";
inline constexpr const char* kSiteEndedText =
    "웹브라우저가 종료되었습니다. 해당 브라우저가 사용한 플러그인을 중지시킵니다.";

}  // namespace varnok::texts

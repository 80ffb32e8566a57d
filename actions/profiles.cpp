// One profile's changes with the user's consent (see profiles.h).
#include "actions/profiles.h"

#include "actions/held.h"
#include "store/json_codec.h"
#include "store/site_name.h"

namespace varnok {

namespace {

const saveOutcome kNotRead{saveState::refused, "varnok.json cannot be read"};

}  // namespace

profileOutcome addProfile(programParts& parts, std::string_view text) {
  profileOutcome out;
  // The store keeps nothing of a text that does not read as a named profile, so neither is the
  // user asked about one, nor while the profile file cannot be read.
  oneTarget target;
  if (decodeJson(text, target) || blankSiteName(target.SiteName) || !validUtf8(target.SiteName)) {
    out.refusal = replaceRefusal::invalid;
    return out;
  }
  if (!parts.profiles.catchUp()) {
    noticeNotSaved(kTargetFileName, kNotRead);
    out.refusal = replaceRefusal::notRead;
    out.saved = kNotRead;
    return out;
  }
  out.answer = userConsent(parts.askConsent, {addedEntries(nullptr, target)});
  if (out.answer != consentAnswer::allowed) return out;
  out.saved = parts.profiles.addTarget(text);
  followHeldProfiles(parts);
  return out;
}

profileOutcome replaceProfile(programParts& parts, std::string_view siteName,
                              const oneTarget& target, const std::optional<oneTarget>& before) {
  profileOutcome out;
  oneTarget stored;
  out.refusal = parts.profiles.checkReplace(siteName, target, before ? &*before : nullptr, stored);
  if (out.refusal == replaceRefusal::notRead) noticeNotSaved(kTargetFileName, kNotRead);
  if (out.refusal != replaceRefusal::none) return out;
  // What the new profile holds that the stored one does not goes to the user first, without
  // the store's lock while the box is open; the profile is replaced only if it is still the
  // one the user was asked about.
  out.answer = userConsent(parts.askConsent, {addedEntries(&stored, target)});
  if (out.answer != consentAnswer::allowed) return out;
  replaceOutcome replaced = parts.profiles.replaceTarget(siteName, target, stored);
  out.refusal = replaced.refusal;
  if (out.refusal != replaceRefusal::none) return out;
  out.saved = replaced.saved;
  followHeldProfiles(parts);
  return out;
}

profileOutcome deleteProfile(programParts& parts, std::string_view siteName) {
  profileOutcome out;
  out.found = parts.profiles.hasTarget(siteName).value_or(true);
  out.saved = parts.profiles.removeTarget(siteName);
  followHeldProfiles(parts);
  return out;
}

}  // namespace varnok

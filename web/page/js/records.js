// Plain helpers over the records that the program's replies carry: lists, names, profiles.
import { browserNames, guardKinds } from "./tables.js";

export function initNewTarget() {
  return { SiteName: "", Process: [], Service: [], NsService: [] };
}

export function copyArray(value) {
  return JSON.parse(JSON.stringify(value));
}

// A list that the server wrote as null (never filled) is an empty list.
export function listOf(value) {
  return Array.isArray(value) ? value : [];
}

// Why the program never stops or starts an entry, as the page tells it: an unknown reason is
// "other".
export function guardKind(why) {
  return guardKinds.indexOf(why) >= 0 ? why : "other";
}

export function sameName(a, b) {
  return String(a).toLowerCase() === String(b).toLowerCase();
}

// The browsers that VARNOK knows, as the program lists them: their new windows during a capture
// are never a site's plug-in. Compared ignoring letter case, as Windows does.
export function isBrowserName(name) {
  return browserNames.indexOf(String(name).toLowerCase()) >= 0;
}

// A site name of nothing but white space is no name: no title is ever matched by it.
export function isBlankName(name) {
  return String(name === undefined || name === null ? "" : name).trim() === "";
}

// The name as the page shows it: a blank one as "(이름 없음)".
export function shownName(name) {
  return isBlankName(name) ? "(이름 없음)" : String(name);
}

export function countEntries(t) {
  return listOf(t.Process).length + listOf(t.Service).length + listOf(t.NsService).length;
}

// Appends to `into` the entries of `add` that it lacks: a program whose Name none of its
// programs has, a service whose Name none of its services (of either kind) has. Returns how many.
export function mergeEntries(into, add) {
  let n = 0;
  into.Process = listOf(into.Process);
  into.Service = listOf(into.Service);
  into.NsService = listOf(into.NsService);
  const has = (list, name) => list.some((e) => e.Name === name);
  listOf(add.Process).forEach((p) => {
    if (!has(into.Process, p.Name)) {
      into.Process.push(p);
      n++;
    }
  });
  listOf(add.Service).concat(listOf(add.NsService)).forEach((s) => {
    if (has(into.Service, s.Name) || has(into.NsService, s.Name)) return;
    (s.AcceptStop ? into.Service : into.NsService).push(s);
    n++;
  });
  return n;
}

// A program whose command line VARNOK could not read: the program lists it with its quoted
// path (it removes every quote of a command line it read), or with nothing.
export function commandLineMissing(p) {
  const line = String(p.CommandLine || "");
  return line === "" || line.charAt(0) === '"';
}

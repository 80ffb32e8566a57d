// Where the module tests find the page's modules: the folder that the build gathers them in
// (with the tables it writes), build/host/web/page/js unless VARNOK_PAGE_JS names another.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const jsDir = process.env.VARNOK_PAGE_JS || path.join(root, 'build/host/web/page/js');

export function load(name) {
  return import(pathToFileURL(path.join(jsDir, `${name}.js`)).href);
}

// The blank-name cases shared with the program's own test, as the page gets such names: bytes
// that are not UTF-8 arrive as U+FFFD, as the program's JSON writer writes them.
export function blankNameCases() {
  const text = fs.readFileSync(path.join(root, 'tests/cases/blank_site_names.txt'), 'utf8');
  const cases = [];
  for (const raw of text.split('\n')) {
    const [hex, kind] = raw.replace(/#.*/, '').trim().split(/\s+/);
    if (!hex || !kind) continue;
    const bytes = hex === '-' ? new Uint8Array() : Uint8Array.from(hex.match(/../g).map((h) => parseInt(h, 16)));
    cases.push({ hex, name: new TextDecoder().decode(bytes), blank: kind === 'blank' });
  }
  return cases;
}

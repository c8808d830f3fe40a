#!/usr/bin/env node
// Reads or writes keys of an INI file, keeping its other lines and their order.
//   node tools/ini.mjs get FILE SECTION KEY
//   node tools/ini.mjs set FILE SECTION KEY VALUE [SECTION KEY VALUE]...
// Section and key names match without regard to case; the file is replaced atomically.
import fs from 'node:fs';

const [cmd, file, ...rest] = process.argv.slice(2);
const eq = (a, b) => a.trim().toLowerCase() === b.trim().toLowerCase();
const sectionOf = (line) => /^\s*\[([^\]]*)\]/.exec(line)?.[1];

function load() {
  if (!fs.existsSync(file)) return { lines: [], eol: '\n' };
  const text = fs.readFileSync(file, 'utf8');
  const lines = text.split(/\r?\n/);
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  return { lines, eol: text.includes('\r\n') ? '\r\n' : '\n' };
}

function find(lines, section, key) {
  let inSection = false;
  for (let i = 0; i < lines.length; i++) {
    const s = sectionOf(lines[i]);
    if (s !== undefined) { inSection = eq(s, section); continue; }
    const t = lines[i].trim();
    if (!inSection || !t || t[0] === ';' || t[0] === '#') continue;
    const at = lines[i].indexOf('=');
    if (at > 0 && eq(lines[i].slice(0, at), key)) return { index: i, value: lines[i].slice(at + 1).trim() };
  }
  return null;
}

function set(lines, section, key, value) {
  const found = find(lines, section, key);
  if (found) { lines[found.index] = `${key}=${value}`; return; }
  let inSection = false, end = -1;
  for (let i = 0; i < lines.length; i++) {
    const s = sectionOf(lines[i]);
    if (s !== undefined) {
      if (inSection) break;
      inSection = eq(s, section);
      if (inSection) end = i + 1;
    } else if (inSection && lines[i].trim()) end = i + 1;
  }
  if (end >= 0) { lines.splice(end, 0, `${key}=${value}`); return; }
  if (lines.length && lines[lines.length - 1].trim()) lines.push('');
  lines.push(`[${section}]`, `${key}=${value}`);
}

if (cmd === 'get' && rest.length === 2) {
  const found = find(load().lines, rest[0], rest[1]);
  if (found) process.stdout.write(found.value + '\n');
  process.exit(found ? 0 : 1);
} else if (cmd === 'set' && rest.length >= 3 && rest.length % 3 === 0) {
  const { lines, eol } = load();
  for (let i = 0; i < rest.length; i += 3) set(lines, rest[i], rest[i + 1], rest[i + 2]);
  const tmp = `${file}.tmp${process.pid}`;
  fs.writeFileSync(tmp, lines.join(eol) + eol);
  fs.renameSync(tmp, file);
} else {
  process.stderr.write('usage: ini.mjs get FILE SECTION KEY | set FILE SECTION KEY VALUE...\n');
  process.exit(2);
}

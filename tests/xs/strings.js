// String operations on random strings, for comparing two builds of the script
// engine: the same seed gives the same strings and the same calls in both, and
// run() returns one line per result. Results that are strings are given as a
// hash of their code points, taken with a linear walk (for...of), so a long
// result costs no more to report than to make.

function makeRandom(seed) {
  let x = seed >>> 0 || 1;
  const next = () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x;
  };
  return {
    below: (n) => next() % n,
    chance: (p) => next() / 4294967296 < p,
    pick: (list) => list[next() % list.length],
  };
}

function hash(s) {
  let h = 2166136261;
  let n = 0;
  for (const ch of s) {
    h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
    h = Math.imul(h ^ ch.length, 16777619) >>> 0;
    n++;
  }
  return s.length + ':' + n + ':' + h.toString(16);
}

// Code units by kind: ASCII, two-, three- and four-byte characters in UTF-8,
// lone surrogates, and the NUL character (which XS stores as two bytes).
const kinds = {
  ascii: (r) => String.fromCharCode(0x20 + r.below(0x5f)),
  two: (r) => String.fromCharCode(0x80 + r.below(0x780)),
  three: (r) => String.fromCharCode(r.chance(0.5) ? 0x800 + r.below(0xd800 - 0x800) : 0xe000 + r.below(0x2000)),
  four: (r) => String.fromCodePoint(0x10000 + r.below(0x100000)),
  lone: (r) => String.fromCharCode(r.chance(0.5) ? 0xd800 + r.below(0x400) : 0xdc00 + r.below(0x400)),
  nul: () => '\0',
};
const mixes = [
  { ascii: 1 },
  { ascii: 50, two: 1 },
  { ascii: 20, three: 1, four: 1 },
  { two: 1 },
  { three: 1 },
  { four: 1 },
  { ascii: 5, two: 2, three: 2, four: 1, lone: 1 },
  { ascii: 10, lone: 1, nul: 1 },
  { ascii: 1000, four: 1 },
];

function makeString(r, length, mix) {
  const table = [];
  for (const k in mix) for (let i = 0; i < mix[k]; i++) table.push(kinds[k]);
  // Runs of one kind, joined: a string of `length` code units or one more
  // (a four-byte character is two units).
  const parts = [];
  let units = 0;
  while (units < length) {
    const make = r.pick(table);
    const run = 1 + r.below(Math.min(64, length - units));
    let piece = '';
    for (let i = 0; i < run && units + piece.length < length; i++) piece += make(r);
    parts.push(piece);
    units += piece.length;
  }
  return parts.join('');
}

function randomLength(r) {
  const band = r.below(10);
  if (band < 2) return r.below(70);
  if (band < 6) return r.below(2000);
  if (band < 9) return r.below(20000);
  return r.below(100001);
}

function indices(r, length, count) {
  const list = [0, 1, length - 1, length, length + 1, -1, length >> 1];
  for (let i = 0; i < count; i++) list.push(r.below(length + 2));
  // Runs forward and backward, as loops walk.
  const start = r.below(length + 1);
  for (let i = 0; i < 20; i++) list.push(start + i);
  for (let i = 0; i < 20; i++) list.push(start - i);
  return list;
}

// Work that allocates and, now and then, compacts memory between two calls.
let keep = [];
function churn(r) {
  const n = r.below(200);
  const junk = [];
  for (let i = 0; i < n; i++) junk.push({ i, s: 'x' + i + String.fromCharCode(0x100 + i) });
  if (r.chance(0.5)) keep.push(junk.map((o) => o.s).join(''));
  if (keep.length > 8) keep.splice(0, r.below(keep.length));
  if (r.chance(0.3)) gc();
}

function escapeRegExp(s) {
  return s.replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&');
}

function checkString(r, out, s) {
  const L = s.length;
  out.push('length ' + L + ' ' + hash(s));
  churn(r);
  for (const i of indices(r, L, 40)) {
    out.push('at ' + i + ' ' + s.charCodeAt(i) + ' ' + s.codePointAt(i) + ' ' + (s[i] === undefined ? 'u' : s[i].charCodeAt(0)) + ' ' + s.at(i - L));
    if (r.chance(0.05)) churn(r);
  }
  for (let k = 0; k < 6; k++) {
    const a = r.below(L + 2) - 1, b = r.below(L + 2) - 1;
    out.push('slice ' + a + ' ' + b + ' ' + hash(s.slice(a, b)) + ' ' + hash(s.substring(a, b)) + ' ' + hash(s.substr(a, b - a)) + ' ' + hash(s.slice(-a)));
    churn(r);
  }
  for (let k = 0; k < 8; k++) {
    const from = r.below(L + 1);
    const width = 1 + r.below(8);
    const needle = r.chance(0.8) ? s.substring(from, from + width) : makeString(r, width, r.pick(mixes));
    const pos = r.below(L + 2);
    out.push('search ' + from + ' ' + pos + ' ' + s.indexOf(needle) + ' ' + s.indexOf(needle, pos) + ' ' + s.lastIndexOf(needle) + ' ' +
      s.lastIndexOf(needle, pos) + ' ' + s.includes(needle, pos) + ' ' + s.startsWith(needle, from) + ' ' + s.endsWith(needle, from + width) +
      ' ' + s.search(escapeRegExp(needle)));
    if (r.chance(0.3)) churn(r);
  }
  {
    const sep = L ? s.substring(r.below(L), 0).slice(-1) || s[0] : 'a';
    const parts = s.split(sep);
    out.push('split ' + parts.length + ' ' + hash(parts.join('|')) + ' ' + hash(parts.slice(0, 50).join(sep)));
    const limited = s.split(sep, 5);
    out.push('split5 ' + limited.length + ' ' + limited.map(hash).join(' '));
    if (L <= 5000) out.push('chars ' + hash(s.split('').reverse().join('')));
    churn(r);
  }
  // Regular expressions: positions of matches with g, y and u.
  const c = L ? s[r.below(L)] : 'a';
  for (const flags of ['g', 'gu', 'y', 'yu']) {
    let re;
    try { re = new RegExp(escapeRegExp(c), flags); } catch (e) { out.push('re ' + flags + ' ' + e.name); continue; }
    const found = [];
    re.lastIndex = flags[0] === 'y' ? r.below(L + 1) : 0;
    for (let m, n = 0; n < 30 && (m = re.exec(s)); n++) {
      found.push(m.index + '/' + re.lastIndex);
      if (flags[0] === 'y') re.lastIndex += 1 + r.below(3);
      if (m[0] === '') re.lastIndex++;
    }
    out.push('re ' + flags + ' ' + found.join(','));
  }
  {
    const re = new RegExp('(' + escapeRegExp(c) + ')(.?)', 'gsu');
    let calls = 0;
    const replaced = s.replace(re, (m, a, b, offset) => (calls++ < 40 ? '<' + offset + ':' + b.length + '>' : m));
    out.push('replace ' + calls + ' ' + hash(replaced));
    out.push('replaceAll ' + hash(s.replaceAll(c, '\u00e9\ud83d\ude00')));
    const named = /(?<x>.)(?<y>.)/su.exec(s.slice(r.below(L + 1)));
    out.push('named ' + (named ? named.index + ' ' + named.groups.x.length + ' ' + named.groups.y.length : 'null'));
    const behind = new RegExp('(?<=' + escapeRegExp(c) + ').', 'gu');
    let n = 0, last = -1;
    for (const m of s.matchAll(behind)) { if (n++ >= 20) break; last = m.index; }
    out.push('behind ' + n + ' ' + last);
  }
  churn(r);
  {
    const t = makeString(r, r.below(3000), r.pick(mixes));
    const joined = s + t;
    out.push('concat ' + joined.length + ' ' + hash(joined));
    for (const i of indices(r, joined.length, 10)) out.push('cat ' + i + ' ' + joined.charCodeAt(i) + ' ' + joined.codePointAt(i));
    out.push('tpl ' + hash(`${t}${s}${t}`) + ' ' + hash([s, t, s].join('')) + ' ' + hash(s.concat(t, s)));
    out.push('pad ' + hash(t.padStart(t.length + 7, s.slice(0, 3) || 'z')) + ' ' + hash(t.padEnd(t.length + 9, '\ud800x')));
    out.push('case ' + hash(t.toUpperCase()) + ' ' + hash(t.toLowerCase()) + ' ' + hash(t.trim()) + ' ' + hash(t.normalize('NFC')));
    out.push('wellformed ' + JSON.stringify(t.slice(0, 40)));
  }
}

function run(seed, count) {
  const r = makeRandom(seed);
  const out = [];
  const live = [];
  for (let n = 0; n < count; n++) {
    const s = makeString(r, randomLength(r), r.pick(mixes));
    live.push(s);
    checkString(r, out, s);
    // Strings made earlier, after their neighbours came and went.
    if (live.length > 3 && r.chance(0.5)) {
      const old = live[r.below(live.length)];
      for (const i of indices(r, old.length, 10)) out.push('old ' + i + ' ' + old.charCodeAt(i));
      out.push('old ' + old.indexOf(old.slice(-3)) + ' ' + old.lastIndexOf(old.slice(0, 2)));
    }
    if (live.length > 6) live.splice(r.below(live.length), 1);
  }
  return out.join('\n');
}

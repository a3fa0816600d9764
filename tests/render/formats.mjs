// Renders worlds in view3dscene as VRML 1.0 and as each of VRML97, X3D
// ClassicVRML and X3D XML, from camera 1, and compares the pictures:
//   node formats.mjs QUENDARL WORLD...
// Every pixel inside a face of the VRML 1.0 picture (its 7 x 7 neighbourhood
// of one colour, within 2 levels) must be within 8 levels per channel in
// each other picture. view3dscene reads X3D's LOD but refuses VRML97's field
// `level` (and skips the rest of the file), so the VRML97 file is rendered
// with that one word as X3D's `children`; it draws a VRML 1.0 LOD as its
// first level at every distance, so the VRML 1.0 reference puts first the
// level that a VRML97 or X3D browser shows from camera 1.
// PICTURES, when set, is a folder that keeps every picture.
// Needs view3dscene, xvfb-run and libgl1-mesa-dri (tools/preview.sh); exit
// status 77 without them.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseNodes, tokenize } from '../gltf/common.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [programArg, ...worlds] = process.argv.slice(2);
const program = programArg && path.resolve(programArg);
if (!program || worlds.length === 0) {
  console.error('usage: node formats.mjs QUENDARL WORLD...');
  process.exit(2);
}
for (const tool of ['view3dscene', 'xvfb-run']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
    console.log(`SKIPPED: ${tool} is not installed (packages view3dscene, xvfb, xauth, libgl1-mesa-dri)`);
    process.exit(77);
  }
}
const WIDTH = 400, HEIGHT = 300, TOLERANCE = 8;

function convert(world, format) {
  const r = spawnSync(program, ['--format', format, path.basename(world)], {
    cwd: path.dirname(world),
    maxBuffer: 1 << 30,
  });
  if (r.status !== 0) throw new Error(`${world}: --format ${format} ended with ${r.status}`);
  return r.stdout.toString('latin1');
}

// A 24-bit BMP as view3dscene writes it: rows from the bottom.
function readBmp(file) {
  const d = fs.readFileSync(file);
  const offset = d.readUInt32LE(10), width = d.readInt32LE(18), height = d.readInt32LE(22);
  const bytes = d.readUInt16LE(28) / 8;
  const row = Math.ceil((width * bytes) / 4) * 4;
  return {
    width,
    height: Math.abs(height),
    at(x, y) {
      const o = offset + (height > 0 ? Math.abs(height) - 1 - y : y) * row + x * bytes;
      return [d[o + 2], d[o + 1], d[o]];
    },
  };
}

function render(text, suffix, dir, name) {
  const file = path.join(dir, `${name}.${suffix}`);
  fs.writeFileSync(file, text, 'latin1');
  const bmp = path.join(dir, `${name}.bmp`);
  const r = spawnSync('bash', [path.join(root, 'tools/preview.sh'), file, bmp, '0'], {
    env: { ...process.env, PREVIEW_SIZE: `${WIDTH}x${HEIGHT}` },
  });
  if (r.status !== 0) throw new Error(`rendering ${name} failed: ${r.stderr}`);
  if (process.env.PICTURES) fs.copyFileSync(bmp, path.join(process.env.PICTURES, `${name}.bmp`));
  return readBmp(bmp);
}

// The level that ISO VRML's LOD shows from the first camera, for each LOD of
// the VRML 1.0 text in file order: level i from range i - 1 to range i.
function isoLevels(text) {
  const levels = [];
  let camera = null;
  function walk(nodes, m) {
    let at = [...m];
    for (const n of nodes) {
      const f = n.fields;
      if (n.type === 'Separator') walk(n.children, at);
      else if (n.type === 'Translation') {
        const [x, y, z] = f.translation.map(Number);
        at = [at[0] + x, at[1] + y, at[2] + z]; // the LODs of these worlds sit in unturned segments
      } else if (n.type === 'PerspectiveCamera' && !camera) camera = f.position.map(Number);
      else if (n.type === 'LOD') {
        const d = camera ? Math.hypot(at[0] - camera[0], at[1] - camera[1], at[2] - camera[2]) : 0;
        levels.push(f.range.map(Number).filter((r) => d >= r).length);
        n.children.forEach((c) => walk([c], at));
      }
    }
  }
  walk(parseNodes(tokenize(text)), [0, 0, 0]);
  return levels;
}

// The VRML 1.0 text with the given level first in each LOD.
function withLevelsFirst(text, levels) {
  const lines = text.split('\n');
  const out = [];
  let lod = 0;
  for (let i = 0; i < lines.length; ++i) {
    out.push(lines[i]);
    if (lines[i] !== '\tLOD {') continue;
    out.push(lines[++i]); // the range
    const children = [];
    while (lines[i + 1] === 'Separator {') {
      const start = ++i;
      while (lines[i] !== '}') ++i;
      children.push(lines.slice(start, i + 1));
    }
    const pick = Math.min(levels[lod++] ?? 0, children.length - 1);
    for (const c of [children[pick], ...children.filter((_, k) => k !== pick)]) out.push(...c);
  }
  return out.join('\n');
}

function insideFace(p, x, y) {
  const c = p.at(x, y);
  for (let dy = -3; dy <= 3; ++dy)
    for (let dx = -3; dx <= 3; ++dx) {
      const q = p.at(x + dx, y + dy);
      if (q.some((v, k) => Math.abs(v - c[k]) > 2)) return false;
    }
  return true;
}

let failures = 0;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-formats-'));
try {
  for (const world of worlds.map((w) => path.resolve(w))) {
    const label = path.basename(path.dirname(world)) + '/' + path.basename(world);
    const name = path.basename(path.dirname(world));
    const vrml = convert(world, 'vrml');
    const reference = render(withLevelsFirst(vrml, isoLevels(vrml)), 'wrl', work, `${name}-vrml1`);
    const others = {
      vrml97: render(convert(world, 'vrml97').replace(/^\tlevel \[/gm, '\tchildren ['), 'wrl', work, `${name}-vrml97`),
      x3dv: render(convert(world, 'x3dv'), 'x3dv', work, `${name}-x3dv`),
      x3d: render(convert(world, 'x3d'), 'x3d', work, `${name}-x3d`),
    };
    for (const [format, picture] of Object.entries(others)) {
      let compared = 0, worst = 0, bad = 0;
      for (let y = 3; y < HEIGHT - 3; ++y)
        for (let x = 3; x < WIDTH - 3; ++x) {
          if (!insideFace(reference, x, y)) continue;
          ++compared;
          const a = reference.at(x, y), b = picture.at(x, y);
          const d = Math.max(...a.map((v, k) => Math.abs(v - b[k])));
          worst = Math.max(worst, d);
          if (d > TOLERANCE) ++bad;
        }
      const ok = bad === 0 && compared > 0;
      if (!ok) ++failures;
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${label} ${format}: ${compared} pixels inside faces, ` +
        `largest difference ${worst}, ${bad} beyond ${TOLERANCE}`);
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);

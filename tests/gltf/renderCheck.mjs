// Reads pixels of the GLB in three.js (headless Chromium, SwiftShader) and
// of the VRML in view3dscene with its own headlight off, for two worlds of
// its own, and fails unless they agree:
//   node renderCheck.mjs QUENDARL [PICTURES]
// - floor-edge: one large square floor lit by a directional light, seen level
//   from a camera that stands above the floor's near edge, so that two of
//   its corners lie in the camera's plane. The floor must show lit, within
//   10 levels of view3dscene at two points.
// - hues: a square of the middle shade of each of the default palette's 16
//   hue families, lit by one directional light at 45 degrees (intensity 1,
//   the default ambient level), seen from straight above. Every channel must
//   be within 10 levels of view3dscene's, and a dark channel (below 128 in
//   view3dscene) within 5.
// PICTURES, when given, is a folder that receives every picture. Exits
// with status 77 when view3dscene, xvfb-run or chromium is missing, unless
// QUENDARL_REQUIRE_NODE is set (CI): then that fails.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { missingTools, renderGlb, renderVrml, run, sample, vrmlBlock, withoutHeadlight } from './render.mjs';

const [programArg, picturesArg] = process.argv.slice(2);
if (!programArg) {
  console.error('usage: node renderCheck.mjs QUENDARL [PICTURES]');
  process.exit(2);
}
const program = path.resolve(programArg);
const pictures = picturesArg && path.resolve(picturesArg);
const missing = missingTools();
if (missing.length) {
  const what = `${missing.join(', ')} not installed (packages view3dscene, xvfb, xauth, libgl1-mesa-dri, chromium)`;
  if (process.env.QUENDARL_REQUIRE_NODE) {
    console.log(`FAIL: ${what}, and this check must run`);
    process.exit(1);
  }
  console.log(`SKIPPED: ${what}`);
  process.exit(77);
}

// Sixteen squares of 1800 units with gaps of 200, four by four, flat at
// y = 0, hue h in colour code 0x1h00 (the middle shade of its family).
function hueSquares() {
  const vertices = [];
  const polygons = [];
  const middles = [];
  for (let hue = 0; hue < 16; ++hue) {
    const across = -4000 + (hue % 4) * 2000 + 100;
    const down = 4000 - Math.floor(hue / 4) * 2000 - 1900;
    const at = (a, b) => [a, 0, -b];
    const first = vertices.length;
    vertices.push(at(across, down), at(across + 1800, down), at(across + 1800, down + 1800), at(across, down + 1800));
    polygons.push(`0x1${hue.toString(16).toUpperCase()}00 4 ${first} ${first + 1} ${first + 2} ${first + 3}`);
    middles.push(at(across + 900, down + 900));
  }
  const text = `hues ${vertices.length} ${polygons.length}\n${vertices.map((v) => v.join(' ')).join('\n')}\n${polygons.join('\n')}\n`;
  return { text, middles };
}

const WORLDS = [
  {
    name: 'floor-edge',
    plg: { name: 'floor', text: 'floor 4 1\n-20000 0 0\n20000 0 0\n20000 0 40000\n-20000 0 40000\n0x1F00 4 0 1 2 3\n' },
    middles: [[0, 0, 5000], [0, 0, 20000]],
    lines: ['camera 1 0 1000 0', 'light 0 -1 1 1 128', 'object floor'],
    dark: 10, // the floor is grey: every channel within 10
  },
  {
    name: 'hues',
    plg: { name: 'hues', ...hueSquares() },
    lines: ['camera 1 0 10000 0 90 0 0', 'light 0 -1 1 1 128', 'object hues'],
    dark: 5,
  },
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-render-'));
if (pictures) fs.mkdirSync(pictures, { recursive: true });
let failures = 0;
try {
  for (const world of WORLDS) {
    fs.writeFileSync(path.join(work, `${world.plg.name}.plg`), world.plg.text);
    fs.writeFileSync(path.join(work, `${world.name}.wld`), world.lines.join('\n') + '\n');
    const middles = world.middles || world.plg.middles;
    const vrml = run(program, [`${world.name}.wld`], { cwd: work });
    const glb = run(program, ['--format', 'glb', `${world.name}.wld`], { cwd: work });
    // VRML and glTF share their axes: the world's z mirrored, lengths / 1000.
    const points = middles.map(([x, y, z]) => [x / 1000, y / 1000, -z / 1000]);
    const three = await renderGlb(glb, points, work, `${world.name}-three`, pictures);
    const view3dscene = renderVrml(withoutHeadlight(vrml), work, `${world.name}-view3dscene`, pictures);
    let worst = 0;
    three.points.forEach((p, i) => {
      const t = sample(p.block);
      const v = sample(vrmlBlock(view3dscene, p.x, p.y));
      const off = t.colour.map((c, k) => c - v.colour[k]);
      const bad = off.some((d, k) => Math.abs(d) > (v.colour[k] < 128 ? world.dark : 10));
      worst = Math.max(worst, ...off.map(Math.abs));
      const line = `${world.name} ${i}: view3dscene ${v.colour.join(' ')}, three.js ${t.colour.join(' ')} (${off.map((d) => (d >= 0 ? '+' : '') + d).join(' ')})`;
      if (bad || !t.even || !v.even) {
        ++failures;
        console.log(`FAIL ${line}${t.even && v.even ? '' : ': not an even patch, the pictures do not line up'}`);
      } else console.log(`ok   ${line}`);
    });
    console.log(`${world.name}: at most ${worst} levels apart`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);

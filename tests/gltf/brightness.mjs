// Measures how bright lit faces come out of the two outputs of the same
// worlds: the VRML in view3dscene and the GLB in three.js.
//   node brightness.mjs QUENDARL [PICTURES]
// It writes a few small worlds of its own (flat squares of known grey and
// colour facing the lights head-on), converts each to VRML and to GLB,
// renders the VRML with tools/preview.sh (view3dscene under xvfb-run) and
// the GLB with the pinned three.js in headless Chromium (WebGLRenderer with
// its default sRGB output and no tone mapping, software GL), and prints the
// colour at the middle of each face in both pictures. view3dscene adds a
// headlight of its own to a VRML 1.0 scene, which follows the viewer and is
// no part of the file; the VRML is rendered once as it is and once with
// `NavigationInfo { headlight FALSE }` put in, so that the file's own lights
// can be compared alone. PICTURES, when given, is a folder that receives
// every picture.
// Needs view3dscene and xvfb-run (as tools/preview.sh) and chromium (or
// the browser named by CHROMIUM); exits with status 77 when one is missing.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { missingTools, renderGlb, renderVrml, run, sample, vrmlBlock, withoutHeadlight } from './render.mjs';

const [programArg, picturesArg] = process.argv.slice(2);
if (!programArg) {
  console.error('usage: node brightness.mjs QUENDARL [PICTURES]');
  process.exit(2);
}
const program = path.resolve(programArg);
const pictures = picturesArg && path.resolve(picturesArg);

for (const tool of missingTools()) {
  console.log(`SKIPPED: ${tool} is not installed (packages view3dscene, xvfb, xauth, libgl1-mesa-dri, chromium)`);
  process.exit(77);
}

// ---- the worlds ----------------------------------------------------------

// Face colours, as palette entries of 0 to 63 each: a palette of the
// measuring worlds' own gives hue h (1 to 12) entry 16h + 7 in this colour.
const COLOURS = [
  [8, 8, 8],
  [16, 16, 16],
  [24, 24, 24],
  [32, 32, 32],
  [40, 40, 40],
  [48, 48, 48],
  [56, 56, 56],
  [63, 63, 63],
  [48, 24, 8],
  [8, 24, 48],
  [23, 23, 23],
  [42, 42, 42],
];

function paletteFile() {
  const bytes = Buffer.alloc(256 * 3 + 256 * 2);
  COLOURS.forEach((colour, i) => {
    const hue = i + 1;
    for (let k = 0; k < 16; ++k) bytes.set(colour, (16 * hue + k) * 3);
  });
  for (let hue = 0; hue < 16; ++hue) bytes.set([16 * hue, 15], 256 * 3 + hue * 2);
  return bytes;
}

// Twelve squares of 1800 units with gaps of 200, four across and three
// down, one per colour: upright at z = 10000 (the wall, facing an unturned
// camera at the origin) or flat at y = 0 (the floor, seen from 10000 above).
function squares(kind) {
  const vertices = [];
  const polygons = [];
  const middles = [];
  COLOURS.forEach((_, i) => {
    const across = -4000 + (i % 4) * 2000 + 100;
    const down = 2000 - Math.floor(i / 4) * 2000 - 900;
    const at = (a, b) => (kind === 'wall' ? [a, b, 10000] : [a, 0, -b]);
    const first = vertices.length;
    vertices.push(at(across, down), at(across + 1800, down), at(across + 1800, down + 1800), at(across, down + 1800));
    polygons.push(`0x1${(i + 1).toString(16).toUpperCase()}00 4 ${first} ${first + 1} ${first + 2} ${first + 3}`);
    middles.push(at(across + 900, down + 900));
  });
  const text =
    `${kind} ${vertices.length} ${polygons.length}\n` +
    vertices.map((v) => v.join(' ')).join('\n') +
    '\n' +
    polygons.join('\n') +
    '\n';
  return { text, middles };
}

const FLOOR_CAMERA = 'camera 1 0 10000 0 90 0 0'; // looks straight down
const WORLDS = [
  {
    name: 'headlight',
    about: 'the wall, lit only by the default headlight, head-on',
    shape: 'wall',
    lines: ['camera 1 0 0 0'],
  },
  {
    name: 'directional-0.5',
    about: 'the floor, a directional light of intensity 0.5 straight down',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 -1 0 1 64'],
  },
  {
    name: 'directional-1',
    about: 'the floor, a directional light of intensity 1 straight down',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 -1 0 1 128'],
  },
  {
    name: 'directional-0.5-ambient-1',
    about: 'the same with the ambient level 128 (ambientColor 1)',
    shape: 'floor',
    lines: ['ambient 128', FLOOR_CAMERA, 'light 0 -1 0 1 64'],
  },
  {
    name: 'point-far',
    about: 'the floor, a point light of intensity 0.5 at 50000 above its middle: every face nearly as far',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 50000 0 0 64'],
  },
  {
    name: 'point-near',
    about: 'the floor, a point light of intensity 0.5 at 5000 above its middle: the faces 1.02 to 1.23 times as far',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 5000 0 0 64'],
  },
];

// ---- measuring ------------------------------------------------------------

const fmt = (c) => c.map((v) => (v / 255).toFixed(3)).join(' ');
const diff = (a, b) => a.map((v, i) => ((b[i] - v) / 255).toFixed(3).replace(/^(?!-)/, '+')).join(' ');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-brightness-'));
if (pictures) fs.mkdirSync(pictures, { recursive: true });
let uneven = 0;
try {
  fs.writeFileSync(path.join(work, 'measure.pal'), paletteFile());
  const rows = [];
  for (const world of WORLDS) {
    const { text, middles } = squares(world.shape);
    fs.writeFileSync(path.join(work, `${world.shape}.plg`), text);
    const lines = ['palette measure.pal', ...world.lines, `object ${world.shape}`];
    fs.writeFileSync(path.join(work, `${world.name}.wld`), lines.join('\n') + '\n');
    const vrml = run(program, [`${world.name}.wld`], { cwd: work });
    const glb = run(program, ['--format', 'glb', `${world.name}.wld`], { cwd: work });
    // VRML and glTF share their axes: the world's z mirrored, lengths / 1000.
    const points = middles.map(([x, y, z]) => [x / 1000, y / 1000, -z / 1000]);
    const three = await renderGlb(glb, points, work, `${world.name}-three`, pictures);
    const withHeadlight = renderVrml(vrml, work, `${world.name}-view3dscene`, pictures);
    const alone = renderVrml(withoutHeadlight(vrml), work, `${world.name}-view3dscene-file-lights`, pictures);
    console.log(`\n${world.name}: ${world.about} (three.js r${three.revision}, ` +
      `output colour space ${three.outputColorSpace}, tone mapping ${three.toneMapping})`);
    console.log('| face colour | view3dscene | view3dscene, its own headlight off | three.js | three.js - view3dscene headlight off |');
    console.log('|---|---|---|---|---|');
    three.points.forEach((p, i) => {
      const t = sample(p.block);
      const v = sample(vrmlBlock(withHeadlight, p.x, p.y));
      const a = sample(vrmlBlock(alone, p.x, p.y));
      if (!t.even || !v.even || !a.even) ++uneven;
      const face = COLOURS[i].map((c) => c / 64);
      const mark = t.even && v.even && a.even ? '' : ' (edge)';
      console.log(`| ${face.map((c) => c.toFixed(3)).join(' ')} | ${fmt(v.colour)} | ${fmt(a.colour)} | ` +
        `${fmt(t.colour)} | ${diff(a.colour, t.colour)}${mark} |`);
      rows.push({ world: world.name, face, view3dscene: v.colour, fileLights: a.colour, three: t.colour });
    });
  }
  if (pictures) fs.writeFileSync(path.join(pictures, 'measured.json'), JSON.stringify(rows, null, 1) + '\n');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
if (uneven) {
  console.log(`\n${uneven} samples are not inside one even patch of colour: the pictures do not line up`);
  process.exit(1);
}

// Checks the GLB output of worlds with two real consumers:
//   node check.mjs QUENDARL CASE...
// CASE is a golden case folder (its args file or world.wld) or a world file.
// For each world the converter writes GLB and VRML. The GLB must pass the
// Khronos validator with no error and no warning, and every info it reports
// must be one of the explained ones below. three.js's GLTFLoader then loads
// it, and each shape (one glTF mesh per representation) must have the
// triangle, line and point counts and the bounding box of the same
// representation in the VRML output, which this script reads itself. Every
// closed triangle mesh of non-zero volume must enclose a positive signed
// volume: its faces turn counter-clockwise seen from outside. Then the other
// consumers: gltfpack (the pinned npm package) must process the GLB with no
// primitive dropped, and `assimp info` (Debian's assimp-utils) must open
// every GLB that holds a mesh. The same world written with --lod all must
// pass the validator too, and written as .gltf (-o) its JSON must be the
// GLB's JSON chunk with the buffer's uri added and its .bin the GLB's
// binary chunk.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import validator from 'gltf-validator';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { describe, run, runBesideVrml, sameBox, vrmlShapes } from './common.mjs';

// The infos that the output may carry, and why they are no fault.
const EXPLAINED_INFOS = {
  UNSUPPORTED_EXTENSION:
    'the validator does not know MSFT_lod, which carries the coarser levels of detail',
  UNUSED_OBJECT:
    'the nodes of the coarser levels of detail are reached only through MSFT_lod',
  ACCESSOR_INDEX_TRIANGLE_DEGENERATE:
    'a PLG polygon that names a vertex twice (missing indices are taken as 0) gives triangles ' +
    'without area, as it gives them in the VRML output',
  NODE_EMPTY:
    'a segment whose children carry nothing (the segments of lights and cameras attached to it) ' +
    'stays a node, as it stays a Separator in the VRML output, so its name and place are kept',
};

const here = path.dirname(new URL(import.meta.url).pathname);
const gltfpack = path.join(here, 'node_modules/gltfpack/cli.js');
const hasAssimp = spawnSync('assimp', ['version']).status === 0;
if (!hasAssimp && process.env.QUENDARL_REQUIRE_NODE) {
  console.log('FAIL assimp is not installed, and this check must run (apt-get install assimp-utils)');
  process.exit(1);
}

// The GLB's two chunks: its JSON text (without padding) and its binary.
function chunks(glb) {
  const jsonLength = glb.readUInt32LE(12);
  const json = glb.subarray(20, 20 + jsonLength).toString('utf8').replace(/ +$/, '');
  const bin = glb.length > 20 + jsonLength ? glb.subarray(28 + jsonLength) : Buffer.alloc(0);
  return { json, bin };
}

// Problems that gltfpack and assimp find in the GLB, as lines.
function consumerProblems(glb, json) {
  const problems = [];
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-consumers-'));
  try {
    const file = path.join(work, 'scene.glb');
    fs.writeFileSync(file, glb);
    const packed = spawnSync('node', [gltfpack, '-i', file, '-o', path.join(work, 'packed.glb')]);
    const said = packed.stderr.toString() + packed.stdout.toString();
    if (packed.status !== 0) problems.push(`gltfpack ended with ${packed.status}: ${said}`);
    for (const line of said.split('\n')) if (/ignoring|dropp/i.test(line)) problems.push(`gltfpack: ${line}`);
    if (hasAssimp && (json.meshes || []).length) {
      const info = spawnSync('assimp', ['info', file]);
      if (info.status !== 0) problems.push(`assimp info ended with ${info.status}: ${info.stdout.toString().slice(-300)}`);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return problems;
}

const [programArg, ...cases] = process.argv.slice(2);
const program = programArg && path.resolve(programArg);
if (!program || cases.length === 0) {
  console.error('usage: node check.mjs QUENDARL CASE...');
  process.exit(2);
}

// Runs the converter as run() does and returns the files it wrote.
function runFiles(cwd, args, names) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-gltf-'));
  try {
    fs.cpSync(cwd, work, { recursive: true });
    const r = spawnSync(program, args, { cwd: work, maxBuffer: 1 << 30 });
    if (r.error) throw r.error;
    const files = names.map((n) => (fs.existsSync(path.join(work, n)) ? fs.readFileSync(path.join(work, n)) : Buffer.alloc(0)));
    return { status: r.status, files, stderr: r.stderr.toString('latin1') };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// ---- the VRML output, read as the converter writes it ----

// ---- the GLB, loaded by three.js ----

function loadGlb(bytes) {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

// One record per glTF mesh in the scene: counts, the world box of the
// vertices its primitives use, and its triangles as triples of world
// points, for the closed check and the signed volume. Primitives may have
// vertices of their own (faces with a normal each), so the triangles meet
// where their points are equal, whatever their indices.
function glbShapes(gltf) {
  gltf.scene.updateMatrixWorld(true);
  const byMesh = new Map();
  gltf.scene.traverse((o) => {
    const a = gltf.parser.associations.get(o);
    if (!o.geometry || !a || a.meshes === undefined) return;
    let s = byMesh.get(a.meshes);
    if (!s) {
      s = { mesh: a.meshes, box: new THREE.Box3(), triangles: 0, lines: 0, points: 0, faces: [], at: new Map() };
      byMesh.set(a.meshes, s);
    }
    const p = o.geometry.attributes.position;
    const index = o.geometry.index;
    const count = index ? index.count : p.count;
    const point = (k) => {
      const v = new THREE.Vector3().fromBufferAttribute(p, index ? index.getX(k) : k).applyMatrix4(o.matrixWorld);
      s.box.expandByPoint(v);
      const key = v.toArray().join(',');
      s.at.set(key, v);
      return key;
    };
    if (o.isMesh) {
      s.triangles += count / 3;
      for (let i = 0; i < count; i += 3) s.faces.push([point(i), point(i + 1), point(i + 2)]);
    } else {
      for (let i = 0; i < count; ++i) point(i);
      if (o.isLineSegments) s.lines += count / 2;
      else if (o.isPoints) s.points += count;
    }
  });
  return [...byMesh.values()];
}

// The volume that the triangles enclose, signed by their turn, or null
// when they do not form a closed surface (every edge met once each way).
function closedVolume(shape) {
  if (shape.faces.length === 0) return null;
  const edges = new Map();
  for (const [a, b, c] of shape.faces) {
    for (const [u, v] of [[a, b], [b, c], [c, a]]) {
      const key = `${u};${v}`;
      edges.set(key, (edges.get(key) || 0) + 1);
    }
  }
  for (const [key, n] of edges) {
    const [u, v] = key.split(';');
    if (n !== 1 || edges.get(`${v};${u}`) !== 1) return null;
  }
  const at = (k) => shape.at.get(k);
  let volume = 0;
  for (const [a, b, c] of shape.faces) volume += at(a).dot(new THREE.Vector3().crossVectors(at(b), at(c))) / 6;
  return volume;
}

let failures = 0;
let closedChecked = 0;
for (const casePath of cases) {
  const label = path.basename(casePath);
  let caseFailures = 0;
  const fail = (message) => {
    console.log(`FAIL ${label}: ${message}`);
    ++failures;
    ++caseFailures;
  };
  const runs = runBesideVrml(program, casePath, ['--format', 'glb'], 'GLB', label, fail);
  if (!runs) continue;
  const { cwd, args, vrml, other: glb } = runs;
  const report = await validator.validateBytes(new Uint8Array(glb.stdout), { maxIssues: 1000 });
  const issues = report.issues;
  for (const m of issues.messages) {
    const kind = ['error', 'warning', 'info', 'hint'][m.severity];
    const explained = m.severity === 2 && EXPLAINED_INFOS[m.code];
    if (!explained) fail(`validator ${kind} ${m.code} at ${m.pointer}: ${m.message}`);
  }
  const infos = [...new Set(issues.messages.filter((m) => m.severity === 2).map((m) => m.code))];
  const { json: jsonText, bin } = chunks(glb.stdout);
  for (const p of consumerProblems(glb.stdout, JSON.parse(jsonText))) fail(p);
  const all = run(program, cwd, ['--format', 'glb', '--lod', 'all', ...args]);
  const allReport = await validator.validateBytes(new Uint8Array(all.stdout), { maxIssues: 1000 });
  for (const m of allReport.issues.messages)
    if (m.severity < 2 || (m.severity === 2 && !EXPLAINED_INFOS[m.code]))
      fail(`--lod all: validator ${m.code} at ${m.pointer}: ${m.message}`);
  if (!args.includes('-o')) {
    const gltf = runFiles(cwd, ['--format', 'gltf', '-o', 'check.gltf', ...args], ['check.gltf', 'check.bin']);
    const expected = jsonText.replace(/("buffers":\[\{"byteLength":\d+)\}/, '$1,"uri":"check.bin"}');
    // -o names one file: a command line that names several worlds is
    // refused with it (status 1), and then there is no pair to compare.
    const severalWorlds = gltf.status === 1 && /worlds were named/.test(gltf.stderr);
    if (severalWorlds) {
      // nothing to compare
    } else if (gltf.status !== glb.status) fail(`the .gltf run ends with ${gltf.status}: ${gltf.stderr}`);
    else if (gltf.files[0].toString('utf8') !== expected) fail('the .gltf JSON is not the GLB JSON with the uri of its .bin');
    else if (!gltf.files[1].equals(bin)) fail('the .bin is not the GLB binary chunk');
  }
  const gltf = await loadGlb(glb.stdout);
  const fromGlb = glbShapes(gltf);
  const fromVrml = vrmlShapes(vrml.stdout.toString('latin1')).map((v) => ({ ...v, box: v.usedBox }));
  const unmatched = [...fromGlb];
  for (const v of fromVrml) {
    const i = unmatched.findIndex(
      (g) => g.triangles === v.triangles && g.lines === v.lines && g.points === v.points && sameBox(g.box, v.box),
    );
    if (i < 0) fail(`no glTF mesh matches the VRML shape of ${describe(v)}`);
    else unmatched.splice(i, 1);
  }
  for (const g of unmatched) fail(`glTF mesh ${g.mesh} (${describe(g)}) is not in the VRML output`);
  let closed = 0;
  for (const g of fromGlb) {
    const volume = closedVolume(g);
    if (volume === null) continue;
    const size = g.box.getSize(new THREE.Vector3());
    if (Math.abs(volume) <= 1e-9 * Math.max(1e-30, size.x * size.y * size.z)) continue; // flat: both sides
    ++closed;
    if (!(volume > 0)) fail(`closed glTF mesh ${g.mesh} has signed volume ${volume}`);
  }
  closedChecked += closed;
  console.log(
    `${caseFailures ? 'done' : 'ok  '} ${label}: ${fromVrml.length} shapes compared, ${closed} closed, ` +
      `validator ${issues.numErrors} errors, ${issues.numWarnings} warnings, infos: ${infos.join(' ') || 'none'}`,
  );
}
for (const [code, why] of Object.entries(EXPLAINED_INFOS)) console.log(`info ${code}: ${why}`);
if (process.env.QUENDARL_EXPECT_CLOSED && closedChecked === 0) {
  console.log('FAIL no closed mesh was checked for its signed volume');
  ++failures;
}
process.exit(failures ? 1 : 0);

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
// volume: its faces turn counter-clockwise seen from outside.
import path from 'node:path';
import validator from 'gltf-validator';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { commandOf, describe, run, sameBox, vrmlShapes } from './common.mjs';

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

const [programArg, ...cases] = process.argv.slice(2);
const program = programArg && path.resolve(programArg);
if (!program || cases.length === 0) {
  console.error('usage: node check.mjs QUENDARL CASE...');
  process.exit(2);
}

// ---- the GLB, loaded by three.js ----

function loadGlb(bytes) {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

// One record per glTF mesh in the scene: counts, world box, and the closed
// check and signed volume of its triangles.
function glbShapes(gltf) {
  gltf.scene.updateMatrixWorld(true);
  const byMesh = new Map();
  gltf.scene.traverse((o) => {
    const a = gltf.parser.associations.get(o);
    if (!o.geometry || !a || a.meshes === undefined) return;
    let s = byMesh.get(a.meshes);
    if (!s) {
      s = { mesh: a.meshes, box: new THREE.Box3(), triangles: 0, lines: 0, points: 0, faces: [], positions: null };
      const p = o.geometry.attributes.position;
      for (let i = 0; i < p.count; ++i)
        s.box.expandByPoint(new THREE.Vector3().fromBufferAttribute(p, i).applyMatrix4(o.matrixWorld));
      s.positions = { attribute: p, matrix: o.matrixWorld };
      byMesh.set(a.meshes, s);
    }
    const index = o.geometry.index;
    const count = index ? index.count : o.geometry.attributes.position.count;
    if (o.isMesh) {
      s.triangles += count / 3;
      for (let i = 0; i < count; i += 3) s.faces.push([index.getX(i), index.getX(i + 1), index.getX(i + 2)]);
    } else if (o.isLineSegments) s.lines += count / 2;
    else if (o.isPoints) s.points += count;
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
      const key = `${u},${v}`;
      edges.set(key, (edges.get(key) || 0) + 1);
    }
  }
  for (const [key, n] of edges) {
    const [u, v] = key.split(',');
    if (n !== 1 || edges.get(`${v},${u}`) !== 1) return null;
  }
  const { attribute, matrix } = shape.positions;
  const at = (i) => new THREE.Vector3().fromBufferAttribute(attribute, i).applyMatrix4(matrix);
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
  const { cwd, args } = commandOf(casePath);
  const glb = run(program, cwd, ['--format', 'glb', ...args]);
  const vrml = run(program, cwd, args);
  // --strict writes the whole scene and ends with 3 after a warning.
  const isScene =
    (vrml.status === 0 || vrml.status === 3) &&
    vrml.stdout.subarray(0, 16).toString('latin1') === '#VRML V1.0 ascii';
  if (!isScene) {
    // No scene (a usage message, --help, --version): the format changes nothing.
    if (glb.status !== vrml.status || !glb.stdout.equals(vrml.stdout))
      fail(`the VRML run ends with ${vrml.status}, the GLB run with ${glb.status} and other output`);
    else console.log(`ok   ${label}: no scene (exit status ${vrml.status}) in either format`);
    continue;
  }
  if (glb.status !== vrml.status) {
    fail(`the GLB run ends with exit status ${glb.status}, the VRML run with ${vrml.status}: ${glb.stderr}`);
    continue;
  }
  const report = await validator.validateBytes(new Uint8Array(glb.stdout), { maxIssues: 1000 });
  const issues = report.issues;
  for (const m of issues.messages) {
    const kind = ['error', 'warning', 'info', 'hint'][m.severity];
    const explained = m.severity === 2 && EXPLAINED_INFOS[m.code];
    if (!explained) fail(`validator ${kind} ${m.code} at ${m.pointer}: ${m.message}`);
  }
  const infos = [...new Set(issues.messages.filter((m) => m.severity === 2).map((m) => m.code))];
  const gltf = await loadGlb(glb.stdout);
  const fromGlb = glbShapes(gltf);
  const fromVrml = vrmlShapes(vrml.stdout.toString('latin1'));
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

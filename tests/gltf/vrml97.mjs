// Checks the VRML97 output of worlds with three.js's VRMLLoader:
//   node vrml97.mjs QUENDARL CASE...
// CASE is a golden case folder (its args file or world.wld) or a world file.
// For each world the converter writes VRML 1.0 and VRML97 (--format vrml97).
// VRMLLoader must parse the VRML97 without an error, and each segment's
// shape must have the triangles, line segments and points of the same shape
// in the VRML 1.0 output, which common.mjs reads, and the box of the points
// that they use. VRMLLoader builds no LOD node, so the shapes of several
// levels of detail are left out on both sides.
import path from 'node:path';
import * as THREE from 'three';
import { VRMLLoader } from 'three/examples/jsm/loaders/VRMLLoader.js';
import { describe, runBesideVrml, sameBox, vrmlShapes } from './common.mjs';

const [programArg, ...cases] = process.argv.slice(2);
const program = programArg && path.resolve(programArg);
if (!program || cases.length === 0) {
  console.error('usage: node vrml97.mjs QUENDARL CASE...');
  process.exit(2);
}

// One record per object that holds the Shapes of one representation: the
// Shapes of a segment are the children of its Transform's group.
function loaderShapes(scene) {
  scene.updateMatrixWorld(true);
  const byParent = new Map();
  scene.traverse((o) => {
    // The loader draws a Background as a sphere around the scene.
    if (!o.geometry || o.geometry.type === 'SphereGeometry') return;
    let s = byParent.get(o.parent);
    if (!s) {
      s = { box: new THREE.Box3(), triangles: 0, lines: 0, points: 0 };
      byParent.set(o.parent, s);
    }
    const p = o.geometry.attributes.position;
    for (let i = 0; i < p.count; ++i)
      s.box.expandByPoint(new THREE.Vector3().fromBufferAttribute(p, i).applyMatrix4(o.matrixWorld));
    const count = o.geometry.index ? o.geometry.index.count : p.count;
    if (o.isMesh) s.triangles += count / 3;
    else if (o.isLineSegments) s.lines += count / 2;
    else if (o.isPoints) s.points += count;
  });
  return [...byParent.values()];
}

let failures = 0;
for (const casePath of cases) {
  const label = path.basename(casePath);
  let caseFailures = 0;
  const fail = (message) => {
    console.log(`FAIL ${label}: ${message}`);
    ++failures;
    ++caseFailures;
  };
  const runs = runBesideVrml(program, casePath, ['--format', 'vrml97'], 'VRML97', label, fail);
  if (!runs) continue;
  const { vrml, other: vrml97 } = runs;
  let scene;
  const warnings = [];
  const warn = console.warn;
  console.warn = (...w) => warnings.push(w.join(' '));
  try {
    scene = new VRMLLoader().parse(vrml97.stdout.toString('utf8'), '');
  } catch (error) {
    fail(`VRMLLoader did not parse the VRML97: ${error.message}`);
    continue;
  } finally {
    console.warn = warn;
  }
  // The loader names the nodes it does not build; only LOD may be one.
  for (const w of warnings) if (!/LOD/.test(w)) fail(`VRMLLoader: ${w}`);
  const fromLoader = loaderShapes(scene);
  const fromVrml = vrmlShapes(vrml.stdout.toString('latin1'), { lod: 'none' }).map((v) => ({ ...v, box: v.usedBox }));
  const unmatched = [...fromLoader];
  for (const v of fromVrml) {
    if (v.triangles + v.lines + v.points === 0) continue;
    const i = unmatched.findIndex(
      (g) => g.triangles === v.triangles && g.lines === v.lines && g.points === v.points && sameBox(g.box, v.box),
    );
    if (i < 0) fail(`no VRML97 shape matches the VRML 1.0 shape of ${describe(v)}`);
    else unmatched.splice(i, 1);
  }
  for (const g of unmatched) fail(`a VRML97 shape (${describe(g)}) is not in the VRML 1.0 output`);
  console.log(`${caseFailures ? 'done' : 'ok  '} ${label}: ${fromVrml.length} shapes compared`);
}
process.exit(failures ? 1 : 0);

#!/usr/bin/env bash
# Imports the GLB of worlds into Blender, headless, and prints the mesh
# objects it makes, each with its place. Fails unless Blender makes one
# object per node with a mesh that the file's scene reaches: a node that no
# scene reaches would come in as an extra object at the origin.
#   tools/blender-import.sh WORLD...
# The converter is QUENDARL (default ./build/quendarl). Needs Debian's
# blender package; its glTF add-on calls numpy's removed np.bool, so a copy
# of the add-on with that one word made `bool` is imported instead.
set -u
quendarl=${QUENDARL:-./build/quendarl}
case $quendarl in /*) ;; *) quendarl=$PWD/$quendarl ;; esac
. "$(dirname "$0")/../tests/needTool.sh"
needTool blender "apt-get install blender python3-numpy" "the Blender import check"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set -o pipefail
status=0
for world in "$@"; do
  glb=$work/$(basename "$world" .wld).glb
  (cd "$(dirname "$world")" && "$quendarl" --format glb ${QUENDARL_ARGS:-} "$(basename "$world")") >"$glb" || { status=1; continue; }
  timeout 300 blender -b --factory-startup --python-expr "
import bpy, numpy
numpy.bool = bool  # the name the add-on uses, which numpy 1.24 removed
bpy.ops.preferences.addon_enable(module='io_scene_gltf2')
for o in list(bpy.data.objects): bpy.data.objects.remove(o)
bpy.ops.import_scene.gltf(filepath='$glb')
meshes = [o for o in bpy.data.objects if o.type == 'MESH']
faces = sum(len(o.data.polygons) for o in meshes)
print('RESULT $world: %d mesh objects, %d faces' % (len(meshes), faces))
for o in meshes:
    print('RESULT   %s at %s' % (o.name, tuple(round(v, 3) for v in o.matrix_world.translation)))
import json, struct
data = open('$glb', 'rb').read()
gltf = json.loads(data[20:20 + struct.unpack('<I', data[12:16])[0]])
nodes = gltf.get('nodes', [])
todo = list(gltf['scenes'][0]['nodes'])
reached = 0
while todo:
    n = nodes[todo.pop()]
    reached += 'mesh' in n
    todo += n.get('children', [])
if reached != len(meshes):
    print('RESULT FAIL: the scene reaches %d nodes with a mesh' % reached)
" 2>&1 | tee "$work/log" | grep RESULT | sed "s/^RESULT //" | tee -a "$work/results" || { tail -20 "$work/log"; status=1; }
done
grep -q "FAIL" "$work/results" 2>/dev/null && status=1
exit $status

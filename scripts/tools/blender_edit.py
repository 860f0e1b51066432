# Blender's edits of a model, run as
#   blender -b --factory-startup -P blender_edit.py -- roundtrip|merge|flip|decimate IN OUT [RATIO]
# roundtrip imports and exports; merge is "Merge by Distance" at Blender's default 0.0001;
# flip is "Flip Normals"; decimate applies a Collapse decimate modifier of RATIO. The importer
# and exporter follow the extensions of IN and OUT.
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
op, source, target = args[0], args[1], args[2]
bpy.ops.wm.read_factory_settings(use_empty=True)
ext = source.rsplit(".", 1)[1].lower()
if ext == "stl":
    bpy.ops.import_mesh.stl(filepath=source)
elif ext == "ply":
    bpy.ops.import_mesh.ply(filepath=source)
else:
    bpy.ops.wm.obj_import(filepath=source)
obj = [o for o in bpy.context.scene.objects if o.type == "MESH"][0]
bpy.context.view_layer.objects.active = obj
obj.select_set(True)


def edit_all(action):
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    action()
    bpy.ops.object.mode_set(mode="OBJECT")


if op == "merge":
    edit_all(lambda: bpy.ops.mesh.remove_doubles(threshold=0.0001))
elif op == "flip":
    edit_all(bpy.ops.mesh.flip_normals)
elif op == "decimate":
    modifier = obj.modifiers.new("decimate", "DECIMATE")
    modifier.ratio = float(args[3])
    bpy.ops.object.modifier_apply(modifier="decimate")
elif op != "roundtrip":
    sys.exit("unknown edit " + op)
out = target.rsplit(".", 1)[1].lower()
if out == "stl":
    bpy.ops.export_mesh.stl(filepath=target, use_selection=True)
elif out == "ply":
    bpy.ops.export_mesh.ply(filepath=target, use_selection=True, use_normals=False,
                            use_uv_coords=False, use_colors=False)
else:
    bpy.ops.wm.obj_export(filepath=target, export_selected_objects=True,
                          export_materials=False, export_uv=False, export_normals=False)

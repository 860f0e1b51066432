# Open3D's edits of a model: python3 open3d_edit.py roundtrip|dedup|simplify IN OUT [SHARE]
# roundtrip reads and writes; dedup removes duplicated vertices; simplify runs Open3D's
# quadric decimation down to SHARE of the triangles. The format follows OUT's extension.
import sys

import open3d as o3d

op, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
mesh = o3d.io.read_triangle_mesh(source)
if op == "dedup":
    mesh = mesh.remove_duplicated_vertices()
elif op == "simplify":
    mesh = mesh.simplify_quadric_decimation(int(len(mesh.triangles) * float(sys.argv[4])))
elif op != "roundtrip":
    sys.exit("unknown edit " + op)
if target.lower().endswith(".stl"):
    mesh.compute_triangle_normals()  # the STL writer needs them
written = o3d.io.write_triangle_mesh(target, mesh, write_ascii=False, write_vertex_normals=False,
                                     write_vertex_colors=False, write_triangle_uvs=False)
sys.exit(0 if written else 1)

"""Reads VTK XML files with VTK's own reader and prints what they hold as JSON.

    vtu_dump.py FILE.vtu   the grid: points, cells (corner indices), cell types
                           and every point, cell and field array
    vtu_dump.py FILE.pvd   per data set of the collection: its time value and
                           the dump of its file
Exit 3 when the vtk module is missing, 2 when VTK reports an error.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

try:
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy
except ImportError:
    sys.exit(3)


def arrays(data):
    out = {}
    for i in range(data.GetNumberOfArrays()):
        a = data.GetAbstractArray(i)
        if isinstance(a, vtk.vtkStringArray):
            out[a.GetName()] = {"type": "String", "values": [a.GetValue(k) for k in range(a.GetNumberOfValues())]}
        else:
            out[a.GetName()] = {"type": a.GetDataTypeAsString(), "components": a.GetNumberOfComponents(),
                                "tuples": a.GetNumberOfTuples(), "values": vtk_to_numpy(a).ravel().tolist()}
    return out


def dump(path):
    errors = []
    observer = vtk.vtkFileOutputWindow()  # keeps VTK's messages off the terminal
    observer.SetFileName(os.devnull)
    vtk.vtkOutputWindow.SetInstance(observer)
    r = vtk.vtkXMLUnstructuredGridReader()
    r.SetFileName(path)
    r.AddObserver("ErrorEvent", lambda o, e: errors.append(e))
    r.Update()
    if errors or r.GetErrorCode() != 0:
        print("VTK could not read " + path, file=sys.stderr)
        sys.exit(2)
    g = r.GetOutput()
    cells = []
    types = []
    for c in range(g.GetNumberOfCells()):
        ids = g.GetCell(c).GetPointIds()
        cells.append([ids.GetId(k) for k in range(ids.GetNumberOfIds())])
        types.append(g.GetCellType(c))
    pts = g.GetPoints()
    return {"points": vtk_to_numpy(pts.GetData()).ravel().tolist() if pts else [],
            "cells": cells, "types": types,
            "point": arrays(g.GetPointData()), "cell": arrays(g.GetCellData()), "field": arrays(g.GetFieldData())}


def main():
    path = sys.argv[1]
    if path.lower().endswith(".pvd"):
        root = ET.parse(path).getroot()
        folder = os.path.dirname(path)
        sets = [{"timestep": float(d.get("timestep")), "file": d.get("file"),
                 "data": dump(os.path.join(folder, d.get("file")))} for d in root.iter("DataSet")]
        print(json.dumps({"type": root.get("type"), "datasets": sets}))
    else:
        print(json.dumps(dump(path)))


main()

#!/usr/bin/python3
"""Writes a walker-like analysis document for the sweep benchmark: an
N x N x N block (1,000 voxels at N = 10) on the floor under gravity, its
front half of a material that swells and shrinks with the temperature
cycle and its back half passive, so it rocks and creeps along x.

usage: make_walker.py OUT.tsa [N]
"""
import base64
import re
import sys
import zlib
from pathlib import Path

out = Path(sys.argv[1])
n = int(sys.argv[2]) if len(sys.argv) > 2 else 10
tsa = (Path(__file__).resolve().parent.parent / "examples" / "actuator.tsa").read_text(encoding="latin-1")

# no fixed region: it stands on the floor
tsa = re.sub(r"<Boundary_Conditions>.*?</Boundary_Conditions>",
             "<Boundary_Conditions>\n      <NumBCs>0</NumBCs>\n    </Boundary_Conditions>", tsa, flags=re.S)
tsa = tsa.replace("<GravEnabled>0</GravEnabled>", "<GravEnabled>1</GravEnabled>")
tsa = tsa.replace("<FloorEnabled>0</FloorEnabled>", "<FloorEnabled>1</FloorEnabled>")
tsa = tsa.replace("<StopConditionType>3</StopConditionType>", "<StopConditionType>0</StopConditionType>")
tsa = tsa.replace("<Name>Expanding</Name>", "<Name>Active</Name>")

# material 1 (Active) in front (x >= n/2), 2 (Passive) behind; x runs fastest
layer = bytes(1 if x >= n // 2 else 2 for y in range(n) for x in range(n))
data = "".join("        <Layer><![CDATA[%s]]></Layer>\n" % base64.b64encode(zlib.compress(layer)).decode()
               for z in range(n))
tsa = re.sub(r"<X_Voxels>\d+</X_Voxels>", "<X_Voxels>%d</X_Voxels>" % n, tsa)
tsa = re.sub(r"<Y_Voxels>\d+</Y_Voxels>", "<Y_Voxels>%d</Y_Voxels>" % n, tsa)
tsa = re.sub(r"<Z_Voxels>\d+</Z_Voxels>", "<Z_Voxels>%d</Z_Voxels>" % n, tsa)
tsa = re.sub(r"<Data>.*?</Data>", "<Data>\n" + data + "      </Data>", tsa, flags=re.S)
out.write_text(tsa, encoding="latin-1")

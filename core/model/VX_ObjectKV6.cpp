// KV6 voxel sprite export.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

bool CVX_Object::WriteKV6(const std::string& Path, std::string* Error) const
{
    const CVX_Structure& S = Structure;
    const int NX = S.X_Voxels, NY = S.Y_Voxels, NZ = S.Z_Voxels;
    // Any axis longer than 255 voxels refuses the export before anything is built or written.
    if (NX > 255 || NY > 255 || NZ > 255) {
        if (Error) *Error += "KV6 holds at most 255 voxels along each axis.\n";
        return false;
    }
    // Writes the int32 little-endian, low byte first: 300 becomes 2C 01 00 00.
    auto put32 = [](QByteArray& b, int32_t v) {
        for (int k = 0; k < 4; k++) b.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff));
    };
    auto put16 = [](QByteArray& b, uint16_t v) {
        b.append(static_cast<char>(v & 0xff));
        b.append(static_cast<char>(v >> 8));
    };
    // A neighbour outside the grid counts as open, the same as an empty cell, so voxels on the
    // grid border get that face bit.
    auto open = [&](int x, int y, int z) {
        int n = S.IndexOf(x, y, z);
        return n < 0 || S.Data[n] == 0;
    };

    QByteArray voxels;
    std::vector<int32_t> xlen(std::max(NX, 0), 0);
    std::vector<uint16_t> ylen(static_cast<size_t>(std::max(NX, 0)) * std::max(NY, 0), 0);
    int32_t numvoxs = 0;
    // Columns are walked x, then y, then z from the top down, so each voxel's stored height NZ - 1
    // - z counts from the top: with NZ = 10, z = 9 is stored as 0.
    for (int x = 0; x < NX; x++)
        for (int y = 0; y < NY; y++)
            for (int z = NZ - 1; z >= 0; z--) {
                int i = S.IndexOf(x, y, z);
                if (S.Data[i] == 0) continue;
                // Record 0 is the empty material whatever a user named the
                // others: a voxel resolving to it has nothing to show.
                int m = ResolveLeafMaterial(i);
                if (m <= 0 || m >= static_cast<int>(Palette.size())) continue;
                const CVX_Material& M = Palette[m];
                // Channels go out blue, green, red, each scaled from 0..1 to a byte: 0.5 becomes
                // 127.
                voxels.append(static_cast<char>(static_cast<int>(M.Blue * 255) & 0xff));
                voxels.append(static_cast<char>(static_cast<int>(M.Green * 255) & 0xff));
                voxels.append(static_cast<char>(static_cast<int>(M.Red * 255) & 0xff));
                voxels.append(static_cast<char>(128));
                put16(voxels, static_cast<uint16_t>(NZ - 1 - z));
                // Face bits are set where a neighbour is open: 1 for -x, 2 for +x, 4 for -y, 8 for
                // +y, 16 for z+1 and 32 for z-1. A lone voxel gets 63.
                int vis = (open(x - 1, y, z) ? 1 : 0) | (open(x + 1, y, z) ? 2 : 0) | (open(x, y - 1, z) ? 4 : 0) |
                          (open(x, y + 1, z) ? 8 : 0) | (open(x, y, z + 1) ? 16 : 0) | (open(x, y, z - 1) ? 32 : 0);
                voxels.append(static_cast<char>(vis));
                voxels.append(static_cast<char>(255));
                numvoxs++;
                // xlen counts the voxels in each x slice, and ylen those in each (x, y) column at
                // index x*NY + y. Both tables follow the voxel records in the output.
                xlen[x]++;
                ylen[static_cast<size_t>(x) * NY + y]++;
            }

    QByteArray out("Kvxl");
    put32(out, NX);
    put32(out, NY);
    put32(out, NZ);
    // The header is the tag, the three sizes, three zero int32 fields and then the voxel count.
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, numvoxs);
    out.append(voxels);
    for (int32_t v : xlen) put32(out, v);
    for (uint16_t v : ylen) put16(out, v);

    return SaveWholeFile(Path, out.constData(), static_cast<size_t>(out.size()), Error);
}

// VTK files read back through VTK's own reader (Debian's python3-vtk9, run
// as a child process by tests/data/vtu_dump.py).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <string>

#include "CliRun.h"
#include "VtuReadBack.h"
#include "FeaTestUtil.h"
#include "core/fea/FeaVtk.h"
#include "core/model/VtuWriter.h"

namespace {

// Reads the values of the named array in one section of the reader's JSON dump; a missing array
// gives an empty vector.
std::vector<double> Values(const QJsonObject& Arrays, const char* Name)
{
    std::vector<double> v;
    for (const QJsonValue& x : Arrays[Name].toObject()["values"].toArray()) v.push_back(x.toDouble());
    return v;
}

// A solved beam of two materials along x on the given lattice: fixed at
// x = 0, loaded down at the far end.
struct Beam : Model {
    explicit Beam(const CVX_Lattice& L) : Model(MakeObject(5, 2, 3))
    {
        Obj.Lattice = L;
        // The comparison adds 0 or 1, so the top layer z = 2 gets material 2 and the rest material
        // 1.
        for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, 1 + (Obj.IndexToXYZ(i).z == 2));
        Obj.SetVoxelValue(Obj.IndexOf(2, 1, 2), 0);  // a hole, so corners are not all shared alike
        FixEnd(0, false);
        LoadEnd(0, true, Vec3D<>(0, 0, -0.01));
    }
};

}  // namespace

// Every encoding reads back to the very arrays written, on plain, stretched
// and staggered lattices; every cell sits where its voxel is, with the
// lattice's pitch along each axis.
TEST(VtkOutput, FeaGridReadsBackInEveryEncoding)
{
    // A default lattice is the plain case; stretched makes x twice and z half the lattice size;
    // staggered shifts lines and layers.
    CVX_Lattice plain, stretched, staggered;
    stretched.X_Dim_Adj = 2;
    stretched.Z_Dim_Adj = 0.5;
    staggered.X_Line_Offset = 0.5;
    staggered.Y_Layer_Offset = 0.25;
    struct Case {
        const char* Name;
        CVX_Lattice Lattice;
        CVtuOptions::Encoding Encode;
        bool Compress;
    } cases[] = {
        {"plain raw", plain, CVtuOptions::Raw, false},
        {"stretched raw zlib", stretched, CVtuOptions::Raw, true},
        {"stretched base64", stretched, CVtuOptions::Base64, false},
        {"staggered base64 zlib", staggered, CVtuOptions::Base64, true},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Beam b(c.Lattice);
        std::string err;
        ASSERT_TRUE(b.Run(&err)) << err;
        CVtuOptions o;
        o.Encode = c.Encode;
        o.Compress = c.Compress;
        // Spaces become underscores in the file name.
        const QString path = dir.filePath(QString(c.Name).replace(' ', '_') + ".vtu");
        ASSERT_TRUE(WriteFeaVtu(b.Fea, path.toStdString(), o, &err)) << err;
        READ_BACK(d, path);
        const QJsonObject& r = d.Root;

        const CVtuGrid g = MakeFeaGrid(b.Fea);
        const int nodes = b.Fea.NumNodes();
        // Each FEA node is written as one cell.
        ASSERT_EQ(r["cells"].toArray().size(), nodes);
        ASSERT_EQ(r["points"].toArray().size(), static_cast<int>(g.Points.size()));
        // VTK cell type 12 is the hexahedron.
        for (const QJsonValue& t : r["types"].toArray()) ASSERT_EQ(t.toInt(), 12);  // hexahedra

        // every array of the grid, with its size and values
        for (const auto* list : {&g.CellData, &g.PointData, &g.FieldData}) {
            // The JSON section is chosen by which list is being walked.
            const QJsonObject section = r[list == &g.CellData ? "cell" : list == &g.PointData ? "point" : "field"].toObject();
            EXPECT_EQ(section.size(), static_cast<int>(list->size()));
            for (const CVtuArray& a : *list) {
                SCOPED_TRACE(a.Name);
                const QJsonObject f = section[QString::fromStdString(a.Name)].toObject();
                ASSERT_FALSE(f.isEmpty());
                const QJsonArray vals = f["values"].toArray();
                // String arrays have no components or tuples, so they are compared entry by entry.
                if (a.DataType == CVtuArray::String) {
                    ASSERT_EQ(vals.size(), static_cast<int>(a.Strings.size()));
                    for (size_t k = 0; k < a.Strings.size(); ++k)
                        EXPECT_EQ(vals[static_cast<int>(k)].toString().toStdString(), a.Strings[k]);
                    continue;
                }
                EXPECT_EQ(f["components"].toInt(), a.Components);
                ASSERT_EQ(f["tuples"].toInt(), static_cast<int>(a.Tuples));
                ASSERT_EQ(vals.size(), static_cast<int>(a.Tuples) * a.Components);
                for (int k = 0; k < vals.size(); ++k) {
                    double w = 0;
                    const unsigned char* p = a.Bytes.data();
                    // The written bytes are read as their declared type, so each value read back
                    // must match exactly.
                    switch (a.DataType) {
                    case CVtuArray::Float32: w = reinterpret_cast<const float*>(p)[k]; break;
                    case CVtuArray::Float64: w = reinterpret_cast<const double*>(p)[k]; break;
                    case CVtuArray::Int32: w = reinterpret_cast<const int32_t*>(p)[k]; break;
                    case CVtuArray::UInt8: w = p[k]; break;
                    default: FAIL() << "unexpected type";
                    }
                    ASSERT_EQ(vals[k].toDouble(), w) << k;
                }
            }
        }

        // where the cells are: centred on their voxels, a pitch wide
        const std::vector<double> pts = [&] {
            std::vector<double> v;
            for (const QJsonValue& x : r["points"].toArray()) v.push_back(x.toDouble());
            return v;
        }();
        const double L = b.Obj.Lattice.Lattice_Dim;
        // Cell sizes follow the lattice adjusts: on the stretched lattice, x is 2L and z is 0.5L.
        const double pitch[3] = {L * c.Lattice.X_Dim_Adj, L * c.Lattice.Y_Dim_Adj, L * c.Lattice.Z_Dim_Adj};
        const std::vector<double> material = Values(r["cell"].toObject(), "Material");
        const std::vector<double> disp = Values(r["cell"].toObject(), "Displacement (m)");
        const QJsonArray cells = r["cells"].toArray();
        for (int i = 0; i < b.Obj.NumVoxels(); ++i) {
            // Voxels without a node, such as the hole, have no cell and are skipped.
            const int n = b.Fea.VoxIndex[static_cast<size_t>(i)];
            if (n < 0) continue;
            const QJsonArray corners = cells[n].toArray();
            ASSERT_EQ(corners.size(), 8);
            // The bounding box of the cell's eight corners gives its centre and its size on each
            // axis.
            double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
            for (const QJsonValue& q : corners)
                for (int k = 0; k < 3; ++k) {
                    const double x = pts[static_cast<size_t>(3 * q.toInt() + k)];
                    lo[k] = std::min(lo[k], x);
                    hi[k] = std::max(hi[k], x);
                }
            // The flag is set only for non-cubic lattices, matching the layout the writer used.
            const Vec3D<> centre = b.Obj.VoxelPosition(i, !c.Lattice.IsCubic());
            const double at[3] = {centre.x, centre.y, centre.z};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR((lo[k] + hi[k]) / 2, at[k], 1e-6 * L) << "voxel " << i << " axis " << k;
                EXPECT_NEAR(hi[k] - lo[k], pitch[k], 1e-6 * L) << "voxel " << i << " axis " << k;
            }
            EXPECT_EQ(material[static_cast<size_t>(n)], b.Obj.ResolveLeafMaterial(i));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(disp[static_cast<size_t>(3 * n + k)], b.Fea.X[static_cast<size_t>(6 * n + k)],
                            1e-6 * b.Fea.MaxDisp);
        }
        const QJsonArray names = r["field"].toObject()["Material names"].toObject()["values"].toArray();
        ASSERT_EQ(names.size(), static_cast<int>(b.Obj.Palette.size()));
        // Names are indexed by material value, so 1 and 2 are the two beam materials.
        EXPECT_EQ(names[1].toString(), "A");
        EXPECT_EQ(names[2].toString(), "B");
    }
}

// The corner displacements make the deformed shape: on the cantilever, the
// free end's corners have moved down by about the tip's displacement, and
// the fixed end's outer corners hardly at all.
TEST(VtkOutput, CantileverFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString ex = QString(KUBRIX_TEST_DATA) + "/../../examples/";
    const QString vtu = dir.filePath("c.vtu"), json = dir.filePath("c.json");
    // The cantilever example is run through the command line, writing both a JSON summary and a
    // compressed VTU file.
    const CliRun c = Cli({"fea", ex + "cantilever.kbx", "--bcx", ex + "cantilever.bcx", "--json", json, "--vtu", vtu,
                          "--vtu-compress", "zlib"});
    ASSERT_EQ(c.Code, 0) << c.Err.toStdString();
    QFile jf(json);
    ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
    const QJsonObject j = QJsonDocument::fromJson(jf.readAll()).object();
    READ_BACK(d, vtu);
    const QJsonObject cell = d.Root["cell"].toObject();

    // One cell per voxel counted in the JSON summary.
    EXPECT_EQ(d.Root["cells"].toArray().size(), j["voxels"].toInt());
    const std::vector<double> mag = Values(cell, "Displacement magnitude (m)"), u = Values(cell, "Displacement (m)");
    const double tip = *std::max_element(mag.begin(), mag.end());
    const double maxDisp = j["max_displacement"].toObject()["magnitude"].toDouble();
    EXPECT_NEAR(tip, maxDisp, 1e-6 * maxDisp);
    double maxZ = 0;
    // Every third value from index 2 is a z displacement.
    for (size_t k = 2; k < u.size(); k += 3) maxZ = std::max(maxZ, std::fabs(u[k]));
    EXPECT_NEAR(maxZ, j["max_displacement"].toObject()["z"].toDouble(), 1e-6 * maxDisp);
    // Only the first 15 characters of the solver name are compared.
    EXPECT_EQ(d.Root["field"].toObject()["Solver"].toObject()["values"].toArray()[0].toString().left(15),
              j["solver"].toString().left(15));
    EXPECT_EQ(d.Root["field"].toObject()["Load case"].toObject()["values"].toArray().size(),
              j["regions"].toArray().size());

    // the corner displacement of the free end, against the cells there
    const std::vector<double> pts = [&] {
        std::vector<double> v;
        for (const QJsonValue& x : d.Root["points"].toArray()) v.push_back(x.toDouble());
        return v;
    }();
    const std::vector<double> pu = Values(d.Root["point"].toObject(), "Displacement (m)");
    ASSERT_EQ(pu.size(), pts.size());
    double xmax = 0;
    // The largest x among the points is the free end.
    for (size_t p = 0; p < pts.size(); p += 3) xmax = std::max(xmax, pts[p]);
    double endDown = 0, rootMove = 0;
    for (size_t p = 0; p < pts.size(); p += 3) {
        // Exact comparisons work because the points are read back unchanged.
        if (pts[p] == xmax) endDown = std::max(endDown, -pu[p + 2]);
        if (pts[p] == 0) rootMove = std::max(rootMove, std::fabs(pu[p + 2]));
    }
    EXPECT_GT(endDown, 0.9 * j["max_displacement"].toObject()["z"].toDouble());
    EXPECT_LT(endDown, 1.2 * j["max_displacement"].toObject()["z"].toDouble());
    // The fixed end may move by at most 1 % of the free end's drop.
    EXPECT_LT(rootMove, 0.01 * endDown);
}

// A simulated series: one file per recorded step with its time in the
// collection and in the file, the start and the last step included, and
// the cells' strain energies adding up to the run's own total.
TEST(VtkOutput, SimulationSeriesFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString ex = QString(KUBRIX_TEST_DATA) + "/../../examples/";
    const QString csv = dir.filePath("s.csv");
    // 45 steps written every 20 give steps 0, 20 and 40 plus the final step 45, hence four files.
    const CliRun c = Cli({"simulate", ex + "cantilever.tsa", "--steps", "45", "--vtu", dir.filePath("run.pvd"),
                          "--vtu-every", "20", "--vtu-encoding", "base64", "--csv", csv, "--every", "5"});
    ASSERT_EQ(c.Code, 0) << c.Err.toStdString();
    EXPECT_TRUE(c.Out.contains("Wrote " + dir.filePath("run.pvd") + " (4 steps)")) << c.Out.toStdString();
    READ_BACK(d, dir.filePath("run.pvd"));
    EXPECT_EQ(d.Root["type"].toString(), "Collection");

    // step, time and strain energy per CSV row
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::map<int, std::pair<double, double>> rows;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> v = line.split(',');
        // The header row starts with "step"; column 1 is the time and column 6 the strain energy.
        if (v.size() == 8 && v[0] != "step") rows[v[0].toInt()] = {v[1].toDouble(), v[6].toDouble()};
    }
    const QJsonArray sets = d.Root["datasets"].toArray();
    const int steps[] = {0, 20, 40, 45};
    ASSERT_EQ(sets.size(), 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(steps[k]);
        const QJsonObject s = sets[k].toObject();
        const QJsonObject data = s["data"].toObject();
        // Step numbers are zero-padded to six digits, for example run_000020.vtu.
        EXPECT_EQ(s["file"].toString(), QString("run_%1.vtu").arg(steps[k], 6, 10, QChar('0')));
        const double t = s["timestep"].toDouble();
        EXPECT_EQ(Values(data["field"].toObject(), "TimeValue"), std::vector<double>{t});
        EXPECT_EQ(Values(data["field"].toObject(), "Step"), std::vector<double>{double(steps[k])});
        EXPECT_EQ(data["cells"].toArray().size(), 320);
        const std::vector<double> e = Values(data["cell"].toObject(), "Strain energy (J)");
        double total = 0;
        for (double x : e) total += x;
        // At the start nothing has moved, so both the time and the energy are exactly 0 and no CSV
        // row is needed.
        if (steps[k] == 0) {
            EXPECT_EQ(t, 0.0);
            EXPECT_EQ(total, 0.0);
            continue;
        }
        ASSERT_TRUE(rows.count(steps[k]));
        EXPECT_DOUBLE_EQ(t, rows[steps[k]].first);
        // The cells' energies must add up to the CSV total within a relative 1e-5.
        EXPECT_NEAR(total, rows[steps[k]].second, 1e-5 * rows[steps[k]].second);
        EXPECT_GT(total, 0.0);
        for (const char* name : {"Material", "Displacement (m)", "Velocity (m/s)", "Kinetic energy (J)",
                                 "Max bond strain energy (J)", "Max bond strain (m/m)", "Max bond stress (Pa)",
                                 "Pressure (Pa)", "State"})
            EXPECT_TRUE(data["cell"].toObject().contains(name)) << name;
    }
}

// Nothing to write, nowhere to write it, or an encoding that does not exist:
// a failure with a message, and no file.
TEST(VtkOutput, Failures)
{
    QTemporaryDir dir;
    Beam b{CVX_Lattice()};
    std::string err;
    // The beam has not been run yet, so there are no results to write.
    EXPECT_FALSE(WriteFeaVtu(b.Fea, dir.filePath("x.vtu").toStdString(), CVtuOptions(), &err));
    EXPECT_EQ(err, "There are no analysis results to export.\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("x.vtu")));

    ASSERT_TRUE(b.Run(&err)) << err;
    err.clear();
    // The folder does not exist, so the file cannot be opened.
    EXPECT_FALSE(WriteFeaVtu(b.Fea, dir.filePath("no/such/folder.vtu").toStdString(), CVtuOptions(), &err));
    EXPECT_NE(err.find("Could not"), std::string::npos) << err;

    // The bad encoding must be reported with exit code 1 before any file is written.
    const CliRun c = Cli({"fea", "a.kbx", "--bcx", "a.bcx", "--vtu", "x.vtu", "--vtu-encoding", "ascii"});
    EXPECT_EQ(c.Code, 1);
    EXPECT_FALSE(QFile::exists("x.vtu"));
    EXPECT_TRUE(c.Err.contains("--vtu-encoding: 'ascii' is not raw or base64")) << c.Err.toStdString();
}

// Arrays of many zlib blocks, ending on a full block or a partial one, and
// plain base64 written in several pieces, read back to the values written.
TEST(VtkOutput, LargeArraysReadBackInEveryEncoding)
{
    // Worked sizes: 8192 floats are 32768 bytes, one whole 32 KiB block, and the 8192 × 24 point
    // floats are 24 such blocks; 8193 cells add a partial block.
    struct Case {
        size_t Cells;
        CVtuOptions::Encoding Encode;
        bool Compress;
    } cases[] = {
        {8192, CVtuOptions::Raw, true},      // arrays of exactly whole 32 KiB blocks
        {8193, CVtuOptions::Base64, true},   // whole blocks and a partial last one
        {8193, CVtuOptions::Base64, false},  // points longer than one base64 piece
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Cells) + (c.Compress ? " zlib " : " ") + CVtuOptions::EncodingName(c.Encode));
        CVtuGrid g;
        // Corners are not shared: each cell has its own 8 points of 3 floats.
        g.Points.resize(24 * c.Cells);
        g.Connectivity.resize(8 * c.Cells);
        std::vector<float> field(c.Cells);
        for (size_t i = 0; i < c.Cells; ++i) {
            for (int q = 0; q < 8; ++q) {
                const size_t p = 8 * i + static_cast<size_t>(q);
                g.Connectivity[p] = static_cast<int64_t>(p);
                // Bits 0, 1 and 2 of q add 1 on x, y and z; cells sit in rows 97 wide.
                g.Points[3 * p] = static_cast<float>(i % 97) + (q & 1);
                g.Points[3 * p + 1] = static_cast<float>(i / 97) + ((q >> 1) & 1);
                g.Points[3 * p + 2] = static_cast<float>(std::sin(0.001 * static_cast<double>(p))) + (q >> 2);
            }
            field[i] = static_cast<float>(std::cos(0.37 * static_cast<double>(i)));
        }
        g.AddCellFloats("Field", 1, field);
        CVtuOptions o;
        o.Encode = c.Encode;
        o.Compress = c.Compress;
        // The name includes the cell count, encoding and compression, so no two cases share a
        // file.
        const QString path = dir.filePath(QString("large_%1_%2_%3.vtu").arg(c.Cells).arg(int(c.Encode)).arg(c.Compress));
        std::string err;
        ASSERT_TRUE(g.Write(path.toStdString(), o, &err)) << err;
        READ_BACK(d, path);
        const QJsonArray pts = d.Root["points"].toArray();
        const std::vector<double> f = Values(d.Root["cell"].toObject(), "Field");
        ASSERT_EQ(d.Root["cells"].toArray().size(), static_cast<int>(c.Cells));
        ASSERT_EQ(pts.size(), static_cast<int>(g.Points.size()));
        // A float converts to double exactly, so exact equality is required.
        for (int k = 0; k < pts.size(); ++k) ASSERT_EQ(pts[k].toDouble(), static_cast<double>(g.Points[k])) << k;
        ASSERT_EQ(f.size(), field.size());
        for (size_t k = 0; k < f.size(); ++k) ASSERT_EQ(f[k], static_cast<double>(field[k])) << k;
        const QJsonArray last = d.Root["cells"].toArray().last().toArray();
        ASSERT_EQ(last.size(), 8);
        // Connectivity counts up from 0, so the last corner of the last cell is 8*Cells − 1.
        EXPECT_EQ(last[7].toInt(), static_cast<int>(8 * c.Cells - 1));
    }
}

// CImportedMesh (see ImportedMesh.h): our STL reader, the Assimp import of the
// child process and the binary file that carries its meshes back.

#include "core/mesh/ImportedMesh.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/SafeSave.h"

namespace {

// Triangulate only. In particular no JoinIdenticalVertices, so an STL keeps
// three vertices per facet, and no SplitLargeMeshes, which would scatter a
// large STL over several parts of which only the first is voxelized.
constexpr unsigned ImportFlags = aiProcess_Triangulate;

// Whether face t is (3t, 3t+1, 3t+2) for every face: then the vertex array
// already is the triangle list the consumers walk through.
bool FacesAreSequential(const aiMesh* m)
{
    // The counts are compared in 64 bits, so 3 × mNumFaces cannot wrap; for example, two faces
    // need exactly six vertices. A mesh without faces is never sequential.
    if (!m->HasFaces() || static_cast<uint64_t>(m->mNumFaces) * 3 != m->mNumVertices) return false;
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        if (face.mNumIndices != 3 || face.mIndices[0] != 3 * f || face.mIndices[1] != 3 * f + 1 ||
            face.mIndices[2] != 3 * f + 2)
            return false;
    }
    return true;
}

// Turns one Assimp mesh into a CImportedSubMesh in which triangle t is vertices 3t, 3t+1 and 3t+2.
// A sequential mesh (or one without faces) is copied vertex for vertex; any other is expanded so
// that each triangle corner gets its own vertex.
CImportedSubMesh CopyMesh(const aiMesh* m)
{
    CImportedSubMesh s;
    // A mesh without faces keeps all its vertices but gets an empty Faces array (mNumFaces is 0),
    // while NumTriangles still counts floor(NumVertices / 3).
    if (FacesAreSequential(m) || !m->HasFaces()) {
        s.NumVertices = m->mNumVertices;
        s.NumFaces = m->mNumFaces;
        if (m->HasPositions()) {
            s.Positions.resize(3 * static_cast<size_t>(m->mNumVertices));
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                for (int a = 0; a < 3; ++a) s.Positions[3 * v + a] = m->mVertices[v][a];
        }
        if (m->HasNormals()) {
            s.Normals.resize(3 * static_cast<size_t>(m->mNumVertices));
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                for (int a = 0; a < 3; ++a) s.Normals[3 * v + a] = m->mNormals[v][a];
        }
        // The indices are the identity 3f + c, which matches the vertex layout.
        s.Faces.resize(3 * static_cast<size_t>(m->mNumFaces));
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            for (unsigned c = 0; c < 3; ++c) s.Faces[3 * f + c] = static_cast<int32_t>(3 * f + c);
        return s;
    }
    // Shared vertices (OBJ, PLY, ...): lay the triangles out as consecutive
    // vertex triples. Points and lines carry no area and are left out.
    std::vector<unsigned> corners;
    // This is an upper bound. Skipped faces only make the list shorter.
    corners.reserve(3 * static_cast<size_t>(m->mNumFaces));
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        // After aiProcess_Triangulate, the faces that do not have three indices are points and
        // lines.
        if (face.mNumIndices != 3) continue;
        // A corner index past mVertices drops the whole face instead of reading outside the vertex
        // array.
        if (face.mIndices[0] >= m->mNumVertices || face.mIndices[1] >= m->mNumVertices ||
            face.mIndices[2] >= m->mNumVertices)
            continue;
        corners.insert(corners.end(), face.mIndices, face.mIndices + 3);
    }
    // Five faces of which one is a line give 12 corners, so NumVertices is 12 and NumFaces is 4.
    s.NumVertices = static_cast<uint32_t>(corners.size());
    s.NumFaces = s.NumVertices / 3;
    // Positions and normals are gathered per corner, so a vertex shared by k triangles is stored k
    // times.
    if (m->HasPositions()) {
        s.Positions.resize(3 * corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            for (int a = 0; a < 3; ++a) s.Positions[3 * i + a] = m->mVertices[corners[i]][a];
    }
    if (m->HasNormals()) {
        s.Normals.resize(3 * corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            for (int a = 0; a < 3; ++a) s.Normals[3 * i + a] = m->mNormals[corners[i]][a];
    }
    s.Faces.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) s.Faces[i] = static_cast<int32_t>(i);
    return s;
}

} // namespace

uint32_t CImportedSubMesh::UsableVertices() const
{
    // The clamp protects against a NumVertices (for example one read from the child's file) that
    // claims more vertices than Positions holds. With NumVertices 9 and 21 floats, 7 vertices are
    // used.
    return std::min<uint32_t>(NumVertices, static_cast<uint32_t>(Positions.size() / 3));
}

// Computes the axis-aligned box over the usable vertices. With x in 0..4, y in 0..2 and z in 0..1,
// Center is (2, 1, 0.5), Size is (4, 2, 1) and Radius is √2·4 ≈ 5.66.
Vec3D<float> CImportedSubMesh::CalcBounds()
{
    const uint32_t n = UsableVertices();
    // With no usable vertex, Center, Size and Radius are all zero.
    if (n == 0) {
        Center = Size = Vec3D<float>();
        Radius = 0.0f;
        return Center;
    }
    float lo[3] = {Positions[0], Positions[1], Positions[2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (uint32_t v = 1; v < n; ++v)
        for (int a = 0; a < 3; ++a) {
            const float p = Positions[3 * static_cast<size_t>(v) + a];
            if (p < lo[a]) lo[a] = p;
            if (p > hi[a]) hi[a] = p;
        }
    Center = Vec3D<float>((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    Size = Vec3D<float>(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    Radius = std::sqrt(2.0f) * std::max(Size.x, std::max(Size.y, Size.z));
    return Center;
}

void CImportedSubMesh::CenterAtOrigin()
{
    // The bounds are computed first so that Center is current. Translating leaves Size and Radius
    // valid, so only Center is reset.
    CalcBounds();
    Translate(-Center);
    Center = Vec3D<float>();
}

// Moves only the usable vertices and leaves Center, Size and Radius as they were.
void CImportedSubMesh::Translate(const Vec3D<float>& Offset)
{
    const uint32_t n = UsableVertices();
    for (uint32_t v = 0; v < n; ++v) {
        Positions[3 * static_cast<size_t>(v)] += Offset.x;
        Positions[3 * static_cast<size_t>(v) + 1] += Offset.y;
        Positions[3 * static_cast<size_t>(v) + 2] += Offset.z;
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The sanitizer flags come either from clang's __has_feature or from GCC's __SANITIZE_* macros.
// They decide whether the child gets an address-space limit and whether ASAN_OPTIONS are changed.
#define KUBRIX_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KUBRIX_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KUBRIX_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KUBRIX_TSAN 1
#endif

// Both statics start at their in-class defaults. Callers may change them before Load.
CImportedMesh::Limits CImportedMesh::ImportLimits;
std::string CImportedMesh::ImporterPath;

namespace {

// The eight-byte header of the child's result file. ReadParts rejects any file that does not start
// with it.
const char kMagic[8] = {'K', 'B', 'X', 'M', 'E', 'S', 'H', '1'};

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// kubrix-cli beside the running program, or in the build tree's cli/ folder
// seen from the application or from the tests.
std::string FindImporter()
{
    // An explicitly set ImporterPath is used as is, without any check.
    if (!CImportedMesh::ImporterPath.empty()) return CImportedMesh::ImporterPath;
    char buf[PATH_MAX];
    // readlink does not NUL-terminate, so one byte is kept free. On failure the empty result makes
    // LoadInChild report that the importer was not found.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    const QFileInfo self(QString::fromLocal8Bit(buf));
    // A process running as kubrix-cli is itself the importer.
    if (self.fileName() == "kubrix-cli") return self.absoluteFilePath().toStdString();
    const QString dir = self.absolutePath();
    // The first executable regular file among the three candidates wins. Its canonical path
    // resolves symlinks.
    for (const QString& c : {dir + "/kubrix-cli", dir + "/cli/kubrix-cli", dir + "/../cli/kubrix-cli"}) {
        const QFileInfo f(c);
        if (f.isFile() && f.isExecutable()) return f.canonicalFilePath().toStdString();
    }
    return "";
}

bool ImportWithAssimp(const std::string& Path, std::vector<CImportedSubMesh>* Parts, std::string* Error)
{
    Assimp::Importer importer;
    // The scene belongs to the importer and is freed with it, so every mesh is copied out before
    // the function returns.
    const aiScene* scene = importer.ReadFile(Path, ImportFlags);
    if (!scene) {
        *Error = importer.GetErrorString();
        return false;
    }
    // Each mesh of the scene is taken in order, with positions as stored in the mesh. The node
    // hierarchy is not consulted.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) Parts->push_back(CopyMesh(scene->mMeshes[m]));
    return true;
}

// Writes the value's four bytes in host byte order. Parent and child run on the same machine, and
// ReadParts reads them back with memcpy.
void Put(QByteArray& B, uint32_t v) { B.append(reinterpret_cast<const char*>(&v), 4); }

template <typename T>
void PutArray(QByteArray& B, const std::vector<T>& v)
{
    // An empty vector appends nothing, so its data() pointer is never read.
    if (!v.empty()) B.append(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size() * sizeof(T)));
}

// A cursor over the child's file that refuses counts the bytes cannot hold.
struct Reader {
    const QByteArray& B;
    qint64 At = 0;
    bool Get(uint32_t* v)
    {
        // The check is written as a subtraction from the size, so an offset near the end cannot
        // overflow.
        if (B.size() - At < 4) return false;
        std::memcpy(v, B.constData() + At, 4);
        At += 4;
        return true;
    }
    template <typename T>
    bool GetArray(uint32_t Count, std::vector<T>* v)
    {
        // Count × sizeof(T) fits easily in 64 bits. It is checked against the remaining bytes
        // before resize, so a forged count cannot cause a huge allocation.
        const qint64 bytes = static_cast<qint64>(Count) * static_cast<qint64>(sizeof(T));
        if (B.size() - At < bytes) return false;
        v->resize(Count);
        if (Count) std::memcpy(v->data(), B.constData() + At, static_cast<size_t>(bytes));
        At += bytes;
        return true;
    }
};

}  // namespace

// The layout is the magic, the part count, and then for each part five uint32 values (NumVertices,
// NumFaces and the three array lengths) followed by the three arrays. Center, Size and Radius are
// not stored. The whole file is built in memory first.
bool CImportedMesh::WriteParts(const std::string& Path, const std::vector<CImportedSubMesh>& Parts)
{
    QByteArray b(kMagic, sizeof(kMagic));
    Put(b, static_cast<uint32_t>(Parts.size()));
    for (const CImportedSubMesh& p : Parts) {
        Put(b, p.NumVertices);
        Put(b, p.NumFaces);
        Put(b, static_cast<uint32_t>(p.Positions.size()));
        Put(b, static_cast<uint32_t>(p.Normals.size()));
        Put(b, static_cast<uint32_t>(p.Faces.size()));
        PutArray(b, p.Positions);
        PutArray(b, p.Normals);
        PutArray(b, p.Faces);
    }
    // If the file cannot be saved, the child reports it on stderr and exits with 1.
    return SaveWholeFile(Path, b.constData(), static_cast<size_t>(b.size()), nullptr);
}

bool CImportedMesh::ReadParts(const std::string& Path, std::vector<CImportedSubMesh>* Parts, std::string* Error)
{
    QFile f(QString::fromStdString(Path));
    if (!f.open(QIODevice::ReadOnly)) {
        *Error = "the importer wrote no result";
        return false;
    }
    const QByteArray b = f.readAll();
    Reader r{b};
    uint32_t n = 0;
    // A short file or a wrong magic fails before any count is read.
    if (b.size() < static_cast<int>(sizeof(kMagic)) || std::memcmp(b.constData(), kMagic, sizeof(kMagic)) != 0) {
        *Error = "the importer's result is damaged";
        return false;
    }
    r.At = sizeof(kMagic);
    // ok chains every read. The first short read stops the loop and marks the file damaged.
    bool ok = r.Get(&n);
    std::vector<CImportedSubMesh> parts;
    for (uint32_t i = 0; ok && i < n; ++i) {
        CImportedSubMesh s;
        uint32_t np = 0, nn = 0, nf = 0;
        // NumVertices and NumFaces are taken as stored and are not checked against the array
        // lengths. UsableVertices clamps them later.
        ok = r.Get(&s.NumVertices) && r.Get(&s.NumFaces) && r.Get(&np) && r.Get(&nn) && r.Get(&nf) &&
             r.GetArray(np, &s.Positions) && r.GetArray(nn, &s.Normals) && r.GetArray(nf, &s.Faces);
        if (ok) parts.push_back(std::move(s));
    }
    // Bytes left over after the last part also count as damage, so a file of the right format with
    // one extra byte is rejected.
    if (!ok || r.At != b.size()) {
        *Error = "the importer's result is damaged";
        return false;
    }
    // Parts are appended only after the whole file has parsed, so a damaged file adds nothing.
    for (CImportedSubMesh& s : parts) Parts->push_back(std::move(s));
    return true;
}

int CImportedMesh::RunImportChild(const std::string& In, const std::string& Out, uint64_t MemoryBytes, int CpuSeconds)
{
    // A crash here is expected now and then; it should not leave a core file.
    rlimit none{0, 0};
    // A core-file size limit of zero suppresses core dumps.
    setrlimit(RLIMIT_CORE, &none);
    if (CpuSeconds > 0) {
        // The soft limit sends SIGXCPU and the hard limit, one second later, SIGKILL. The parent
        // sees either signal as a crash.
        rlimit cpu{static_cast<rlim_t>(CpuSeconds), static_cast<rlim_t>(CpuSeconds) + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
#if !defined(KUBRIX_ASAN) && !defined(KUBRIX_TSAN)
    // (sanitizer runtimes reserve terabytes of address space up front, so an
    // address-space limit would stop them rather than the importer)
    if (MemoryBytes > 0) {
        rlimit mem{static_cast<rlim_t>(MemoryBytes), static_cast<rlim_t>(MemoryBytes)};
        // Once the address space reaches MemoryBytes, allocations fail. They come back here as
        // bad_alloc (exit 3) or, when Assimp catches them itself, as an error string containing
        // bad_alloc.
        setrlimit(RLIMIT_AS, &mem);
    }
#else
    (void)MemoryBytes;
#endif
    std::vector<CImportedSubMesh> parts;
    std::string err;
    try {
        if (!ImportWithAssimp(In, &parts, &err)) {
            // the library catches its own allocation failures
            if (err.find("bad_alloc") != std::string::npos) return 3;
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        if (!WriteParts(Out, parts)) {
            std::fprintf(stderr, "could not write %s\n", Out.c_str());
            return 1;
        }
    } catch (const std::bad_alloc&) {
        return 3;
    }
    return 0;
}

void CImportedMesh::Clear()
{
    // Swapping with an empty vector also releases the capacity, which clear() would keep.
    std::vector<CImportedSubMesh>().swap(Parts);
}

// Our own STL reader; each facet becomes three vertices with the facet's
// normal, as the voxelizer expects.
bool CImportedMesh::LoadStl(const std::string& Path, std::string* Error)
{
    CMesh m;
    std::string err;
    if (!ReadStl(Path, &m, &err)) {
        while (!err.empty() && err.back() == '\n') err.pop_back();
        *Error = err.empty() ? "could not read the STL file" : err;
        return false;
    }
    CImportedSubMesh s;
    // Each facet becomes three vertices that repeat the facet normal. Two facets give 6 vertices,
    // 18 position floats and 18 normal floats.
    const size_t nf = m.Facets.size();
    s.NumVertices = static_cast<uint32_t>(3 * nf);
    s.NumFaces = static_cast<uint32_t>(nf);
    s.Positions.resize(9 * nf);
    s.Normals.resize(9 * nf);
    s.Faces.resize(3 * nf);
    for (size_t f = 0; f < nf; ++f)
        for (size_t c = 0; c < 3; ++c) {
            const Vec3D<>& p = m.Vertices[static_cast<size_t>(m.Facets[f].Vi[c])].Position;
            const Vec3D<>& n = m.Facets[f].Normal;
            const size_t v = 3 * f + c;
            s.Positions[3 * v] = static_cast<float>(p.x);
            s.Positions[3 * v + 1] = static_cast<float>(p.y);
            s.Positions[3 * v + 2] = static_cast<float>(p.z);
            s.Normals[3 * v] = static_cast<float>(n.x);
            s.Normals[3 * v + 1] = static_cast<float>(n.y);
            s.Normals[3 * v + 2] = static_cast<float>(n.z);
            s.Faces[v] = static_cast<int32_t>(v);
        }
    Parts.push_back(std::move(s));
    return true;
}

bool CImportedMesh::LoadInChild(const std::string& Path, std::string* Error)
{
    const std::string importer = FindImporter();
    if (importer.empty()) {
        *Error = "the mesh importer kubrix-cli was not found beside this program";
        return false;
    }
    // The file is created and closed only to reserve a name the child can write to. QTemporaryFile
    // removes it when out goes out of scope.
    QTemporaryFile out(QDir::tempPath() + "/kubrix_mesh_XXXXXX.bin");
    if (!out.open()) {
        *Error = "no temporary file for the mesh importer";
        return false;
    }
    out.close();
    // Rounds the timeout up to whole seconds, at least one: 60000 ms gives 60 and 1500 ms gives 2.
    // The child's CPU limit is set one second above this.
    const int seconds = std::max(1, (ImportLimits.TimeoutMs + 999) / 1000);
    QProcess p;
    p.setProgram(QString::fromStdString(importer));
    p.setArguments({"--import-mesh", QString::fromStdString(Path), out.fileName(), "--memory",
                    QString::number(ImportLimits.MemoryBytes), "--cpu", QString::number(seconds + 1)});
    // Standard output is discarded. Standard error is kept for the message of the default case.
    p.setStandardOutputFile(QProcess::nullDevice());
#if defined(KUBRIX_ASAN)
    // The sanitizer would turn the library's crash into a report and an exit
    // code; let the signal end the child as it does in a normal build.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The handler options are appended to any ASAN_OPTIONS already set.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") +
                                   ":handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0");
    p.setProcessEnvironment(env);
#endif
    p.start();
    if (!p.waitForStarted(30000)) {
        *Error = "the mesh importer " + importer + " could not be started";
        return false;
    }
    // After a timeout the child is killed and reaped (for up to ten seconds) before returning.
    if (!p.waitForFinished(ImportLimits.TimeoutMs)) {
        p.kill();
        p.waitForFinished(10000);
        *Error = "the import took longer than " + std::to_string(seconds) + " s and was stopped";
        return false;
    }
    // Any signal counts as a crash here, including those sent by the CPU limit.
    if (p.exitStatus() != QProcess::NormalExit) {
        *Error = "the mesh library crashed on this file";
        return false;
    }
    switch (p.exitCode()) {
    case 0:
        // Only exit code 0 leads to reading the result file, and its parts are appended to Parts.
        return ReadParts(out.fileName().toStdString(), &Parts, Error);
    case 3:
        *Error = "the import needed more than " + std::to_string(ImportLimits.MemoryBytes >> 20) +
                 " MB of memory and was stopped";
        return false;
    default: {
        // The child's stderr is flattened to one line.
        QString msg = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        msg.replace('\n', ' ');
        *Error = msg.isEmpty() ? "the mesh importer failed (exit code " + std::to_string(p.exitCode()) + ")"
                               : msg.toStdString();
        return false;
    }
    }
}

bool CImportedMesh::Load(const std::string& Path, std::string* Error)
{
    std::string why;
    bool ok = false;
    try {
        const QFileInfo info(QString::fromStdString(Path));
        // The suffix is compared in lower case, so "PART.STL" is read by LoadStl.
        const bool stl = Lower(info.suffix().toStdString()) == "stl";
        // a named pipe or a device would block the read or never end
        if (info.exists() && !info.isFile())
            why = Path + " is not a regular file";
        else
            ok = stl ? LoadStl(Path, &why) : LoadInChild(Path, &why);
        if (!ok) why = "Unable to load mesh: " + why;
    } catch (const std::bad_alloc&) {
        // This catches allocation failures in this process, from LoadStl or from copying the
        // child's result.
        why = "Insufficient memory. Reduce model size.";
    }
    if (!ok) {
        // Error is appended to, not replaced. Clear then drops every part, including those loaded
        // by earlier calls.
        if (Error) *Error += why + "\n";
        Clear();
        Loaded = false;
        return false;
    }
    Loaded = true;
    return true;
}

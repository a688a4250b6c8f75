// The analysis document: simulator settings, environment and voxel object.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/environment/VX_Environment.h"
#include "core/mesh/MeshXml.h"
#include "core/model/XmlTree.h"
#include "core/sim/VX_Sim.h"

namespace {

const char* kTsaVersion = "1.1";

// The text of an element as a number: all of it (surrounding blanks aside)
// must be one number.
bool WholeNumber(const std::string& Text, double* Out)
{
    // std::strtod skips leading blanks itself, so only trailing blanks need the loop below; e
    // stays at b when no number starts the text, so "abc" is refused.
    const char* b = Text.c_str();
    char* e = nullptr;
    const double v = std::strtod(b, &e);
    if (e == b) return false;
    while (*e == ' ' || *e == '\t' || *e == '\n' || *e == '\r') ++e;
    // Anything left after the number and its trailing blanks refuses the whole text: "3.5x" or "1
    // 2" fail, while "  2.5 \n" gives 2.5.
    if (*e != '\0') return false;
    *Out = v;
    return true;
}

// A number of the document, or Missing when the element is absent. A value
// that is not finite would poison every step: the tree records it and the
// whole document is refused once read. Text that is no number at all (a
// word) counts as missing, reported once.
double LoadNum(CXmlTree& X, const char* Tag, double Missing, std::string* Message)
{
    std::string text;
    // An absent element quietly returns Missing, with no message.
    if (!X.FindLoadElement(Tag, &text)) return Missing;
    double v = 0;
    if (!WholeNumber(text, &v)) {
        if (Message) *Message += std::string("Ignored the invalid value of ") + Tag + ".\n";
        return Missing;
    }
    // Only text that passed WholeNumber gets here; on a false result the value falls back to
    // Missing without a message, and ReadTSAFile later reports it through NumbersOk.
    if (!X.ParseNumber(Tag, text, &v)) return Missing;  // not finite: recorded
    return v;
}

// Like LoadNum, but the value must also be whole and of magnitude at most 2147483647: "3.0" gives
// 3, while "3.5", "3e10" or a word give Missing with one message.
int LoadInt(CXmlTree& X, const char* Tag, int Missing, std::string* Message)
{
    std::string text;
    if (!X.FindLoadElement(Tag, &text)) return Missing;
    double v = 0;
    // Number text that ParseNumber refuses returns here silently, leaving the report to the tree;
    // a word falls through to the check below, which reports it.
    if (WholeNumber(text, &v) && !X.ParseNumber(Tag, text, &v)) return Missing;  // not finite: recorded
    if (!WholeNumber(text, &v) || v != std::floor(v) || std::fabs(v) > 2147483647.0) {
        if (Message) *Message += std::string("Ignored the invalid value of ") + Tag + ".\n";
        return Missing;
    }
    // The conversion is exact: v is whole and within the bound tested above.
    return static_cast<int>(v);
}

// Used only in messages: default stream notation, six significant digits, so 1.23456789 prints as
// 1.23457.
std::string Str(double v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

bool LoadBool(CXmlTree& X, const char* Tag)
{
    bool v = false;
    // An absent element reads as false, so a section that omits a flag switches that feature off
    // when it is read.
    if (!X.FindLoadElement(Tag, &v)) return false;
    return v;
}

}  // namespace

// Each group is a child of Simulator, and every NewElement is paired with an UpElement, so the
// cursor ends back at the parent; ReadSimulatorXML looks up the same group names.
void CVX_Sim::WriteSimulatorXML(CXmlTree& X)
{
    X.NewElement("Simulator");
    X.NewElement("Integration");
    // Always written as 0; the reader reads the value and discards it.
    X.Element("Integrator", 0);
    X.Element("DtFrac", DtFrac);
    X.UpElement();

    X.NewElement("Damping");
    X.Element("BondDampingZ", BondDampingZ);
    X.Element("ColDampingZ", ColDampingZ);
    X.Element("SlowDampingZ", SlowDampingZ);
    X.UpElement();

    X.NewElement("Collisions");
    // Feature bits are written as 1 or 0 and read back through LoadBool.
    X.Element("SelfColEnabled", IsFeatureEnabled(FeatSelfCollision) ? 1 : 0);
    X.Element("ColSystem", ColSystem);
    X.Element("CollisionHorizon", CollisionHorizon);
    X.UpElement();

    X.NewElement("Features");
    X.Element("MaxVelLimitEnabled", IsFeatureEnabled(FeatMaxVelLimit) ? 1 : 0);
    X.Element("MaxVoxVelLimit", MaxVoxVelLimit);
    X.Element("BlendingEnabled", IsFeatureEnabled(FeatBlending) ? 1 : 0);
    // Written per axis; the reader also accepts a single MixRadius element that applies to all
    // three.
    X.Element("XMixRadius", MixRadius.x);
    X.Element("YMixRadius", MixRadius.y);
    X.Element("ZMixRadius", MixRadius.z);
    X.Element("BlendModel", BlendModel);
    X.Element("PolyExp", PolyExp);
    X.Element("VolumeEffectsEnabled", IsFeatureEnabled(FeatVolumeEffects) ? 1 : 0);
    X.UpElement();

    X.NewElement("StopCondition");
    X.Element("StopConditionType", StopConditionType);
    X.Element("StopConditionValue", StopConditionValue);
    X.UpElement();

    X.NewElement("EquilibriumMode");
    X.Element("EquilibriumModeEnabled", IsFeatureEnabled(FeatEquilibrium) ? 1 : 0);
    X.UpElement();

    // Written only when a surface mesh exists; the reader creates one when it finds
    // SurfMesh/CMesh.
    if (SurfaceMesh) {
        X.NewElement("SurfMesh");
        WriteMeshXml(*SurfaceMesh, &X, true);
        X.UpElement();
    }
    // Extra settings go inside Simulator, before the closing UpElement, where ReadExtraXML reads
    // them.
    WriteExtraXML(X);
    X.UpElement();
}

// Expects the cursor on the Simulator element. An absent group leaves the current values alone; an
// absent element inside a present group takes the default passed to LoadNum/LoadInt. Returns false
// only for a non-positive horizon or velocity limit, or when ReadExtraXML fails.
bool CVX_Sim::ReadSimulatorXML(CXmlTree& X, std::string* Message)
{
    if (X.FindElement("Integration")) {
        // The value is read so that bad text is still reported, then dropped.
        LoadInt(X, "Integrator", 0, Message);  // one integrator only
        DtFrac = LoadNum(X, "DtFrac", 0.9, Message);
        // More than the stable step diverges, none freezes the run and a
        // negative one runs time backwards.
        if (DtFrac > 1) {
            // A document value of 1.5 is clamped to 1.
            if (Message) *Message += "DtFrac " + Str(DtFrac) + " lies outside (0, 1]; 1 used.\n";
            DtFrac = 1;
        } else if (!(DtFrac > 0)) {
            // The negated test also catches NaN, so 0, -0.2 and NaN all become 0.9.
            if (Message) *Message += "DtFrac " + Str(DtFrac) + " lies outside (0, 1]; 0.9 used.\n";
            DtFrac = 0.9;
        }
        X.UpElement();
    }
    if (X.FindElement("Damping")) {
        BondDampingZ = LoadNum(X, "BondDampingZ", 0.1, Message);
        ColDampingZ = LoadNum(X, "ColDampingZ", 1.0, Message);
        SlowDampingZ = LoadNum(X, "SlowDampingZ", 1.0, Message);
        X.UpElement();
    }
    if (X.FindElement("Collisions")) {
        // A missing SelfColEnabled clears the bit.
        if (LoadBool(X, "SelfColEnabled"))
            FeatureFlags |= FeatSelfCollision;
        else
            FeatureFlags &= ~static_cast<uint32_t>(FeatSelfCollision);
        // Set whenever this group is read, whether or not the flag changed.
        ContactsDirty = true;
        ColSystem = LoadInt(X, "ColSystem", 3, Message);
        CollisionHorizon = LoadNum(X, "CollisionHorizon", 2.0, Message);
        X.UpElement();
    }
    if (X.FindElement("Features")) {
        // Edits FeatureFlags directly, unlike the SetFeature calls used for volume effects and
        // equilibrium below.
        auto setBit = [this](uint32_t f, bool on) {
            if (on)
                FeatureFlags |= f;
            else
                FeatureFlags &= ~f;
        };
        setBit(FeatMaxVelLimit, LoadBool(X, "MaxVelLimitEnabled"));
        MaxVoxVelLimit = LoadNum(X, "MaxVoxVelLimit", 0.1, Message);
        setBit(FeatBlending, LoadBool(X, "BlendingEnabled"));
        double r = 0;
        // Read straight from the tree, not through LoadNum, so a bad value here gets none of
        // LoadNum's messages; when this element is present the per-axis elements are not read.
        if (X.FindLoadElement("MixRadius", &r)) {
            MixRadius = Vec3D<>(r, r, r);
        } else {
            MixRadius.x = LoadNum(X, "XMixRadius", 0, Message);
            MixRadius.y = LoadNum(X, "YMixRadius", 0, Message);
            MixRadius.z = LoadNum(X, "ZMixRadius", 0, Message);
        }
        BlendModel = LoadInt(X, "BlendModel", 0, Message);
        PolyExp = LoadNum(X, "PolyExp", 1.0, Message);
        LoadBool(X, "FluidDampEnabled");       // retired
        LoadBool(X, "EnforceLatticeEnabled");  // retired
        SetFeature(FeatVolumeEffects, LoadBool(X, "VolumeEffectsEnabled"));
        X.UpElement();
    }
    if (X.FindElement("StopCondition")) {
        StopConditionType = LoadInt(X, "StopConditionType", 0, Message);
        StopConditionValue = LoadNum(X, "StopConditionValue", 0, Message);
        X.UpElement();
    }
    if (X.FindElement("EquilibriumMode")) {
        // Equilibrium can only be switched on here; a false or absent element leaves it as it was.
        if (LoadBool(X, "EquilibriumModeEnabled") && !IsFeatureEnabled(FeatEquilibrium))
            SetFeature(FeatEquilibrium, true);
        X.UpElement();
    }
    if (X.FindElement("SurfMesh")) {
        if (X.FindElement("CMesh")) {
            // An existing mesh is reused; one is created only when there is none.
            if (!SurfaceMesh) SurfaceMesh.reset(new CMesh());
            ReadMeshXml(&X, SurfaceMesh.get(), Message);
            X.UpElement();
        }
        X.UpElement();
    }
    // A horizon or a travel limit of zero or less has no meaning a run could
    // use; the document is refused rather than run on a guess.
    bool ok = true;
    // The checked values are the final ones, so a horizon kept from before the read is checked
    // too. Both settings are checked, each failure gets its own message, e.g. "CollisionHorizon
    // must be positive (is 0)."
    const std::pair<const char*, double> positive[2] = {{"CollisionHorizon", CollisionHorizon},
                                                        {"MaxVoxVelLimit", MaxVoxVelLimit}};
    for (const auto& p : positive)
        if (!(p.second > 0)) {
            if (Message)
                *Message += std::string("Invalid simulator setting: ") + p.first + " must be positive (is " +
                            Str(p.second) + ").\n";
            ok = false;
        }
    // ReadExtraXML runs even when ok is already false, so its messages are still added.
    return ReadExtraXML(X, Message) && ok;
}

// Root TSA with its version attribute, then the simulator settings, then the environment and its
// object's voxel layers, in the order ReadTSA expects.
void CVX_Sim::WriteTSA(CXmlTree& X)
{
    X.NewElement("TSA");
    X.SetAttribute("Version", std::string(kTsaVersion));
    WriteSimulatorXML(X);
    if (Environment) {
        Environment->WriteXML(X);
        // The object's layers are written only when the environment has an object, using ZLIB
        // packing.
        if (Environment->pObj) Environment->pObj->WriteTSL(X, CVX_Structure::ZLIB);
    }
    X.UpElement();
}

// Expects the cursor on the TSA root. Each section is optional; the result is false when the
// settings or the object's layers are refused.
bool CVX_Sim::ReadTSA(CXmlTree& X, std::string* Message)
{
    std::string version;
    X.GetAttribute("Version", &version);
    // A version above 1.1 only adds a warning; reading goes on.
    if (std::atof(version.c_str()) > 1.1 && Message)
        *Message += "Attempting to open newer version of TSA file. Results may be unpredictable.\n"
                    "Upgrade to newest version of Tessela.\n";
    bool ok = true;
    // Without a Simulator section the settings stay as they are and ok stays true.
    if (X.FindElement("Simulator")) {
        // Only refused values report here; the settings themselves are silent.
        ok = ReadSimulatorXML(X, Message);
        X.UpElement();
    }
    // The environment's own read result does not change ok.
    if (Environment && X.FindElement("Environment")) {
        Environment->ReadXML(X, Message);
        X.UpElement();
    }
    // An object whose voxel layers cannot be decoded is refused: running the
    // part that was read would simulate half an object as if it were whole.
    if (Environment && Environment->pObj) {
        // TSL is preferred; a DMF element is read through the same ReadTSL.
        if (X.FindElement("TSL")) {
            ok = Environment->pObj->ReadTSL(X, false, Message) && ok;
            X.UpElement();
        } else if (X.FindElement("DMF")) {
            ok = Environment->pObj->ReadTSL(X, false, Message) && ok;
            X.UpElement();
        }
        // The && short-circuit means LatticeSound runs only when everything before it succeeded.
        ok = ok && Environment->pObj->LatticeSound(Message);
    }
    return ok;
}

// Loads the file, checks that the root is TSA, reads it, then asks the tree for any numbers
// ParseNumber refused; each of these steps must succeed.
bool CVX_Sim::ReadTSAFile(const std::string& Path, std::string* Message)
{
    CXmlTree X;
    if (!X.LoadFile(Path, Message)) return false;
    const std::string root = X.CurrentTag();
    if (root != "TSA") {
        if (Message) *Message += "Not an analysis document: root element " + root + ".\n";
        return false;
    }
    const bool read = ReadTSA(X, Message);
    // NumbersOk is called first, so its messages are added even when the read failed.
    return X.NumbersOk(Message) && read;
}

// The whole tree is built in memory first; SaveFile fills Error on failure.
bool CVX_Sim::WriteTSAFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    WriteTSA(X);
    return X.SaveFile(Path, Error);
}

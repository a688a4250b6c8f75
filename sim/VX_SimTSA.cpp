// The analysis document: simulator settings, environment and voxel object.
#include <cmath>
#include <cstdlib>

#include "environment/VX_Environment.h"
#include "model/XmlTree.h"
#include "sim/VX_Sim.h"

namespace {

// Written as the Version attribute of every document. ReadTSA warns when it reads a version above
// 1.1.
const char* kTsaVersion = "1.1";

// A number of the document, or Missing when the element is absent. A value
// that is not a finite number would poison every step: the tree records it
// and the whole document is refused once read.
double LoadNum(CXmlTree& X, const char* Tag, double Missing, std::string* /*Message*/)
{
    double v = Missing;
    // A missing element returns Missing whatever FindLoadElement left in v.
    if (!X.FindLoadElement(Tag, &v)) return Missing;
    return v;
}

int LoadInt(CXmlTree& X, const char* Tag, int Missing)
{
    int v = Missing;
    // Same pattern as LoadNum: the default is returned when the element is absent.
    if (!X.FindLoadElement(Tag, &v)) return Missing;
    return v;
}

bool LoadBool(CXmlTree& X, const char* Tag)
{
    bool v = false;
    // An absent flag reads as false, so writing it disables the feature.
    if (!X.FindLoadElement(Tag, &v)) return false;
    return v;
}

}  // namespace

void CVX_Sim::WriteSimulatorXML(CXmlTree& X)
{
    X.NewElement("Simulator");
    X.NewElement("Integration");
    // Always written as 0. ReadSimulatorXML reads and discards it.
    X.Element("Integrator", 0);
    X.Element("DtFrac", DtFrac);
    X.UpElement();

    X.NewElement("Damping");
    X.Element("BondDampingZ", BondDampingZ);
    X.Element("ColDampingZ", ColDampingZ);
    X.Element("SlowDampingZ", SlowDampingZ);
    X.UpElement();

    X.NewElement("Collisions");
    // Feature bits are written as 0 or 1 integers, which LoadBool reads back.
    X.Element("SelfColEnabled", IsFeatureEnabled(FeatSelfCollision) ? 1 : 0);
    X.Element("ColSystem", ColSystem);
    X.Element("CollisionHorizon", CollisionHorizon);
    X.UpElement();

    X.NewElement("Features");
    X.Element("MaxVelLimitEnabled", IsFeatureEnabled(FeatMaxVelLimit) ? 1 : 0);
    X.Element("MaxVoxVelLimit", MaxVoxVelLimit);
    X.Element("BlendingEnabled", IsFeatureEnabled(FeatBlending) ? 1 : 0);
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

    // The mesh is written only when one exists. ReadSimulatorXML creates one when it finds the
    // element.
    if (SurfaceMesh) {
        X.NewElement("SurfMesh");
        SurfaceMesh->WriteXML(&X, true);
        X.UpElement();
    }
    // Extra settings go inside Simulator, before it is closed.
    WriteExtraXML(X);
    X.UpElement();
}

bool CVX_Sim::ReadSimulatorXML(CXmlTree& X, std::string* Message)
{
    // Each group is optional: a missing group leaves its members unchanged, while a missing
    // element inside a present group takes the default, e.g. Damping without ColDampingZ sets 1.0.
    if (X.FindElement("Integration")) {
        LoadInt(X, "Integrator", 0);  // one integrator only
        DtFrac = LoadNum(X, "DtFrac", 0.9, Message);
        X.UpElement();
    }
    if (X.FindElement("Damping")) {
        BondDampingZ = LoadNum(X, "BondDampingZ", 0.1, Message);
        ColDampingZ = LoadNum(X, "ColDampingZ", 1.0, Message);
        SlowDampingZ = LoadNum(X, "SlowDampingZ", 1.0, Message);
        X.UpElement();
    }
    if (X.FindElement("Collisions")) {
        if (LoadBool(X, "SelfColEnabled"))
            FeatureFlags |= FeatSelfCollision;
        else
            FeatureFlags &= ~static_cast<uint32_t>(FeatSelfCollision);
        // Self-collision is written straight into the flag bits, so contacts are marked for
        // rebuilding.
        ContactsDirty = true;
        ColSystem = LoadInt(X, "ColSystem", 3);
        CollisionHorizon = LoadNum(X, "CollisionHorizon", 2.0, Message);
        X.UpElement();
    }
    if (X.FindElement("Features")) {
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
        // A single MixRadius element takes precedence and sets all three axes, e.g. 2 gives (2, 2,
        // 2). Otherwise each axis defaults to 0.
        if (X.FindLoadElement("MixRadius", &r)) {
            MixRadius = Vec3D<>(r, r, r);
        } else {
            MixRadius.x = LoadNum(X, "XMixRadius", 0, Message);
            MixRadius.y = LoadNum(X, "YMixRadius", 0, Message);
            MixRadius.z = LoadNum(X, "ZMixRadius", 0, Message);
        }
        BlendModel = LoadInt(X, "BlendModel", 0);
        PolyExp = LoadNum(X, "PolyExp", 1.0, Message);
        // Both elements are still consumed but their values are dropped.
        LoadBool(X, "FluidDampEnabled");       // retired
        LoadBool(X, "EnforceLatticeEnabled");  // retired
        SetFeature(FeatVolumeEffects, LoadBool(X, "VolumeEffectsEnabled"));
        X.UpElement();
    }
    if (X.FindElement("StopCondition")) {
        StopConditionType = LoadInt(X, "StopConditionType", 0);
        StopConditionValue = LoadNum(X, "StopConditionValue", 0, Message);
        X.UpElement();
    }
    if (X.FindElement("EquilibriumMode")) {
        // A document can only switch equilibrium mode on; it never turns it off.
        if (LoadBool(X, "EquilibriumModeEnabled") && !IsFeatureEnabled(FeatEquilibrium))
            SetFeature(FeatEquilibrium, true);
        X.UpElement();
    }
    if (X.FindElement("SurfMesh")) {
        if (X.FindElement("CMesh")) {
            // The mesh is created on demand before it reads into itself.
            if (!SurfaceMesh) SurfaceMesh.reset(new CMesh());
            SurfaceMesh->ReadXML(&X, Message);
            X.UpElement();
        }
        X.UpElement();
    }
    // The result reflects only the extra settings.
    return ReadExtraXML(X, Message);
}

void CVX_Sim::WriteTSA(CXmlTree& X)
{
    X.NewElement("TSA");
    X.SetAttribute("Version", std::string(kTsaVersion));
    WriteSimulatorXML(X);
    if (Environment) {
        Environment->WriteXML(X);
        if (Environment->pObj) Environment->pObj->WriteTSL(X, CVX_Structure::ZLIB);
    }
    X.UpElement();
}

bool CVX_Sim::ReadTSA(CXmlTree& X, std::string* Message)
{
    std::string version;
    X.GetAttribute("Version", &version);
    // The version is compared as a number, e.g. "1.2" appends the warning. It is only appended
    // when Message is given.
    if (std::atof(version.c_str()) > 1.1 && Message)
        *Message += "Attempting to open newer version of TSA file. Results may be unpredictable.\n"
                    "Upgrade to newest version of Tessela.\n";
    if (X.FindElement("Simulator")) {
        // Only refused values report here; the settings themselves are silent.
        ReadSimulatorXML(X, Message);
        X.UpElement();
    }
    if (Environment && X.FindElement("Environment")) {
        Environment->ReadXML(X, Message);
        X.UpElement();
    }
    if (Environment && Environment->pObj) {
        // A TSL element and a DMF element are both read with ReadTSL; TSL is tried first.
        if (X.FindElement("TSL")) {
            Environment->pObj->ReadTSL(X, false, Message);
            X.UpElement();
        } else if (X.FindElement("DMF")) {
            Environment->pObj->ReadTSL(X, false, Message);
            X.UpElement();
        }
    }
    // Always true. Problems surface through Message and through NumbersOk in ReadTSAFile.
    return true;
}

bool CVX_Sim::ReadTSAFile(const std::string& Path, std::string* Message)
{
    CXmlTree X;
    if (!X.LoadFile(Path, Message)) return false;
    const std::string root = X.CurrentTag();
    // The root tag is checked before anything is read into the simulator.
    if (root != "TSA") {
        if (Message) *Message += "Not an analysis document: root element " + root + ".\n";
        return false;
    }
    const bool read = ReadTSA(X, Message);
    // read is evaluated first, so NumbersOk runs and reports refused numbers whatever ReadTSA
    // returned.
    return X.NumbersOk(Message) && read;
}

bool CVX_Sim::WriteTSAFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    WriteTSA(X);
    return X.SaveFile(Path, Error);
}

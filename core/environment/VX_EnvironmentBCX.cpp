// The boundary conditions file (.bcx): the Environment element, reader
// beside writer. The analysis document embeds the same element.
#include "core/environment/VX_Environment.h"

#include "core/model/XmlTree.h"

void CVX_Environment::WriteXML(CXmlTree& X) const
{
    X.NewElement("Environment");
    X.NewElement("Boundary_Conditions");
    // Only regions with a shape can be written; the count must match what
    // follows. None without one ever enters the list through reading.
    int count = 0;
    for (const CVX_FRegion& r : Regions)
        if (r.Prim) count++;
    X.Element("NumBCs", count);
    for (const CVX_FRegion& r : Regions) r.WriteXML(X);
    X.UpElement();

    X.NewElement("Gravity");
    X.Element("GravEnabled", GravEnabled ? 1 : 0);
    X.Element("GravAcc", GravAcc);
    X.Element("FloorEnabled", FloorEnabled ? 1 : 0);
    X.UpElement();

    X.NewElement("Thermal");
    X.Element("TempEnabled", TempEnabled ? 1 : 0);
    X.Element("TempAmplitude", TempAmplitude);
    X.Element("TempBase", TempBase);
    X.Element("VaryTempEnabled", VaryTempEnabled ? 1 : 0);
    X.Element("TempPeriod", TempPeriod);
    X.UpElement();
    X.UpElement();
}

// Reads up to the stated count of FRegion children of the current element.
// The count only bounds the loop: regions are appended as they are read, so
// a count larger than the file's content allocates nothing extra.
void CVX_Environment::ReadRegionList(CXmlTree& X, const char* CountTag, std::string* Error)
{
    int count = 0;
    if (!X.FindLoadElement(CountTag, &count)) count = 0;
    int seen = 0;
    bool inside = false;  // the cursor is on an FRegion child
    while (seen < count) {
        inside = X.FindElement("FRegion");
        if (!inside) break;  // FindElement has left the last region already
        seen++;
        CVX_FRegion r;
        // A region without a shape is dropped here, so no user of the list
        // ever meets one.
        const bool ok = r.ReadXML(X, Error);
        if (ok && r.Prim)
            Regions.push_back(std::move(r));
        else if (ok && Error)
            *Error += "Region " + std::to_string(seen - 1) + " has an unknown shape and was ignored.\n";
    }
    if (inside) X.UpElement();
}

bool CVX_Environment::ReadXML(CXmlTree& X, std::string* Error)
{
    Regions.clear();
    if (X.FindElement("Boundary_Conditions")) {
        ReadRegionList(X, "NumBCs", Error);
        X.UpElement();
    } else {
        if (X.FindElement("Fixed_Regions")) {
            ReadRegionList(X, "NumFixed", Error);
            X.UpElement();
        }
        if (X.FindElement("Forced_Regions")) {
            ReadRegionList(X, "NumForced", Error);
            X.UpElement();
        }
    }

    if (X.FindElement("Gravity")) {
        if (!X.FindLoadElement("GravEnabled", &GravEnabled)) GravEnabled = false;
        if (!X.FindLoadElement("GravAcc", &GravAcc)) GravAcc = -9.81;
        if (!X.FindLoadElement("FloorEnabled", &FloorEnabled)) FloorEnabled = false;
        X.UpElement();
    }

    if (X.FindElement("Thermal")) {
        if (!X.FindLoadElement("TempEnabled", &TempEnabled)) TempEnabled = false;
        if (!X.FindLoadElement("TempBase", &TempBase)) TempBase = 25;
        if (!X.FindLoadElement("TempAmplitude", &TempAmplitude)) {
            // older files store the peak temperature, not the swing
            double amp = 0;
            TempAmplitude = X.FindLoadElement("TempAmp", &amp) ? amp - TempBase : 0;
        }
        if (!X.FindLoadElement("VaryTempEnabled", &VaryTempEnabled)) VaryTempEnabled = false;
        if (!X.FindLoadElement("TempPeriod", &TempPeriod)) TempPeriod = 0.1;
        CurTemp = TempBase;
        X.UpElement();
    }
    return true;
}

bool CVX_Environment::LoadBCX(const std::string& Path, std::string* Error)
{
    CXmlTree x;
    if (!x.LoadFile(Path, Error)) return false;
    // Another kind of document would read as an empty environment and
    // silently drop every region.
    if (x.CurrentTag() != "Environment") {
        if (Error) *Error += Path + " is not a boundary condition file.\n";
        return false;
    }
    ReadXML(x, Error);
    return x.NumbersOk(Error);
}

bool CVX_Environment::SaveBCX(const std::string& Path, std::string* Error) const
{
    CXmlTree x;
    WriteXML(x);
    return x.SaveFile(Path, Error);
}

// The voxel document as the window sees it: the design plus the commands
// that ask the user (file dialogs, warnings, unit questions).
#ifndef KUBRIX_QVX_OBJECT_H
#define KUBRIX_QVX_OBJECT_H

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "core/model/VX_Object.h"
#include "core/model/Vec3D.h"

struct CDesignWrite;

// The voxel document as the GUI sees it: a widget (for dialogs and slots)
// and the document itself. The main window connects the info panels and the
// view to these slots; the layer editor derives from it.
class QVX_Object : public QWidget, public CVX_Object {
    Q_OBJECT
public:
    explicit QVX_Object(QWidget* parent = nullptr);

    // Path of the current document; empty for a new one.
    std::string FileName;

    // Seams for the file dialogs and warnings, so tests answer them without
    // native dialogs. A dialog answer of "" means Cancel.
    struct FileRequest {
        bool Save;
        QString Caption, Dir, Filter;
    };
    static std::function<QString(const FileRequest&)> FileDialogHook;
    static std::function<void(const QString& Title, const QString& Text)> WarningHook;
    // The mesh-unit question of the STL import: the choices (one line per
    // unit with the size the mesh would have) and the one preselected; the
    // answer is the index chosen, or -1 for Cancel.
    static std::function<int(const QStringList& Choices, int Current)> UnitQuestionHook;
    // The unit question of the STL exports, through the same hook: the
    // numbers each unit writes for a part of Size metres, the last choice
    // preselected (millimetres at first) and remembered. Metres per unit, or
    // 0 on Cancel.
    static double AskExportUnit(const QString& File, const Vec3D<>& Size);

    // Whether voxelize() also fills the inside of a closed mesh.
    bool FillInterior = false;

    // Directory of the last file chosen in any dialog ("CurrentDir").
    static QString CurrentDir();

protected:
    bool ReadChosen(const QString& Caption, const QString& Filter,
                    const std::function<bool(CVX_Object&, const std::string&, std::string*)>& Read,
                    QString* pFilenameOut);
    // a design writer of the table of formats
    using DesignWriter = bool (*)(const CVX_Object&, const std::string&, const CDesignWrite&, std::string*);
    bool WriteChosen(const QString& Caption, const QString& Filter, int Compression, DesignWriter Write,
                     QString* pFilenameOut = nullptr);

public slots:
    // document commands
    void New();
    void Close();
    bool Open(QString* pFilenameOut = nullptr);
    bool ImportFAV(QString* pFilenameOut = nullptr);
    bool Save(int Compression, bool NewLoc, QString* pNewFilenameOut = nullptr);
    bool Save() { return Save(CVX_Structure::ZLIB, false); }
    bool SaveZLib() { return Save(CVX_Structure::ZLIB, false); }
    bool SaveAsZLib(QString* pFilenameOut = nullptr) { return Save(CVX_Structure::ZLIB, true, pFilenameOut); }
    bool SaveAsBase64();
    bool SaveAsAsciiReadable();
    bool ExportFAV(int Compression, bool NewLoc, QString* pNewFilenameOut = nullptr);
    bool ExportFAV() { return ExportFAV(CVX_Structure::ZLIB, false); }
    bool SaveZLib_FAV() { return ExportFAV(CVX_Structure::ZLIB, false); }
    bool SaveAMF(int Compression = CVX_Structure::ZLIB, bool NewLoc = false, QString* pNewFilenameOut = nullptr);
    bool ExportXYZ();
    bool ExportKV6();
    bool OpenPal();
    bool SavePal();

    // mesh commands
    bool ImportSTL(QString* pFilenameOut = nullptr);
    bool ExportSTL();
    bool ExportSmoothSTL();
    bool voxelize() { return voxelize(FillInterior); }
    bool voxelize(bool Fill);
    void SetFillInterior(bool Fill) { FillInterior = Fill; }
    bool GetSmoothMesh();

    void GetDim(Vec3D<>* pVec, Vec3D<>* pOff);
    void GetTSLInfoString(QString* pString);
    void GetVoxInfoString(int Index, QString* pString);
    void GetMeshInfoString(QString* pString);
};

#endif

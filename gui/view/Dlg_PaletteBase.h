// Dlg_PaletteBase, what the voxel and material palette panels share: the
// list, the common controls and undoable edits of the current material.

#ifndef KUBRIX_DLG_PALETTEBASE_H
#define KUBRIX_DLG_PALETTEBASE_H

#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListView;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QUndoStack;
class QVX_Object;
class CPalModelBase;
class CVX_Material;

// What the two palette panels share: the list of materials with the
// selected row as the current material, the type, colour, dither, model and
// physical controls, and the palette commands. Every change goes straight
// into the document and, given an undo stack, is one undoable step; while
// the controls are being filled nothing is written back.
class Dlg_PaletteBase : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_PaletteBase(QVX_Object* pObj, QWidget* parent = nullptr);

    // Edits become steps of Stack; AfterUndo runs after each undo and redo.
    void SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndo);
    CPalModelBase* Model() const { return PalModel; }
    // The current material (0 when nothing is selected).
    int CurMat() const;
    void SelectRow(int Row);

signals:
    void RequestUpdateGL();
    // The panel changed the document (other views of it are now stale).
    void DocumentEdited();

public slots:
    void ChangedVisible(bool State);
    void ChangedBasic(bool State);
    void ChangedDither(bool State);
    void ChangedStructure(bool State);
    void ChangedR(int RVal);
    void ChangedG(int GVal);
    void ChangedB(int BVal);
    void ChangedA(int AVal);
    void MatModeChanged(int NewMatMode);
    void ChangedElasticMod(QString str);
    void ChangedPlasticMod(QString str);
    void ChangedYieldStress(QString str);
    void ChangedFailStress(QString str);
    void ChangedFailStrain(QString str);
    void ChangedPoisson(QString str);
    void ChangedDens(QString str);
    void ChangedCTE(QString str);
    void ChangedTempPhase(QString str);
    void ChangeduStatic(QString str);
    void ChangeduDynamic(QString str);
    void ClickedStressFail();
    void ClickedStrainFail();
    void ClickedLoadSS();
    void Mat1IndexChanged(int NewMatIndex);
    void Mat2IndexChanged(int NewMatIndex);
    void ChangedPercRand(int RVal);
    void ClickedRx(bool State);
    void ClickedRy(bool State);
    void ClickedRz(bool State);
    void ClickedR0(bool State);
    void ClickedR90(bool State);
    void ClickedR180(bool State);
    void ClickedR270(bool State);
    void AddMaterial();
    void DeleteCurMaterial();
    void LoadPalette();
    void SavePalette();
    void GetCurMat(int* MatIndex);
    void UpdateUI();
    void UpdateFields();
    // After the document was replaced or changed elsewhere: the list is
    // rebuilt, the current row kept where it still exists.
    void Refresh();

protected:
    // Controls of the concrete form; absent ones stay null.
    struct Controls {
        QListView* List = nullptr;
        QAbstractButton *Add = nullptr, *Delete = nullptr, *LoadPal = nullptr, *SavePal = nullptr;
        QCheckBox* Visible = nullptr;
        QRadioButton *Basic = nullptr, *Dither = nullptr, *Structure = nullptr;
        QTabWidget* Tabs = nullptr;
        QGroupBox *Appearance = nullptr, *ModelGroup = nullptr, *PhysicalGroup = nullptr;
        QSlider* ColorSlider[4] = {nullptr, nullptr, nullptr, nullptr};
        QSpinBox* ColorSpin[4] = {nullptr, nullptr, nullptr, nullptr};
        QComboBox* MatModel = nullptr;
        QLineEdit *Elastic = nullptr, *Plastic = nullptr, *Yield = nullptr, *FailStress = nullptr,
                  *FailStrain = nullptr;
        QRadioButton *StressFail = nullptr, *StrainFail = nullptr;
        QAbstractButton* LoadSS = nullptr;
        QLineEdit *Poisson = nullptr, *Density = nullptr, *CTE = nullptr, *TempPhase = nullptr, *uStatic = nullptr,
                  *uDynamic = nullptr;
        QComboBox *Mat1 = nullptr, *Mat2 = nullptr;
        QSlider* PercSlider = nullptr;
        QSpinBox* PercSpin = nullptr;
        QRadioButton* RotAxis[3] = {nullptr, nullptr, nullptr};
        QRadioButton* RotAmount[4] = {nullptr, nullptr, nullptr, nullptr};
    };
    Controls C;
    QVX_Object* pObj;
    QUndoStack* UndoStack = nullptr;
    std::function<void()> AfterUndo;
    CPalModelBase* PalModel = nullptr;
    bool Updating = false;

    // Binds the model to the list and connects the controls in C.
    // Both palette forms name their shared controls alike; bind them once.
    template <class Form>
    void BindSharedControls(Form& ui)
    {
    C.List = ui.PaletteList;
    C.Add = ui.AddButton;
    C.Delete = ui.DeleteButton;
    C.LoadPal = ui.LoadPalButton;
    C.SavePal = ui.SavePalButton;
    C.Visible = ui.VisibleCheck;
    C.Basic = ui.BasicRadio;
    C.Dither = ui.DitherRadio;
    C.Structure = ui.StructureRadio;
    C.Tabs = ui.TabWidget;
    C.Appearance = ui.AppearanceGroup;
    C.ModelGroup = ui.ModelGroup;
    C.PhysicalGroup = ui.PhysicalGroup;
    C.ColorSlider[0] = ui.RSlider;
    C.ColorSlider[1] = ui.GSlider;
    C.ColorSlider[2] = ui.BSlider;
    C.ColorSlider[3] = ui.ASlider;
    C.ColorSpin[0] = ui.RSpin;
    C.ColorSpin[1] = ui.GSpin;
    C.ColorSpin[2] = ui.BSpin;
    C.ColorSpin[3] = ui.ASpin;
    C.MatModel = ui.MatModelCombo;
    C.Elastic = ui.ElasticEdit;
    C.Plastic = ui.PlasticEdit;
    C.Yield = ui.YieldEdit;
    C.FailStress = ui.FailStressEdit;
    C.FailStrain = ui.FailStrainEdit;
    C.StressFail = ui.StressFailRadio;
    C.StrainFail = ui.StrainFailRadio;
    C.LoadSS = ui.LoadSSButton;
    C.Poisson = ui.PoissonEdit;
    C.Density = ui.DensityEdit;
    C.CTE = ui.CTEEdit;
    C.TempPhase = ui.TempPhaseEdit;
    C.uStatic = ui.uStaticEdit;
    C.uDynamic = ui.uDynamicEdit;
    }
    void Setup(CPalModelBase* Model);
    // Colour component k (0 red ... 3 alpha) the sliders show and write.
    virtual float Color(int Mat, int k) const = 0;
    virtual void SetColor(int Mat, int k, float v) = 0;
    // Rebuilds the tab widget for a material type.
    virtual void FillTabs(int MatType) = 0;
    // Controls only one of the panels has.
    virtual void UpdateOwnFields(int /*Mat*/) {}

    // Material i as seen from the current one: its name with " (Editing)" or
    // " (Recursive)" when it cannot be chosen.
    QString RuleName(int i, bool* Selectable) const;
    void FillMaterialCombo(QComboBox* Combo, int Selected);
    // Runs Change on the current material as one undo step; steps with the
    // same Field on the same material fold together.
    void EditCur(int Field, const QString& Text, int Parts, const std::function<void(CVX_Material&)>& Change);
    void EditDoc(int Field, const QString& Text, int Parts, const std::function<void()>& Change);
    CVX_Material* Cur();
    void ChangedNumber(int Field, const QString& Text, const QString& str, double Scale,
                       double CVX_Material::*Member);
    void ChangedColor(int k, int Val);
};

#endif

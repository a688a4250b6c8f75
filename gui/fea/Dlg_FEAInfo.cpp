// The FEA panel: view mode, component, display options and the result texts.
#include "gui/fea/Dlg_FEAInfo.h"

#include <QSignalBlocker>

#include "gui/fea/QVX_FEA.h"

Dlg_FEAInfo::Dlg_FEAInfo(QVX_FEA* pFEAIn, QWidget* parent) : QWidget(parent), pFEA(pFEAIn)
{
    ui.setupUi(this);
    // The item order gives the ViewMode numbers 0 to 3 that ApplyPreset stores.
    ui.ViewTypeCombo->addItems({"Displacement", "Force", "Strain", "Reaction"});

    connect(ui.ViewTypeCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(ApplyPreset(int)));
    connect(ui.DefSlider, SIGNAL(valueChanged(int)), this, SLOT(ChangedDeflection(int)));
    connect(ui.SectionSlider, SIGNAL(valueChanged(int)), this, SLOT(ChangedSection(int)));
    connect(ui.IsoThreshSlider, SIGNAL(valueChanged(int)), this, SLOT(ChangedIso(int)));
    connect(ui.DirXRadio, SIGNAL(clicked()), this, SLOT(SetDirToX()));
    connect(ui.DirYRadio, SIGNAL(clicked()), this, SLOT(SetDirToY()));
    connect(ui.DirZRadio, SIGNAL(clicked()), this, SLOT(SetDirToZ()));
    connect(ui.DirMaxRadio, SIGNAL(clicked()), this, SLOT(SetDirToMax()));
    connect(ui.DoneButton, SIGNAL(clicked()), this, SLOT(DoneButtonPressed()));

    UpdateUI();
}

void Dlg_FEAInfo::ApplyPreset(int NewPreset)
{
    // An index outside 0 to 3, such as -1 from an emptied combo box, leaves the mode as it was but
    // still refreshes the panel.
    if (NewPreset >= 0 && NewPreset <= 3) pFEA->ViewMode = NewPreset;
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::ChangedDeflection(int NewDef)
{
    // Slider steps become scale factors: 100 gives 0.5 and 400 gives 2.
    pFEA->DeflectionScale = NewDef / 200.0f;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::ChangedSection(int NewSec)
{
    // The section and iso sliders work in thousandths: 250 gives 0.25.
    pFEA->SectionHeight = NewSec / 1000.0f;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::ChangedIso(int NewIso)
{
    pFEA->IsoThreshold = NewIso / 1000.0f;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::SetDirToX()
{
    pFEA->ViewComponent = 0;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::SetDirToY()
{
    pFEA->ViewComponent = 1;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::SetDirToZ()
{
    pFEA->ViewComponent = 2;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::SetDirToMax()
{
    // 3 is the Max radio's value, and UpdateUI also shows any value other than 0 to 2 as Max.
    pFEA->ViewComponent = 3;
    emit RequestUpdateGL();
}

void Dlg_FEAInfo::UpdateUI()
{
    // A hidden panel skips the whole refresh, including the texts.
    if (!isVisible()) return;
    {
        // Showing the model's values must not write them back rounded to
        // slider steps, nor re-enter ApplyPreset.
        const QSignalBlocker b0(ui.ViewTypeCombo), b1(ui.DefSlider), b2(ui.IsoThreshSlider), b3(ui.SectionSlider);
        ui.ViewTypeCombo->setCurrentIndex(pFEA->ViewMode);
        // These are the slider slots run in reverse, with truncation: a scale of 0.5 sets the
        // slider to 100.
        ui.DefSlider->setValue(static_cast<int>(pFEA->DeflectionScale * 200));
        ui.IsoThreshSlider->setValue(static_cast<int>(pFEA->IsoThreshold * 1000));
        ui.SectionSlider->setValue(static_cast<int>(pFEA->SectionHeight * 1000));
        switch (pFEA->ViewComponent) {
        case 0: ui.DirXRadio->setChecked(true); break;
        case 1: ui.DirYRadio->setChecked(true); break;
        case 2: ui.DirZRadio->setChecked(true); break;
        default: ui.DirMaxRadio->setChecked(true); break;
        }
    }
    UpdateText();
}

void Dlg_FEAInfo::UpdateText()
{
    int index = -1;
    // The index stays -1 when no connected slot writes it, and the text for the whole analysis is
    // then requested instead of one voxel's.
    emit GetCurIndex(&index);
    QString info;
    if (index < 0)
        emit GetFEAInfoString(&info);
    else
        emit GetFEAInfoString(index, &info);
    ui.FEAInfoLabel->setText(info);
    // how the results were obtained: the solver, its iterations and residual
    const bool solved = pFEA && pFEA->Solved && !pFEA->IsBusy();
    ui.SolverLabel->setText(solved ? QString::fromStdString("Solved with " + pFEA->SolverSummary() + ".") : QString());
}

// Dlg_Tensile (see Dlg_Tensile.h); its presets are the test's own
// relaxation presets.

#include "gui/sim/Dlg_Tensile.h"

#include <QDir>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/sim/QSimplePlot.h"
#include "core/sim/VX_Sim.h"

// Builds the form, adds the result group in code, wires the buttons, and ends with UpdateUI so the
// radios and threshold field match the starting Preset (Balanced).
Dlg_Tensile::Dlg_Tensile(CVX_Sim* pSimIn, QWidget* parent) : QWidget(parent), pSim(pSimIn)
{
    ui.setupUi(this);
    for (QLineEdit* e : {ui.MixXEdit, ui.MixYEdit, ui.MixZEdit, ui.ThresholdEdit, ui.ExponentEdit})
        e->setValidator(new QDoubleValidator(e));
    // The threshold starts at 1e-7, shown with at most six significant digits. UpdateUI leaves it
    // editable only under Manual.
    ui.ThresholdEdit->setText(QString::number(1e-7, 'g', 6));
    // the mixing model is stored but does not change the blending yet
    ui.MixModelGroup->hide();

    // The object names let each result control be found with findChild.
    ResultGroup = new QGroupBox("Result", this);
    ResultGroup->setObjectName("ResultGroup");
    auto* rl = new QVBoxLayout(ResultGroup);
    ResultLabel = new QLabel(ResultGroup);
    ResultLabel->setObjectName("ResultLabel");
    ResultLabel->setWordWrap(true);
    ResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rl->addWidget(ResultLabel);
    ResultTable = new QTableWidget(ResultGroup);
    ResultTable->setObjectName("ResultTable");
    ResultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultTable->setMinimumHeight(120);
    // A row is the font height plus 4 pixels. ShowResults sizes the table from this row height.
    ResultTable->verticalHeader()->setDefaultSectionSize(ResultTable->fontMetrics().height() + 4);
    rl->addWidget(ResultTable);
    CurveLabel = new QLabel(ResultGroup);
    CurveLabel->setObjectName("CurveLabel");
    rl->addWidget(CurveLabel);
    ResultPlot = new QSimplePlot(ResultGroup);
    ResultPlot->setObjectName("ResultPlot");
    ResultPlot->setMinimumHeight(120);
    rl->addWidget(ResultPlot);
    // above the spacer that takes the rest of the dock
    ui.MainLayout->insertWidget(ui.MainLayout->count() - 1, ResultGroup);
    // ShowResults shows the group, and only after a test that left a result file.
    ResultGroup->hide();

    connect(ui.FastRadio, SIGNAL(clicked()), this, SLOT(ClickedFastRadio()));
    connect(ui.BalancedRadio, SIGNAL(clicked()), this, SLOT(ClickedBalancedRadio()));
    connect(ui.AccurateRadio, SIGNAL(clicked()), this, SLOT(ClickedAccurateRadio()));
    connect(ui.ManualRadio, SIGNAL(clicked()), this, SLOT(ClickedManualRadio()));
    connect(ui.StartButton, SIGNAL(clicked()), this, SLOT(StartTest()));
    connect(ui.DoneButton, SIGNAL(clicked()), this, SLOT(DoneButtonPressed()));
    // Checks Balanced, the initial Preset, and disables the threshold edit.
    UpdateUI();
}

// Indexes RelaxPresets by the preset number, so PRESET_FAST to PRESET_ACCURATE (0 to 2) must match
// the order of that list. For example, Preset 3 (Manual) or -1 both give presets[1], the Balanced
// divisor.
double Dlg_Tensile::PresetDivisor(int Preset)
{
    // the panel's presets are the test's, in the same order; manual falls
    // back on balanced
    const auto& presets = CVX_TensileTest::RelaxPresets();
    return Preset >= PRESET_FAST && Preset <= PRESET_ACCURATE ? presets[static_cast<size_t>(Preset)].Divisor
                                                              : presets[PRESET_BALANCED].Divisor;
}

void Dlg_Tensile::StartTest()
{
    // Mixing model code: 1 for exponential, 2 for polynomial, else 0. The radios are read even
    // though their group is hidden.
    const int model = ui.ExponentialRadio->isChecked() ? 1 : ui.PolynomialRadio->isChecked() ? 2 : 0;
    // An empty mixing field reads as 0. The vector is divided by 1000 at the call, so an entry of
    // 5 is passed as 0.005.
    const Vec3D<> mix(ui.MixXEdit->text().toDouble(), ui.MixYEdit->text().toDouble(), ui.MixZEdit->text().toDouble());
    const double exponent = ui.ExponentEdit->text().toDouble();
    const double threshold = ui.ThresholdEdit->text().toDouble();
    const int steps = ui.NumStepsSpin->value();
    // Manual only turns AutoThreshold off and keeps whatever ThresholdDivisor an earlier preset
    // left. The typed threshold is passed in every case.
    if (Preset == PRESET_MANUAL) {
        TensileTest.AutoThreshold = false;
    } else {
        TensileTest.ThresholdDivisor = PresetDivisor(Preset);
        TensileTest.AutoThreshold = true;
    }
    // no second start while the test runs behind its dialog
    setEnabled(false);
    // a result file is chosen only when the set-up holds and the test runs
    TensileTest.ResultPath.clear();
    TensileTest.TestThread.DialogParent = window();
    // The panel is enabled again and ResultPath is read straight after this call, so the code
    // relies on it returning once the test is over.
    TensileTest.BeginTensileTest(pSim, steps, threshold, mix / 1000, model, exponent);
    setEnabled(true);
    // ResultPath was cleared before the run, so an empty path means there is nothing new to show.
    // Any earlier result stays on screen.
    if (!TensileTest.ResultPath.empty()) ShowResults();
}

void Dlg_Tensile::ShowResults()
{
    const CVX_TensileTest& t = TensileTest;
    const QString file = QDir::toNativeSeparators(QString::fromStdString(t.ResultPath));
    // A full run names the step count and the file. A shorter run says how many of the steps
    // completed.
    if (t.CompletedSteps == t.NumSteps)
        ResultLabel->setText(QString("Tensile test complete: %1 load steps, saved to %2.").arg(t.NumSteps).arg(file));
    else
        ResultLabel->setText(QString("Tensile test ended after %1 of %2 load steps; those are saved to %3.")
                                 .arg(t.CompletedSteps)
                                 .arg(t.NumSteps)
                                 .arg(file));

    // Trimming and skipping empty parts keep a trailing tab or newline from adding a blank column.
    QStringList heads = QString::fromStdString(t.HeaderLine()).trimmed().split('\t', Qt::SkipEmptyParts);
    ResultTable->clear();
    ResultTable->setColumnCount(heads.size());
    ResultTable->setHorizontalHeaderLabels(heads);
    ResultTable->setRowCount(static_cast<int>(t.Rows.size()));
    for (size_t r = 0; r < t.Rows.size(); ++r) {
        // the figures as the file writes them (an empty first modulus)
        const QStringList cells = QString::fromStdString(t.FormatRow(t.Rows[r])).split('\t');
        // Cells past the last header are dropped. A short row leaves its later columns empty.
        for (int c = 0; c < heads.size() && c < cells.size(); ++c)
            ResultTable->setItem(static_cast<int>(r), c, new QTableWidgetItem(cells[c]));
    }
    ResultTable->resizeColumnsToContents();
    // every row in sight, up to ten (the rest scroll)
    const int shown = std::min(10, std::max(1, ResultTable->rowCount()));
    ResultTable->setMinimumHeight(ResultTable->horizontalHeader()->sizeHint().height() +
                                  shown * ResultTable->verticalHeader()->defaultSectionSize() +
                                  2 * ResultTable->frameWidth() + 2);

    // from the unloaded start: no pull, no force
    const bool standard = t.StandardSpecimen;
    // A standard specimen plots columns 2 and 3; otherwise columns 0 and 1 are plotted, with x
    // scaled by 1000 (0.002 becomes 2).
    const size_t xCol = standard ? 2 : 0, yCol = standard ? 3 : 1;
    const double xScale = standard ? 1.0 : 1000.0;  // displacement in mm
    ResultPlot->Clear();
    // The upper bound of 100000 points, so a long test loses its oldest rows only past that count.
    ResultPlot->SetMaxPoints(QSimplePlot::MaxMaxPoints);
    ResultPlot->Unit = standard ? "MPa" : "N";
    CurveLabel->setText(standard ? "Stress (MPa) against strain (%)" : "Force (N) against displacement (mm)");
    // The origin is added only when there are rows, so an empty result draws no curve.
    if (!t.Rows.empty()) ResultPlot->AddPoint(0, 0);
    for (const std::vector<double>& row : t.Rows)
        if (row.size() > yCol && std::isfinite(row[xCol]) && std::isfinite(row[yCol]))
            ResultPlot->AddPoint(row[xCol] * xScale, row[yCol]);
    ResultPlot->update();
    ResultGroup->show();
    // the panel scrolls in its dock: bring the result into sight once laid out
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // The single-shot timer runs after the pending layout. Because it uses scroll as its
            // context, the call is dropped if the scroll area is gone. Zero margins are used.
            QTimer::singleShot(0, scroll, [scroll, this] { scroll->ensureWidgetVisible(ResultGroup, 0, 0); });
            break;
        }
}

// Sets each radio from Preset, so exactly one of the four is checked. Only Manual enables the
// threshold edit.
void Dlg_Tensile::UpdateUI()
{
    ui.FastRadio->setChecked(Preset == PRESET_FAST);
    ui.BalancedRadio->setChecked(Preset == PRESET_BALANCED);
    ui.AccurateRadio->setChecked(Preset == PRESET_ACCURATE);
    ui.ManualRadio->setChecked(Preset == PRESET_MANUAL);
    ui.ThresholdEdit->setEnabled(Preset == PRESET_MANUAL);
}

// Each radio slot stores its preset and resyncs the controls.
void Dlg_Tensile::ClickedFastRadio()
{
    Preset = PRESET_FAST;
    UpdateUI();
}

void Dlg_Tensile::ClickedBalancedRadio()
{
    Preset = PRESET_BALANCED;
    UpdateUI();
}

void Dlg_Tensile::ClickedAccurateRadio()
{
    Preset = PRESET_ACCURATE;
    UpdateUI();
}

void Dlg_Tensile::ClickedManualRadio()
{
    Preset = PRESET_MANUAL;
    UpdateUI();
}

/*
 * Builds the console's main window as a fixed-size form with every control at an absolute pixel
 * position, then wires its buttons, menus and list header to the window's handlers. The
 * constructor builds the layout first, then makes the end-of-measure blink timer from the link
 * environment's clock and connects the run. Stations are not loaded at construction: the first
 * WindowActivate event loads the globals and then the stations, once the window has been drawn.
 * StationPanels returns the StationPanel widgets that are direct children of the window. The
 * destructor cuts every connection from the run to this window.
 */
#include "console/main_window.h"

#include "common/program_paths.h"
#include "console/station_panel.h"
#include "widgets/icons.h"
#include "widgets/level_bar.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace console {

using widgets::CutsIcon;
using widgets::LevelBar;
using widgets::LoadButtonIcon;
using widgets::MakerLogo;
using widgets::PictureBox;
using widgets::ResetButtonIcon;
using widgets::RunButtonIcon;
using widgets::SaveButtonIcon;
using widgets::SevenSegmentDisplay;

namespace {

// The window's faces are Windows fonts; elsewhere the nearest ones the system has stand in.
void SubstituteWindowsFonts()
{
    // A function-local static is initialised once, so the substitutions are registered on the
    // first call only and later calls do nothing; when a face is missing, Qt tries its substitutes
    // in the order listed.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(QStringLiteral("Verdana"),
                                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Bitstream Vera Sans")});
        return true;
    }();
    (void)done;
}

// The form's background, and the counter's label, lit and unlit segment colours; the preselection
// shares the counter's unlit colour for metres but its centimetres display passes its own darker
// one.
const QColor kFormColor(252, 239, 209);
const QColor kCounterGreen(0, 128, 64);
const QColor kCounterLit(0, 255, 0);
const QColor kCounterUnlit(28, 55, 23);
const QColor kPreselectionLit(240, 240, 0);

// A pixel size rather than a point size keeps the text the same height on any screen DPI, so it
// fits the fixed geometry the controls are given.
QFont tahomaPx(int px, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// The palette colours alone are not painted behind a child widget: fill turns on
// autoFillBackground so the Window colour really shows as the background.
void setColors(QWidget* widget, const QColor& background, const QColor& text, bool fill = true)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    widget->setPalette(pal);
    widget->setAutoFillBackground(fill);
}

// No background fill, so the label shows its parent's colour (black inside the counter panel) with
// only the text coloured.
QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    return label;
}

// Every display starts as "0" on black until the first poll writes a value.
SevenSegmentDisplay* makeDisplay(QWidget* parent, const QRect& place, int digits, const QColor& lit,
                                 const QColor& unlit)
{
    auto* display = new SevenSegmentDisplay(parent);
    display->setGeometry(place);
    display->SetDigitCount(digits);
    display->SetLitColor(lit);
    display->SetUnlitColor(unlit);
    display->SetBackgroundColor(Qt::black);
    display->SetText(QStringLiteral("0"));
    return display;
}

// The icon is shown at its own pixmap size, not scaled to the button; auto-raise keeps the button
// flat until the pointer is over it.
QToolButton* makeImageButton(QWidget* parent, const QRect& place, const QPixmap& icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setIcon(QIcon(icon));
    button->setIconSize(icon.size());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// MSWindowsFixedSizeDialogHint gives the fixed-size window a thin border on Windows and is ignored
// elsewhere.
MainWindow::MainWindow(run::Run& run, const plc::LinkEnvironment& link, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), run_(run), link_(link)
{
    BuildLayout();
    // The blink timer comes from the link environment's clock rather than a QTimer made here, and
    // calls BlinkEndOfMeasure on each tick.
    blink_ = link_.clock->MakeTimer([this] { BlinkEndOfMeasure(); });
    ConnectRun();
    setWindowTitle(QStringLiteral("Corvalen Lite - 0.60a"));
}

MainWindow::~MainWindow()
{
    // The run tells this window nothing more; the stations go with their panels (a console that
    // closes abandons no run: the next start brings the list back).
    run_.disconnect(this);
}

void MainWindow::BuildLayout()
{
    SubstituteWindowsFonts();
    setObjectName(QStringLiteral("frmMainLite"));
    // The form cannot be resized: every control below is placed at fixed coordinates inside these
    // 634 × 594 pixels.
    setFixedSize(634, 594);
    setColors(this, kFormColor, Qt::black);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPointSize(8);
    setFont(formFont);

    ImageVarnok = new PictureBox(this);
    ImageVarnok->setGeometry(176, 13, 300, 81);
    ImageVarnok->setScaledContents(true);
    ImageVarnok->SetPicture(MakerLogo());
    connect(ImageVarnok, &PictureBox::doubleClicked, this, &MainWindow::EnableLoadByHand);

    DateLabel = new QLabel(this);
    DateLabel->setGeometry(496, 0, 137, 13);
    DateLabel->setAlignment(Qt::AlignCenter);
    QFont dateFont(QStringLiteral("Verdana"));
    dateFont.setPixelSize(13);
    DateLabel->setFont(dateFont);
    // Shown once now and then refreshed every second, so a change of minute in the "d/M/yyyy
    // hh:mm" text appears within a second.
    auto showDate = [this] {
        DateLabel->setText(QDateTime::currentDateTime().toString(QStringLiteral("d/M/yyyy hh:mm")));
    };
    showDate();
    dateTimer_ = new QTimer(this);
    dateTimer_->setInterval(1000);
    connect(dateTimer_, &QTimer::timeout, this, showDate);
    dateTimer_->start();

    // A red strip down the left edge, 561 pixels high, ending where the black info panel begins at
    // y = 561.
    ShapeRed = new QFrame(this);
    ShapeRed->setGeometry(0, 0, 10, 561);
    setColors(ShapeRed, Qt::red, Qt::red);

    PanelInfo = new QLabel(this);
    PanelInfo->setGeometry(0, 561, 634, 33);
    setColors(PanelInfo, Qt::black, Qt::white);
    PanelInfo->setFont(formFont);
    PanelInfo->setAlignment(Qt::AlignCenter);
    PanelInfo->setText(QStringLiteral("Corvalen Industrial S.L.  ·  Alcalá de Henares (Madrid)  ·  Tel. +34 "
                                      "918 000 000  ·  servicio@corvalen.es"));

    // A black panel holding the counter and preselection displays; the grey Light, Dark and Mid
    // colours below make the raised two-pixel bevel visible against the black.
    Panel_Contador = new QFrame(this);
    Panel_Contador->setGeometry(144, 105, 409, 209);
    setColors(Panel_Contador, Qt::black, Qt::white);
    {
        QPalette pal = Panel_Contador->palette();
        pal.setColor(QPalette::Light, QColor(128, 128, 128));
        pal.setColor(QPalette::Dark, QColor(64, 64, 64));
        pal.setColor(QPalette::Mid, QColor(96, 96, 96));
        Panel_Contador->setPalette(pal);
    }
    Panel_Contador->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel_Contador->setLineWidth(2);

    Label1 = makeLabel(Panel_Contador, QStringLiteral("CONTADOR"), tahomaPx(19, true), kCounterGreen);
    Label1->move(8, 2);
    Label1->adjustSize();
    LabelMts = makeLabel(Panel_Contador, QStringLiteral("Metros"), tahomaPx(11, true), kCounterGreen);
    LabelMts->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LabelMts->setGeometry(179, 10, 40, 14);
    LabelCts = makeLabel(Panel_Contador, QStringLiteral("Centímetros"), tahomaPx(11, true), kCounterGreen);
    LabelCts->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LabelCts->setGeometry(321, 10, 70, 14);

    // Six characters for the metres and three for the centimetres: ShowMetric writes a point plus
    // the last two digits there, e.g. 12345 cm shows "123" and ".45".
    lcdContadorMts = makeDisplay(Panel_Contador, QRect(16, 31, 300, 69), 6, kCounterLit, kCounterUnlit);
    lcdContadorMts->SetAnimation(SevenSegmentDisplay::Animation::RandomStyle, 1);
    lcdContadorCts = makeDisplay(Panel_Contador, QRect(312, 32, 86, 69), 3, kCounterLit, kCounterUnlit);
    lcdContadorCts->SetAnimation(SevenSegmentDisplay::Animation::Down, 3);

    // Hidden until an end of measure is shown; ShowLinkState hides it again when the link is lost.
    lblFinMedicion = new QLabel(QStringLiteral("FIN MEDICION"), Panel_Contador);
    lblFinMedicion->setGeometry(40, 108, 401, 21);
    lblFinMedicion->setAlignment(Qt::AlignCenter);
    lblFinMedicion->setFont(tahomaPx(13, true));
    setColors(lblFinMedicion, QColor(0, 89, 0), Qt::white);
    lblFinMedicion->hide();

    // Where the operator looks, under the counter: the lost link in large letters, a PLC that
    // does not take the preselection, a machine that waits for his counter reset.
    lblAvisoMaquina = new QLabel(Panel_Contador);
    // It shares the space under the counter with lblFinMedicion; both start hidden.
    lblAvisoMaquina->setGeometry(4, 104, 401, 29);
    lblAvisoMaquina->setAlignment(Qt::AlignCenter);
    lblAvisoMaquina->setAutoFillBackground(true);
    lblAvisoMaquina->hide();

    Label4 = makeLabel(Panel_Contador, QStringLiteral("PRESELECCIÓN"), tahomaPx(13, true), kPreselectionLit);
    Label4->move(8, 136);
    Label4->adjustSize();

    lcdPreseleccionMts =
        makeDisplay(Panel_Contador, QRect(16, 155, 300, 40), 6, kPreselectionLit, kCounterUnlit);
    lcdPreseleccionCts =
        makeDisplay(Panel_Contador, QRect(312, 155, 86, 40), 3, kPreselectionLit, QColor(24, 49, 21));
    lcdPreseleccionMts->SetAnimation(SevenSegmentDisplay::Animation::Down, 3);
    lcdPreseleccionCts->SetAnimation(SevenSegmentDisplay::Animation::Down, 3);

    // The range starts at 0–100; each poll sets the maximum to the preselection in metres
    // (preselection / 100) and clamps the counter's position into the range.
    ProgressBar1 = new LevelBar(this);
    ProgressBar1->setGeometry(552, 104, 17, 209);
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // Both reset buttons use the same icon; their tooltips and handlers (ClearCounter,
    // ClearPreselection) tell them apart.
    btnResetCounter =
        makeImageButton(this, QRect(581, 152, 41, 57), ResetButtonIcon(), QStringLiteral("Borrar la medida"));
    btnResetPreselection = makeImageButton(this, QRect(581, 248, 41, 65), ResetButtonIcon(),
                                           QStringLiteral("Borrar la preselección establecida"));
    btnResetCounter->setCursor(Qt::PointingHandCursor);
    btnResetPreselection->setCursor(Qt::PointingHandCursor);

    // The done count of the running row, whole up to "99999 / 99999": the label has two lines
    // beside the scissors (the count breaks before or after its slash) and a smaller face for
    // counts that would not fit the form's.
    Panel1 = new QFrame(this);
    // The small sunken box beside the reset buttons: the scissors picture on the left, the
    // word-wrapped count to its right.
    Panel1->setGeometry(574, 104, 57, 46);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Image1 = new PictureBox(Panel1);
    Image1->setGeometry(2, 11, 15, 24);
    Image1->SetPicture(CutsIcon());
    LabelCuts = new QLabel(Panel1);
    LabelCuts->setGeometry(17, 1, 39, 44);
    LabelCuts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelCuts->setWordWrap(true);
    QFont boldForm = formFont;
    boldForm.setBold(true);
    LabelCuts->setFont(boldForm);

    // The list starts with no columns; sorting by Qt is off and the header stays clickable, so a
    // header click reaches SortByColumn instead of Qt's own sort.
    lvPedidos = new QTreeWidget(this);
    lvPedidos->setGeometry(72, 352, 553, 193);
    lvPedidos->setFont(tahomaPx(13));
    lvPedidos->setRootIsDecorated(false);
    lvPedidos->setItemsExpandable(false);
    lvPedidos->setUniformRowHeights(true);
    lvPedidos->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPedidos->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPedidos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPedidos->setAllColumnsShowFocus(true);
    lvPedidos->setSortingEnabled(false);
    lvPedidos->setColumnCount(0);
    lvPedidos->header()->setSectionsClickable(true);
    lvPedidos->header()->setStretchLastSection(false);
    lvPedidos->setStyleSheet(
        QStringLiteral("QTreeWidget::item { border-right: 1px solid rgb(220, 220, 220); "
                       "border-bottom: 1px solid rgb(220, 220, 220); }"
                       "QTreeWidget::item:selected, QTreeWidget::item:selected:!active "
                       "{ background: palette(highlight); color: palette(highlighted-text); }"));
    {
        // The selected row stays visible while the operator works elsewhere on the window.
        QPalette pal = lvPedidos->palette();
        // The inactive highlight is copied from the active one; without it, Qt paints the
        // selection in a paler colour once focus leaves the list.
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        lvPedidos->setPalette(pal);
    }
    connect(lvPedidos->header(), &QHeaderView::sectionClicked, this, &MainWindow::SortByColumn);

    // Between the counter and the list, where the operator looks at every piece.
    lblSinRegistro =
        new QLabel(QStringLiteral("Sin registro de producción: las piezas no se están guardando"), this);
    // Shown and hidden by ShowRecordState as entries to the production record fail and succeed
    // again.
    lblSinRegistro->setObjectName(QStringLiteral("lblSinRegistro"));
    lblSinRegistro->setGeometry(72, 321, 553, 24);
    lblSinRegistro->setAlignment(Qt::AlignCenter);
    lblSinRegistro->setFont(tahomaPx(13, true));
    setColors(lblSinRegistro, QColor(255, 235, 130), QColor(150, 0, 0));
    lblSinRegistro->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblSinRegistro->hide();

    // Left of the logo, away from the displays: the plant's network is not the machine's.
    lblRedPlanta = new QLabel(this);
    // Shown with the problem's text by ShowPlantFeedProblem and hidden when the problem is
    // cleared.
    lblRedPlanta->setObjectName(QStringLiteral("lblRedPlanta"));
    lblRedPlanta->setGeometry(16, 22, 154, 66);
    lblRedPlanta->setAlignment(Qt::AlignCenter);
    lblRedPlanta->setWordWrap(true);
    lblRedPlanta->setFont(tahomaPx(11, true));
    setColors(lblRedPlanta, QColor(255, 235, 130), QColor(150, 0, 0));
    lblRedPlanta->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblRedPlanta->hide();

    // RUN, Load and Save start disabled; StationClick enables Load once a station connects, and
    // Save and RUN come with a loaded or resumed list.
    btnRUN =
        makeImageButton(this, QRect(21, 352, 41, 49), RunButtonIcon(), QStringLiteral("Procesar la medida"));
    btnRUN->setEnabled(false);
    btnLoad = makeImageButton(this, QRect(21, 440, 41, 49), LoadButtonIcon(),
                              QStringLiteral("Cargar una lista de cortes"));
    btnLoad->setEnabled(false);
    btnSave = makeImageButton(this, QRect(21, 496, 44, 49), SaveButtonIcon(),
                              QStringLiteral("Guardar la lista de cortes"));
    btnSave->setEnabled(false);
    // The tooltips as first set are kept aside while the buttons are still in this state.
    loadHint_ = btnLoad->toolTip();
    runHint_ = btnRUN->toolTip();
    pmSave = new QMenu(this);
    Save1 = pmSave->addAction(QStringLiteral("Save"));
    mnuSaveAS = pmSave->addAction(QStringLiteral("Save as..."));
    mnuSaveProgress = pmSave->addAction(QStringLiteral("Guardar con progreso..."));
    // With MenuButtonPopup, a click on the button itself emits clicked (plain Save) and only the
    // arrow opens the menu, whose default entry is also Save.
    pmSave->setDefaultAction(Save1);
    btnSave->setMenu(pmSave);
    btnSave->setPopupMode(QToolButton::MenuButtonPopup);

    connect(btnRUN, &QToolButton::clicked, this, &MainWindow::RunSelectedRow);
    connect(btnLoad, &QToolButton::clicked, this, &MainWindow::ChooseAndLoadCutList);
    // The button and the Save entry both call SaveReferences(false); only "Save as..." passes
    // true.
    connect(btnSave, &QToolButton::clicked, this, [this] { SaveReferences(false); });
    connect(Save1, &QAction::triggered, this, [this] { SaveReferences(false); });
    connect(mnuSaveAS, &QAction::triggered, this, [this] { SaveReferences(true); });
    connect(mnuSaveProgress, &QAction::triggered, this, &MainWindow::SaveWithProgress);
    connect(btnResetCounter, &QToolButton::clicked, this, &MainWindow::ClearCounter);
    connect(btnResetPreselection, &QToolButton::clicked, this, &MainWindow::ClearPreselection);

    // Every station panel's menu. "Información" and "Opciones" have no action on this console.
    mnuPLC = new QMenu(this);
    mnuPLC->setObjectName(QStringLiteral("mnuPLC"));
    mnuPLCInfo = mnuPLC->addAction(QStringLiteral("Información"));
    mnuPLCInfo->setObjectName(QStringLiteral("mnuPLCInfo"));
    mnuPLC->addSeparator();
    mnuPLCOpciones = mnuPLC->addAction(QStringLiteral("Opciones"));
    mnuPLCOpciones->setObjectName(QStringLiteral("mnuPLCOpciones"));
    // Added to mnuPLC by SetProductionReport.
    mnuPLCProduccion = new QAction(QStringLiteral("Producción..."), this);
    mnuPLCProduccion->setObjectName(QStringLiteral("mnuPLCProduccion"));
    connect(mnuPLCProduccion, &QAction::triggered, this, &MainWindow::OpenProductionReport);

    // Screens, manuals and tests find the controls by these names.
    const std::pair<QObject*, const char*> names[] = {
        {ImageVarnok, "ImageVarnok"},
        {DateLabel, "DateLabel"},
        {ShapeRed, "ShapeRed"},
        {PanelInfo, "PanelInfo"},
        {Panel_Contador, "Panel_Contador"},
        {Label1, "Label1"},
        {LabelMts, "LabelMts"},
        {LabelCts, "LabelCts"},
        {lcdContadorMts, "lcdContadorMts"},
        {lcdContadorCts, "lcdContadorCts"},
        {lblFinMedicion, "lblFinMedicion"},
        {lblAvisoMaquina, "lblAvisoMaquina"},
        {Label4, "Label4"},
        {lcdPreseleccionMts, "lcdPreseleccionMts"},
        {lcdPreseleccionCts, "lcdPreseleccionCts"},
        {ProgressBar1, "ProgressBar1"},
        {btnResetCounter, "btnResetCounter"},
        {btnResetPreselection, "btnResetPreselection"},
        {Panel1, "Panel1"},
        {Image1, "Image1"},
        {LabelCuts, "LabelCuts"},
        {lvPedidos, "lvPedidos"},
        {btnRUN, "btnRUN"},
        {btnLoad, "btnLoad"},
        {btnSave, "btnSave"},
        {pmSave, "pmSave"},
        {Save1, "Save1"},
        {mnuSaveAS, "mnuSaveAS"},
        {mnuSaveProgress, "mnuSaveProgress"},
    };
    // Controls named earlier (lblSinRegistro, lblRedPlanta, mnuPLC and its entries) keep those
    // names; this loop names the rest.
    for (const auto& [control, name] : names)
        control->setObjectName(QString::fromLatin1(name));

    // The window is centred in the screen's available area, which leaves out task bars; with no
    // screen yet, Qt's default position stands.
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
}

// Calls the base handler first so the window is shown before it asks for activation; once the
// first activation has come, later shows ask nothing.
void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Window managers normally activate a new main window; without one (a kiosk X server) the
    // window asks for it, so the station still loads.
    if (firstActivation_)
        activateWindow();
}

// Every event still goes on to QWidget::event; only the first WindowActivate also triggers the
// loading.
bool MainWindow::event(QEvent* event)
{
    // The stations are loaded at the first activation, once the window is drawn. The flag goes
    // first: an error box shown while loading activates the window again when it closes.
    if (event->type() == QEvent::WindowActivate && firstActivation_) {
        firstActivation_ = false;
        // repaint paints at once instead of queuing an update, so the form is on screen before the
        // loading, which may take a while, begins.
        repaint();
        // The globals are loaded before the stations.
        LoadGlobals();
        LoadStations(false);
    }
    return QWidget::event(event);
}

// Only direct children are found: a StationPanel placed inside another frame of the window would
// not be listed.
QList<StationPanel*> MainWindow::StationPanels() const
{
    return findChildren<StationPanel*>(Qt::FindDirectChildrenOnly);
}

}  // namespace console

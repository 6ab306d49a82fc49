// The main window as the program makes it: its layout, its first activation (which reads the
// station file beside the program), what it owns, and Qt's own texts in the console's language.

#include "common/program_paths.h"
#include "console/qt_translations.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

using namespace widgets;

namespace {

TEST(AppDir, ProgramFolderWithoutTrailingSeparator)
{
    // One trailing slash or backslash is stripped, so a drive root loses its separator and "/"
    // becomes an empty string.
    EXPECT_EQ(ProgramDirWithoutSeparator(QStringLiteral("C:/")), QStringLiteral("C:"));
    EXPECT_EQ(ProgramDirWithoutSeparator(QStringLiteral("C:\\")), QStringLiteral("C:"));
    EXPECT_EQ(ProgramDirWithoutSeparator(QStringLiteral("C:/Corvalen/bin")),
              QStringLiteral("C:/Corvalen/bin"));
    EXPECT_EQ(ProgramDirWithoutSeparator(QStringLiteral("/")), QString());

    // AppDir is global and LoadGlobals overwrites it, so the old value is restored for later
    // tests.
    const QString saved = AppDir;
    LoadGlobals();
    EXPECT_EQ(AppDir, QCoreApplication::applicationDirPath());
    EXPECT_FALSE(AppDir.endsWith(u'/'));
    AppDir = saved;
}

TEST_F(WindowTest, CreationSetsTheTitleAndNoStation)
{
    const std::unique_ptr<MainWindow> window = MakeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite - 0.60a"));
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(window->AuxiliaryPanel(), nullptr);
    EXPECT_TRUE(window->StationPanels().isEmpty());
    // With no station loaded, the run has none either.
    EXPECT_EQ(run.Station(), nullptr);
}

TEST_F(WindowTest, LayoutPlacesEveryControlUnderItsName)
{
    const std::unique_ptr<MainWindow> owned = MakeWindow();
    MainWindow& window = *owned;
    EXPECT_EQ(window.objectName(), QStringLiteral("frmMainLite"));
    EXPECT_EQ(window.size(), QSize(634, 594));
    // Setting the minimum and maximum to the same size keeps the window from being resized.
    EXPECT_EQ(window.minimumSize(), QSize(634, 594));
    EXPECT_EQ(window.maximumSize(), QSize(634, 594));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(252, 239, 209));
    EXPECT_EQ(window.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(window.font().pointSize(), 8);

    // Screens, manuals and tests find the controls by their names.
    const struct {
        const char* name;
        QWidget* control;
        QWidget* parent;
        QRect place;
    } places[] = {
        {"ImageVarnok", window.ImageVarnok, &window, {176, 13, 300, 81}},
        {"DateLabel", window.DateLabel, &window, {496, 0, 137, 13}},
        {"ShapeRed", window.ShapeRed, &window, {0, 0, 10, 561}},
        {"PanelInfo", window.PanelInfo, &window, {0, 561, 634, 33}},
        {"Panel_Contador", window.Panel_Contador, &window, {144, 105, 409, 209}},
        {"lcdContadorMts", window.lcdContadorMts, window.Panel_Contador, {16, 31, 300, 69}},
        {"lcdContadorCts", window.lcdContadorCts, window.Panel_Contador, {312, 32, 86, 69}},
        {"lblFinMedicion", window.lblFinMedicion, window.Panel_Contador, {40, 108, 401, 21}},
        {"lcdPreseleccionMts", window.lcdPreseleccionMts, window.Panel_Contador, {16, 155, 300, 40}},
        {"lcdPreseleccionCts", window.lcdPreseleccionCts, window.Panel_Contador, {312, 155, 86, 40}},
        {"ProgressBar1", window.ProgressBar1, &window, {552, 104, 17, 209}},
        {"btnResetCounter", window.btnResetCounter, &window, {581, 152, 41, 57}},
        {"btnResetPreselection", window.btnResetPreselection, &window, {581, 248, 41, 65}},
        // Taller than the old form's 29 pixels and clear of the scissors: the done count takes two
        // lines there, whole up to "99999 / 99999"; it still ends above btnResetCounter.
        {"Panel1", window.Panel1, &window, {574, 104, 57, 46}},
        {"Image1", window.Image1, window.Panel1, {2, 11, 15, 24}},
        {"LabelCuts", window.LabelCuts, window.Panel1, {17, 1, 39, 44}},
        {"lvPedidos", window.lvPedidos, &window, {72, 352, 553, 193}},
        {"btnRUN", window.btnRUN, &window, {21, 352, 41, 49}},
        {"btnLoad", window.btnLoad, &window, {21, 440, 41, 49}},
        {"btnSave", window.btnSave, &window, {21, 496, 44, 49}},
    };
    // SCOPED_TRACE tags each failure with the control's name. The ASSERT ends the test on a null
    // pointer before the lines below dereference it. The findChild check shows that looking up the
    // name leads to this exact control.
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.control, nullptr);
        EXPECT_EQ(window.findChild<QWidget*>(QString::fromLatin1(p.name)), p.control);
        EXPECT_EQ(p.control->parentWidget(), p.parent);
        EXPECT_EQ(p.control->geometry(), p.place);
    }
    // These labels are checked by position only; their sizes are not checked.
    EXPECT_EQ(window.Label1->pos(), QPoint(8, 2));
    EXPECT_EQ(window.Label4->pos(), QPoint(8, 136));
    EXPECT_EQ(window.LabelMts->x(), 179);
    EXPECT_EQ(window.LabelCts->x(), 321);

    EXPECT_EQ(window.Label1->text(), QStringLiteral("CONTADOR"));
    EXPECT_EQ(window.LabelMts->text(), QStringLiteral("Metros"));
    EXPECT_EQ(window.LabelCts->text(), QStringLiteral("Centímetros"));
    EXPECT_EQ(window.Label4->text(), QStringLiteral("PRESELECCIÓN"));
    EXPECT_EQ(window.lblFinMedicion->text(), QStringLiteral("FIN MEDICION"));
    // isHidden is used rather than isVisible: the window is not shown, so isVisible would be false
    // for every child anyway.
    EXPECT_TRUE(window.lblFinMedicion->isHidden());
    EXPECT_EQ(window.lblFinMedicion->palette().color(QPalette::Window), QColor(0, 89, 0));
    EXPECT_EQ(window.Label1->palette().color(QPalette::WindowText), QColor(0, 128, 64));
    EXPECT_EQ(window.Label4->palette().color(QPalette::WindowText), QColor(240, 240, 0));
    EXPECT_FALSE(window.PanelInfo->text().isEmpty());
    EXPECT_EQ(window.PanelInfo->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(window.PanelInfo->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(window.Panel_Contador->palette().color(QPalette::Window), QColor(Qt::black));

    // The metre displays have six digits and the centimetre displays three. The counter lights
    // green and the preselection yellow. The centimetre preselection alone has a slightly
    // different unlit colour.
    const struct {
        SevenSegmentDisplay* display;
        int digits;
        QColor lit, unlit;
        SevenSegmentDisplay::Animation animation;
        int delay;
    } displays[] = {
        {window.lcdContadorMts, 6, {0, 255, 0}, {28, 55, 23}, SevenSegmentDisplay::Animation::RandomStyle, 1},
        {window.lcdContadorCts, 3, {0, 255, 0}, {28, 55, 23}, SevenSegmentDisplay::Animation::Down, 3},
        {window.lcdPreseleccionMts, 6, {240, 240, 0}, {28, 55, 23}, SevenSegmentDisplay::Animation::Down, 3},
        {window.lcdPreseleccionCts, 3, {240, 240, 0}, {24, 49, 21}, SevenSegmentDisplay::Animation::Down, 3},
    };
    for (const auto& d : displays) {
        EXPECT_EQ(d.display->DigitCount(), d.digits);
        EXPECT_EQ(d.display->LitColor(), d.lit);
        EXPECT_EQ(d.display->UnlitColor(), d.unlit);
        EXPECT_EQ(d.display->BackgroundColor(), QColor(Qt::black));
        // Every display starts out showing "0".
        EXPECT_EQ(d.display->Text(), QStringLiteral("0"));
        EXPECT_EQ(d.display->AnimationStyle(), d.animation);
        EXPECT_EQ(d.display->AnimationDelay(), d.delay);
    }

    EXPECT_EQ(window.ProgressBar1->orientation(), Qt::Vertical);
    EXPECT_EQ(window.ProgressBar1->minimum(), 0);
    EXPECT_EQ(window.ProgressBar1->maximum(), 100);

    // Every image button says what it does; only the two reset buttons show the hand.
    const struct {
        QToolButton* button;
        QString hint;
        Qt::CursorShape cursor;
    } buttons[] = {
        {window.btnResetCounter, QStringLiteral("Borrar la medida"), Qt::PointingHandCursor},
        {window.btnResetPreselection, QStringLiteral("Borrar la preselección establecida"),
         Qt::PointingHandCursor},
        {window.btnRUN, QStringLiteral("Procesar la medida"), Qt::ArrowCursor},
        {window.btnLoad, QStringLiteral("Cargar una lista de cortes"), Qt::ArrowCursor},
        {window.btnSave, QStringLiteral("Guardar la lista de cortes"), Qt::ArrowCursor},
    };
    // Every image button must be icon-only and carry its tooltip. The cursor column separates the
    // two reset buttons from the rest.
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.hint.toStdString());
        EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(b.button->icon().isNull());
        EXPECT_EQ(b.button->toolTip(), b.hint);
        EXPECT_EQ(b.button->cursor().shape(), b.cursor);
    }
    // Run, load and save start out disabled, while resetting the counter is available at once.
    EXPECT_FALSE(window.btnRUN->isEnabled());
    EXPECT_FALSE(window.btnLoad->isEnabled());
    EXPECT_FALSE(window.btnSave->isEnabled());
    EXPECT_TRUE(window.btnResetCounter->isEnabled());
    // The save button opens pmSave, whose default action is Save1.
    EXPECT_EQ(window.btnSave->menu(), window.pmSave);
    EXPECT_EQ(window.pmSave->defaultAction(), window.Save1);
    EXPECT_EQ(window.Save1->text(), QStringLiteral("Save"));
    EXPECT_EQ(window.mnuSaveAS->text(), QStringLiteral("Save as..."));

    const QList<QAction*> plcItems = window.mnuPLC->actions();
    ASSERT_EQ(plcItems.size(), 3);
    // The first item is the information action and the second a separator. The options action is
    // checked by its text only, not by its position.
    EXPECT_EQ(plcItems[0], window.mnuPLCInfo);
    EXPECT_EQ(window.mnuPLCInfo->text(), QStringLiteral("Información"));
    EXPECT_TRUE(plcItems[1]->isSeparator());
    EXPECT_EQ(window.mnuPLCOpciones->text(), QStringLiteral("Opciones"));

    QTreeWidget* list = window.lvPedidos;
    // The list has no columns until a cut list fills it.
    EXPECT_EQ(list->columnCount(), 0);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(list->header()->sectionsClickable());
    EXPECT_EQ(list->font().pixelSize(), 13);
    // The inactive highlight equals the active one, so a selected row keeps its colour when focus
    // leaves. SelectedRowStaysVisibleWhenTheListHasNoFocus checks this on screen.
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
              list->palette().color(QPalette::Active, QPalette::Highlight));

    // The date and time, refreshed every second.
    const QList<QTimer*> timers = window.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    // any_of is used because the window may own other direct-child timers. One of them must be
    // running at 1000 ms.
    EXPECT_TRUE(std::any_of(timers.begin(), timers.end(),
                            [](const QTimer* t) { return t->interval() == 1000 && t->isActive(); }));
    // The text must be two one- or two-digit fields and a four-digit year, then hours and minutes
    // with no seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{2}:\\d{2}$"))
                    .match(window.DateLabel->text())
                    .hasMatch())
        << window.DateLabel->text().toStdString();
}

// The first activation reads the station file beside the program: the test writes one into the
// test program's folder for its own length. Both cases share one test so that no two test
// processes write that file at once.
class ProgramStationFile {
public:
    explicit ProgramStationFile(const QByteArray& content)
    {
        // The file goes in a data folder beside the test program, which mkpath creates if needed.
        // If opening fails, nothing is written and the test finds no station.
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
        QDir().mkpath(dir);
        path_ = dir + QStringLiteral("/machines lite.xml");
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    // Removing the file on scope exit lets the second case, and later runs, start without the
    // previous content.
    ~ProgramStationFile() { QFile::remove(path_); }

private:
    QString path_;
};

TEST_F(WindowTest, FirstActivationLoadsTheStationsOnce)
{
    // Activation sets AppDir, so the old value is saved here and restored at the end.
    const QString saved = AppDir;
    {
        ProgramStationFile file("<estaciones><estacion name='Linea 1' PLC='1' id='L1'/></estaciones>");
        const std::unique_ptr<MainWindow> window = MakeWindow();
        // Stations are not read when the window is created, only on its first WindowActivate.
        EXPECT_TRUE(window->StationPanels().isEmpty());  // not before the window is active
        QEvent first(QEvent::WindowActivate);
        // sendEvent delivers the event synchronously, so loading has finished by the time it
        // returns.
        QApplication::sendEvent(window.get(), &first);
        EXPECT_EQ(AppDir, QCoreApplication::applicationDirPath());
        EXPECT_TRUE(dialogs.messages.isEmpty());
        ASSERT_EQ(window->StationPanels().size(), 1);
        EXPECT_EQ(window->StationPanels()[0]->Station()->Settings().id, QStringLiteral("L1"));
        QEvent later(QEvent::WindowActivate);
        // A second activation must leave the single panel alone rather than add a second copy.
        QApplication::sendEvent(window.get(), &later);  // later activations do nothing
        EXPECT_EQ(window->StationPanels().size(), 1);
        EXPECT_EQ(window->MeasuringPanel(), nullptr);
    }
    {
        // An error box during loading re-activates the window when it closes: no second load.
        ProgramStationFile file("<estaciones><estacion PLC='1'/></estaciones>");
        const std::unique_ptr<MainWindow> window = MakeWindow();
        int reactivations = 0;
        // This runs while the error message is being shown, so the re-activation arrives in the
        // middle of loading. The test passes only if the window counts loading as started before
        // it reports the error.
        dialogs.onMessage = [&](const QString&) {
            ++reactivations;
            QEvent again(QEvent::WindowActivate);
            QApplication::sendEvent(window.get(), &again);
        };
        QEvent first(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &first);
        // Clearing the handler keeps it, and its reference to window, from being called after this
        // block.
        dialogs.onMessage = nullptr;
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(reactivations, 1);
        // The station element in this case has PLC but no name or id attribute. The message gives
        // the file path followed by the conversion error.
        EXPECT_EQ(dialogs.messages[0],
                  QStringLiteral("Open XML: \\data\\machines lite.xml\n"
                                 "Error: Could not convert variant of type (Null) into type (String)"));
        QEvent later(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &later);
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
    AppDir = saved;
}

TEST_F(WindowTest, DestroyingTheWindowTakesThePanelsAndTheirStationsAlong)
{
    // A QPointer turns null when its object is destroyed, which is how the checks after the block
    // see that the window took these objects down.
    QPointer<StationPanel> panel;
    QPointer<plc::Station> station;
    {
        const std::unique_ptr<MainWindow> window = MakeWindow();
        QDomDocument file;
        ASSERT_TRUE(file.setContent(QStringLiteral("<e><s name='Linea 1' Serial='0' Speed='4'/></e>")));
        panel = window->AddStationPanel(file.documentElement().firstChildElement(), 0);
        station = panel->Station();
        // Clicking the panel connects the station and hands it to the run. Advancing the virtual
        // clock by zero runs the timers due now, so the connection completes without time passing.
        window->OnStationClicked(panel);
        vm.clock.Advance(0);
        ASSERT_TRUE(station->Connected());
        ASSERT_EQ(run.Station(), station.data());
    }
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(station.isNull());
    // The run drops its pointer when the station goes, instead of keeping a dangling one.
    EXPECT_EQ(run.Station(), nullptr);  // the run does not keep a station that is gone
    // Moves the virtual clock well past the destruction, so any timer still registered falls due
    // after those objects are gone.
    vm.clock.Advance(5000);
}

TEST_F(WindowTest, SelectedRowStaysVisibleWhenTheListHasNoFocus)
{
    const std::unique_ptr<MainWindow> window = MakeWindow();
    QTreeWidget* list = window->lvPedidos;
    list->setHeaderLabels({QStringLiteral("Referencia"), QStringLiteral("Longitud")});
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(list, {QStringLiteral("REF%1").arg(i), QStringLiteral("1250")});
    list->setCurrentItem(list->topLevelItem(1));
    // The list is shown without being given focus, so its rows are painted in the inactive
    // palette.
    window->show();
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    const QColor highlight = list->palette().color(QPalette::Inactive, QPalette::Highlight);
    // Counts the pixels along the current row's middle line that have the inactive highlight
    // colour. More than half of the row's width must match.
    int highlighted = 0;
    for (int x = row.left() + 1; x < row.right(); ++x)
        if (image.pixelColor(x, row.center().y()) == highlight)
            ++highlighted;
    EXPECT_GT(highlighted, row.width() / 2);
}

}  // namespace

// Qt's own texts, as the program entry installs them: message box buttons and the file dialogs
// speak the console's language.
TEST(QtTexts, MessageBoxButtonsAndFileDialogInSpanish)
{
    // This returns false when Qt's translation files are missing. The message names the package
    // that provides them.
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()))
        << "Qt's Spanish translations (qt6-translations-l10n) are not installed";

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvalen Lite"), QStringLiteral("texto"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The '&' mnemonic marks are removed before comparing.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(u'&').toStdString(), "Aceptar");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&').toStdString(), "Cancelar");

    QFileDialog dialog;
    // A non-native dialog is built from Qt widgets, so findChildren can reach its buttons.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        buttons << button->text().remove(u'&');
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abrir"))) << buttons.join(u' ').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancelar"))) << buttons.join(u' ').toStdString();

    // This relies on the installed translators being children of the application. Removing and
    // deleting them gives later tests in the process Qt's untranslated texts.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

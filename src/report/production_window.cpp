#include "report/production_window.h"

#include "report/deviation_chart.h"
#include "report/hour_bars.h"
#include "report/report_export.h"
#include "report/report_models.h"
#include "report/report_tables.h"
#include "report/shift.h"
#include "widgets/dialogs.h"
#include "xls/workbook.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrentRun>
#include <utility>

namespace report {

// What a read in the background brings to the window.
struct WindowRead {
    QString stationId;
    bool withStations = false;
    std::vector<Station> stations;
    std::shared_ptr<const ProductionData> data;
    DeviationLine line;
    bool read = false;
    QString problem;
};

// How an export in the background ended.
struct ExportResult {
    QString path;
    bool written = false;
    QString problem;
};

namespace {

const QString kTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm");

// Beyond this many pieces a read is let go of in the background: freeing a million pieces takes
// the window's thread longer than a frame.
constexpr size_t kReleaseAwayPieces = 20000;

// All that the window shows of a station and a range, made ready on the calling thread: the
// journal's stations (when asked for), the station's pieces with their rows, and the chart's line.
WindowRead ReadForWindow(const QString& journalPath, const QString& stationId, const QDateTime& fromUtc,
                         const QDateTime& toUtc, bool withStations, std::stop_token stop,
                         const ReportSettings& settings)
{
    WindowRead result;
    result.stationId = stationId;
    result.withStations = withStations;
    if (withStations) {
        QString told;  // an unreadable journal is told by the read of the pieces
        ReadStations(journalPath, result.stations, told);
    }
    auto data = std::make_shared<ProductionData>();
    result.read =
        ReadProduction(journalPath, stationId, fromUtc, toUtc, *data, result.problem, stop, settings);
    if (result.read)
        result.line = DeviationChart::Line(*data);
    if (stop.stop_requested())
        return {};  // no one waits for it: what was read is let go of here
    result.data = std::move(data);
    return result;
}

void ReleaseInBackground(std::shared_ptr<const ProductionData> data)
{
    if (data == nullptr || data->pieces.size() < kReleaseAwayPieces)
        return;
    QThreadPool::globalInstance()->start([data = std::move(data)]() mutable { data.reset(); });
}

// What an export writes: the data shown, the station as the window names it, the chart as the
// window drew it (for the printed pages), and where.
struct ExportJob {
    std::shared_ptr<const ProductionData> data;
    QString station;
    QImage chart;
    QString kind;  // "xls", "csv", "pdf" or "print"
    QString path;  // the file, or the printer's name
    std::shared_ptr<QPrinter> printer;
};

ExportResult WriteExport(const ExportJob& job)
{
    ExportResult result;
    result.path = job.path;
    if (job.kind == u"csv") {
        result.written = ExportCsv(*job.data, job.station, job.path, result.problem);
    } else if (job.kind == u"pdf") {
        result.written = ExportPdf(*job.data, job.station, job.chart, job.path, result.problem);
    } else if (job.kind == u"print") {
        PaintReport(*job.printer, *job.data, job.station, job.chart);
        result.written = job.printer->printerState() != QPrinter::Error;
        if (!result.written)
            result.problem = QStringLiteral("la impresora no aceptó el trabajo");
    } else {
        try {
            ExportXls(*job.data, job.station, job.path);
            result.written = true;
        } catch (const std::exception& error) {
            result.problem = QString::fromUtf8(error.what());
        }
    }
    return result;
}

QTableView* MakeTable(QAbstractTableModel* model, const QStringList& samples, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    // Widths from the captions (as the header shows them, on two lines) and a typical cell, not
    // from the cells: measuring 100,000 rows would take longer than reading them.
    const QFontMetrics metrics(table->font());
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = metrics.horizontalAdvance(samples.value(c));
        const QString caption = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        for (const QString& line : caption.split(u'\n'))
            width = std::max(width, metrics.horizontalAdvance(line));
        table->setColumnWidth(c, width + 18);
    }
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

ProductionWindow::ProductionWindow(QString journalPath, QWidget* parent)
    : QWidget(parent, Qt::Window), journalPath_(std::move(journalPath)),
      data_(std::make_shared<ProductionData>())
{
    setWindowTitle(QStringLiteral("Producción"));

    stationBox = new QComboBox(this);
    stationBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    stationBox->setMaximumWidth(280);  // a long station name does not push the range out of view
    fromEdit = new QDateTimeEdit(this);
    toEdit = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {fromEdit, toEdit}) {
        edit->setDisplayFormat(kTimeFormat);
        edit->setCalendarPopup(true);
    }
    periodBox = new QComboBox(this);
    periodBox->setObjectName(QStringLiteral("cbPeriodo"));
    periodBox->addItems({QStringLiteral("Turno"), QStringLiteral("Día"), QStringLiteral("Semana")});
    refreshButton = new QPushButton(QStringLiteral("Actualizar"), this);
    exportXlsButton = new QPushButton(QStringLiteral("Exportar .xls..."), this);
    exportCsvButton = new QPushButton(QStringLiteral("Exportar .csv..."), this);
    exportPdfButton = new QPushButton(QStringLiteral("Exportar PDF..."), this);
    printButton = new QPushButton(QStringLiteral("Imprimir..."), this);

    // The range on top, the exports at the bottom beside what was read: on a 1024 x 768 screen
    // every button stays in view.
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Estación:"), this));
    bar->addWidget(stationBox);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Ver:"), this));
    bar->addWidget(periodBox);
    bar->addWidget(new QLabel(QStringLiteral("Desde:"), this));
    bar->addWidget(fromEdit);
    bar->addWidget(new QLabel(QStringLiteral("Hasta:"), this));
    bar->addWidget(toEdit);
    bar->addWidget(refreshButton);
    bar->addStretch(1);
    auto* exports = new QHBoxLayout;
    exports->addStretch(1);
    exports->addWidget(exportXlsButton);
    exports->addWidget(exportCsvButton);
    exports->addWidget(exportPdfButton);
    exports->addWidget(printButton);

    rows_ = new RowTableModel(this);
    pieces_ = new PieceTableModel(this);
    rowTable = MakeTable(rows_,
                         {QStringLiteral("REF-000000-000"), QStringLiteral("pedido-0000.xls"), QString(),
                          QString(), QStringLiteral("00.000,00"), QString(), QString()},
                         this);
    pieceTable = MakeTable(pieces_,
                           {QStringLiteral("00/00/0000 00:00:00 +00:00"), QStringLiteral("REF-000000-000"),
                            QString(), QString(), QString(), QString()},
                           this);
    shifts_ = new ShiftTableModel(this);
    shiftTable =
        MakeTable(shifts_,
                  {QStringLiteral("00/00/0000 00:00 +00:00"), QStringLiteral("00/00/0000 00:00 +00:00"),
                   QString(), QStringLiteral("0.000,00"), QString(), QString(), QString()},
                  this);
    hours_ = new HourTableModel(this);
    stoppages_ = new StoppageTableModel(this);
    hourTable = MakeTable(
        hours_, {QStringLiteral("00/00/0000 00:00 +00:00"), QString(), QStringLiteral("0.000,00")}, this);
    stoppageTable =
        MakeTable(stoppages_,
                  {QStringLiteral("00/00/0000 00:00:00 +00:00"), QStringLiteral("00/00/0000 00:00:00 +00:00"),
                   QStringLiteral("Marcha abandonada"), QString()},
                  this);
    hourBars = new HourBars(this);
    figuresLabel = new QLabel(this);
    figuresLabel->setObjectName(QStringLiteral("lblCifras"));
    figuresLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = figuresLabel->font();
    bold.setBold(true);
    figuresLabel->setFont(bold);
    chart = new DeviationChart(this);
    chart->setMinimumHeight(180);
    statusLabel = new QLabel(this);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel->setWordWrap(true);
    settingLabel = new QLabel(this);
    settingLabel->setObjectName(QStringLiteral("lblAjusteTurnos"));
    settingLabel->setWordWrap(true);
    settingLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    settingLabel->hide();

    auto* tables = new QSplitter(Qt::Horizontal, this);
    auto* rowBox = new QWidget(tables);
    auto* rowLayout = new QVBoxLayout(rowBox);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(QStringLiteral("Filas"), rowBox));
    rowLayout->addWidget(rowTable);
    auto* pieceBox = new QWidget(tables);
    auto* pieceLayout = new QVBoxLayout(pieceBox);
    pieceLayout->setContentsMargins(0, 0, 0, 0);
    pieceLayout->addWidget(new QLabel(QStringLiteral("Piezas"), pieceBox));
    pieceLayout->addWidget(pieceTable);
    tables->addWidget(rowBox);
    tables->addWidget(pieceBox);
    auto* hoursPage = new QSplitter(Qt::Horizontal, this);
    hoursPage->addWidget(hourTable);
    hoursPage->addWidget(hourBars);
    hoursPage->setSizes({4000, 6000});
    tabs = new QTabWidget(this);
    tabs->addTab(tables, QStringLiteral("Filas y piezas"));
    tabs->addTab(shiftTable, QStringLiteral("Turnos"));
    tabs->addTab(hoursPage, QStringLiteral("Horas"));
    tabs->addTab(stoppageTable, QStringLiteral("Paradas"));
    auto* parts = new QSplitter(Qt::Vertical, this);
    parts->addWidget(chart);
    parts->addWidget(tabs);
    // The chart a little taller than the tables: on a small screen it stays readable.
    parts->setStretchFactor(0, 3);
    parts->setStretchFactor(1, 2);
    tables->setStretchFactor(0, 5);
    tables->setStretchFactor(1, 4);
    parts->setSizes({3000, 2000});
    tables->setSizes({5000, 4000});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(figuresLabel);
    layout->addWidget(parts, 1);
    layout->addWidget(settingLabel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(statusLabel, 1);
    bottom->addLayout(exports);
    layout->addLayout(bottom);

    // As large as it was drawn for, but never beyond the screen it opens on.
    QSize size(1240, 820);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    resize(size);

    StartOnCurrentShift();

    // A timer of its own, not a queued call: the window's other events and timers run between the
    // chart's turn and the tables'. A frame later, not at once: the chart is then painted before
    // the tables are given the pieces, instead of both in the same turn of the event loop.
    tablesTurn_ = new QTimer(this);
    tablesTurn_->setSingleShot(true);
    tablesTurn_->setInterval(16);
    connect(tablesTurn_, &QTimer::timeout, this, [this] { ShowArrived(); });

    connect(refreshButton, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(stationBox, &QComboBox::activated, this, [this] { Refresh(); });
    connect(periodBox, &QComboBox::activated, this, [this] {
        SetPeriodAroundNow();
        Refresh();
    });
    connect(exportXlsButton, &QPushButton::clicked, this, [this] { ExportXls(); });
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { ExportCsv(); });
    connect(exportPdfButton, &QPushButton::clicked, this, [this] { ExportPdf(); });
    connect(printButton, &QPushButton::clicked, this, [this] { Print(); });
}

ProductionWindow::~ProductionWindow() { readStop_.request_stop(); }

QString ProductionWindow::StationId() const { return stationBox->currentData().toString(); }

void ProductionWindow::FillStations(const std::vector<Station>& read, const QString& wanted)
{
    std::vector<Station> stations = read;
    if (std::none_of(stations.begin(), stations.end(), [&](const Station& s) { return s.id == wanted; }))
        stations.push_back({wanted, QString()});
    stationBox->clear();
    for (const Station& s : stations) {
        const QString shown =
            s.name.isEmpty() || s.name == s.id ? s.id : QStringLiteral("%1 (%2)").arg(s.name, s.id);
        stationBox->addItem(shown, s.id);
    }
    stationBox->setCurrentIndex(stationBox->findData(wanted));
}

void ProductionWindow::ShowStation(const QString& stationId)
{
    // The station is the one read at once; its name and the others come with the read.
    if (stationBox->findData(stationId) < 0)
        stationBox->addItem(stationId, stationId);
    stationBox->setCurrentIndex(stationBox->findData(stationId));
    stationsWanted_ = true;
    Refresh();
}

void ProductionWindow::SetRange(const QDateTime& from, const QDateTime& to)
{
    fromEdit->setDateTime(from.toLocalTime());
    toEdit->setDateTime(to.toLocalTime());
    Refresh();
}

void ProductionWindow::StartOnCurrentShift()
{
    periodBox->setCurrentIndex(0);
    SetPeriodAroundNow();
}

ReportSettings ProductionWindow::ReadSettings()
{
    ReportSettings settings = ReadReportSettings(pauseProblem_);
    settings.shifts = ReadShiftSetting().text;
    return settings;
}

void ProductionWindow::SetPeriodAroundNow()
{
    // A shift setting that cannot be used is named where the range is read, not only in the log.
    const ShiftSetting setting = ReadShiftSetting();
    shiftProblem_ = setting.problem;
    ShowSettingProblems();
    const QDateTime now = QDateTime::currentDateTime();
    const int period = periodBox->currentIndex();
    const TimeRange range = period == 1   ? DayAt(now, setting.text)
                            : period == 2 ? WeekAt(now, setting.text)
                                          : ShiftAt(now, setting.text);
    fromEdit->setDateTime(range.from);
    toEdit->setDateTime(range.to);
}

void ProductionWindow::ShowSettingProblems()
{
    QStringList problems;
    for (const QString& problem : {shiftProblem_, pauseProblem_})
        if (!problem.isEmpty())
            problems << problem;
    settingLabel->setText(problems.join(u'\n'));
    settingLabel->setVisible(!problems.isEmpty());
}

void ProductionWindow::ShowData(std::shared_ptr<const ProductionData> data, const DeviationLine& line)
{
    chart->SetData(data, line);
    ShowInTables(std::move(data));
}

void ProductionWindow::ShowInTables(std::shared_ptr<const ProductionData> data)
{
    std::shared_ptr<const ProductionData> shown = std::exchange(data_, std::move(data));
    rows_->SetData(data_);
    pieces_->SetData(data_);
    hours_->SetData(data_);
    shifts_->SetData(data_);
    stoppages_->SetData(data_);
    hourBars->SetData(data_);
    figuresLabel->setText(data_->range.Length() > 0 ? FiguresText(data_->total) : QString());
    ReleaseInBackground(std::move(shown));
}

void ProductionWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    DropReading();
    ShowData(std::make_shared<ProductionData>(), DeviationLine());
    ShowBusy();
}

void ProductionWindow::Refresh() { StartReading(); }

void ProductionWindow::StartReading()
{
    DropReading();
    readStop_ = std::stop_source();
    auto* watcher = new QFutureWatcher<WindowRead>(this);
    readWatcher_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { ReadArrived(watcher); });
    watcher->setFuture(QtConcurrent::run(ReadForWindow, journalPath_, StationId(),
                                         fromEdit->dateTime().toUTC(), toEdit->dateTime().toUTC(),
                                         stationsWanted_, readStop_.get_token(), ReadSettings()));
    ShowSettingProblems();
    ShowBusy();
}

void ProductionWindow::DropReading()
{
    readStop_.request_stop();
    delete readWatcher_;  // its result, if it comes, goes nowhere
    readWatcher_ = nullptr;
    tablesTurn_->stop();
    arrived_.reset();
}

void ProductionWindow::ReadArrived(QFutureWatcher<WindowRead>* watcher)
{
    if (watcher != readWatcher_)
        return;
    arrived_ = std::make_unique<WindowRead>(watcher->result());
    readWatcher_ = nullptr;
    watcher->deleteLater();
    if (arrived_->data == nullptr)
        arrived_->data = std::make_shared<ProductionData>();
    // The chart takes the read now and the tables at the next turn of the event loop: for a
    // million pieces each holds the window's thread a few milliseconds, both at once longer.
    chart->SetData(arrived_->data, arrived_->line);
    tablesTurn_->start();
}

void ProductionWindow::ShowArrived()
{
    if (arrived_ == nullptr)
        return;
    const std::unique_ptr<WindowRead> arrived = std::move(arrived_);
    const WindowRead& read = *arrived;
    if (read.withStations) {
        FillStations(read.stations, read.stationId);
        stationsWanted_ = false;
    }
    ShowInTables(read.data);
    setWindowTitle(QStringLiteral("Producción - %1").arg(stationBox->currentText()));
    readFailed_ = !read.read;
    if (readFailed_) {
        readStatus_ = read.problem;
    } else {
        readStatus_ =
            QStringLiteral("%1 en %2.")
                .arg(Counted(qint64(data_->pieces.size()), QStringLiteral("pieza"), QStringLiteral("piezas")),
                     Counted(qint64(data_->rows.size()), QStringLiteral("fila"), QStringLiteral("filas")));
        // The pieces the journal missed are not in the tables: the report says where it missed them.
        for (const record::JournalGap& gap : data_->gaps) {
            if (gap.fileReplaced)
                readStatus_ +=
                    QStringLiteral("\nHueco en el registro hasta el %1: el fichero del registro se "
                                   "había borrado o movido.")
                        .arg(LocalTimeText(gap.timeLocal));
            else
                readStatus_ +=
                    QStringLiteral("\nHueco en el registro hasta el %1: %2 sin registrar.")
                        .arg(LocalTimeText(gap.timeLocal),
                             Counted(gap.piecesLost, QStringLiteral("pieza"), QStringLiteral("piezas")));
        }
    }
    ShowBusy();
}

void ProductionWindow::ShowBusy()
{
    const bool reading = Reading();
    const bool exporting = Exporting();
    refreshButton->setEnabled(!reading);
    const bool exportable = !reading && !exporting && !readFailed_;
    exportXlsButton->setEnabled(exportable);
    exportCsvButton->setEnabled(exportable);
    exportPdfButton->setEnabled(exportable);
    printButton->setEnabled(exportable);
    if (reading || exporting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    if (reading) {
        statusLabel->setStyleSheet(QString());
        statusLabel->setText(QStringLiteral("Leyendo el registro de producción..."));
    } else if (exporting) {
        statusLabel->setStyleSheet(QString());
        statusLabel->setText(QStringLiteral("Exportando a %1...").arg(QDir::toNativeSeparators(exportPath_)));
    } else {
        statusLabel->setStyleSheet(readFailed_ ? QStringLiteral("color: #b00000;") : QString());
        statusLabel->setText(readStatus_);
    }
}

QString ProductionWindow::SuggestedPath(const QString& extension) const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString station = StationId();
    station.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QDir(folder).filePath(
        QStringLiteral("produccion-%1-%2.%3")
            .arg(station, fromEdit->dateTime().toString(QStringLiteral("yyyyMMdd-HHmm")), extension));
}

namespace {

void ShowSaveFailure(const QString& path, const QString& why)
{
    qWarning("production report export: %s: %s", qUtf8Printable(path), qUtf8Printable(why));
    // The same words as the console's save of a cut list.
    CurrentDialogs().ShowMessage(QStringLiteral("No se pudo guardar el fichero: ") + path +
                                 QStringLiteral("\nNo se pudo escribir entero (disco lleno, sin permiso "
                                                "o carpeta inexistente). Si ya había un fichero con "
                                                "ese nombre, sigue como estaba."));
}

}  // namespace

void ProductionWindow::ExportXls() { StartExport(QStringLiteral("xls")); }

void ProductionWindow::ExportCsv() { StartExport(QStringLiteral("csv")); }

void ProductionWindow::ExportPdf() { StartExport(QStringLiteral("pdf")); }

void ProductionWindow::Print()
{
    if (Exporting())
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Informe de producción - %1").arg(stationBox->currentText()));
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    if (!choosePrinter(*printer, this))
        return;
    const QString name =
        printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
    StartJob(QStringLiteral("print"), name, std::move(printer));
}

bool ProductionWindow::AskForPrinter(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    return dialog.exec() == QDialog::Accepted;
}

void ProductionWindow::StartExport(const QString& extension)
{
    if (Exporting())
        return;  // one at a time: the buttons are off meanwhile
    const std::optional<QString> path = CurrentDialogs().GetSaveFileName(this, SuggestedPath(extension));
    if (!path)
        return;
    StartJob(extension, *path, nullptr);
}

void ProductionWindow::StartJob(const QString& kind, const QString& path, std::shared_ptr<QPrinter> printer)
{
    auto* watcher = new QFutureWatcher<ExportResult>(this);
    exportWatcher_ = watcher;
    exportPath_ = path;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { ExportEnded(watcher); });
    // The data shown now, shared: a read that arrives meanwhile does not change what is written.
    // The printed pages take the chart as it is drawn now (a widget is drawn on this thread only).
    ExportJob job{data_, stationBox->currentText(), QImage(), kind, path, std::move(printer)};
    if (kind == u"pdf" || kind == u"print")
        job.chart = chart->grab().toImage();
    watcher->setFuture(QtConcurrent::run(WriteExport, std::move(job)));
    ShowBusy();
}

void ProductionWindow::ExportEnded(QFutureWatcher<ExportResult>* watcher)
{
    if (watcher != exportWatcher_)
        return;
    const ExportResult result = watcher->result();
    exportWatcher_ = nullptr;
    watcher->deleteLater();
    ShowBusy();
    if (!result.written)
        ShowSaveFailure(result.path, result.problem);
}

ProductionReports::~ProductionReports() { delete window_.data(); }

void ProductionReports::Open(const QString& stationId)
{
    if (window_ == nullptr) {
        window_ = new ProductionWindow(journalPath_);
        // The program ends when the console's window closes, report open or not.
        window_->setAttribute(Qt::WA_QuitOnClose, false);
    } else if (window_->isHidden()) {
        window_->StartOnCurrentShift();  // closed: it comes back as a new one would
    }
    window_->ShowStation(stationId);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace report

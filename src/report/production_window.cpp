#include "report/production_window.h"

#include "common/dialogs.h"
#include "report/deviation_chart.h"
#include "report/report_export.h"
#include "report/report_models.h"
#include "report/report_tables.h"
#include "report/shift.h"
#include "xls/workbook.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace report {

namespace {

const QString kTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm");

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
    resize(1240, 820);

    stationBox = new QComboBox(this);
    stationBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fromEdit = new QDateTimeEdit(this);
    toEdit = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {fromEdit, toEdit}) {
        edit->setDisplayFormat(kTimeFormat);
        edit->setCalendarPopup(true);
    }
    refreshButton = new QPushButton(QStringLiteral("Actualizar"), this);
    exportXlsButton = new QPushButton(QStringLiteral("Exportar .xls..."), this);
    exportCsvButton = new QPushButton(QStringLiteral("Exportar .csv..."), this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Estación:"), this));
    bar->addWidget(stationBox);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Desde:"), this));
    bar->addWidget(fromEdit);
    bar->addWidget(new QLabel(QStringLiteral("Hasta:"), this));
    bar->addWidget(toEdit);
    bar->addWidget(refreshButton);
    bar->addStretch(1);
    bar->addWidget(exportXlsButton);
    bar->addWidget(exportCsvButton);

    rows_ = new RowTableModel(this);
    pieces_ = new PieceTableModel(this);
    rowTable = MakeTable(rows_,
                         {QStringLiteral("REF-000000-000"), QString(), QString(), QStringLiteral("000.000"),
                          QString(), QString()},
                         this);
    pieceTable = MakeTable(pieces_,
                           {QStringLiteral("00/00/0000 00:00:00"), QStringLiteral("REF-000000-000"),
                            QString(), QString(), QString(), QString()},
                           this);
    chart = new DeviationChart(this);
    chart->setMinimumHeight(220);
    statusLabel = new QLabel(this);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel->setWordWrap(true);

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
    auto* parts = new QSplitter(Qt::Vertical, this);
    parts->addWidget(chart);
    parts->addWidget(tables);
    parts->setStretchFactor(0, 1);
    parts->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(parts, 1);
    layout->addWidget(statusLabel);

    StartOnCurrentShift();

    connect(refreshButton, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(stationBox, &QComboBox::activated, this, [this] { Refresh(); });
    connect(exportXlsButton, &QPushButton::clicked, this, [this] { ExportXls(); });
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { ExportCsv(); });
}

ProductionWindow::~ProductionWindow() = default;

QString ProductionWindow::StationId() const { return stationBox->currentData().toString(); }

void ProductionWindow::FillStations(const QString& wanted)
{
    std::vector<Station> stations;
    QString problem;
    ReadStations(journalPath_, stations, problem);  // an unreadable journal is told by Refresh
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
    FillStations(stationId);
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
    const TimeRange shift = CurrentShift();
    fromEdit->setDateTime(shift.from);
    toEdit->setDateTime(shift.to);
}

void ProductionWindow::ShowData(std::shared_ptr<const ProductionData> data)
{
    data_ = std::move(data);
    rows_->SetData(data_);
    pieces_->SetData(data_);
    chart->SetData(data_);
}

void ProductionWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        ShowData(std::make_shared<ProductionData>());
}

void ProductionWindow::Refresh()
{
    auto data = std::make_shared<ProductionData>();
    QString problem;
    const bool read = ReadProduction(journalPath_, StationId(), fromEdit->dateTime().toUTC(),
                                     toEdit->dateTime().toUTC(), *data, problem);
    ShowData(data);
    exportXlsButton->setEnabled(read);
    exportCsvButton->setEnabled(read);
    setWindowTitle(QStringLiteral("Producción - %1").arg(stationBox->currentText()));
    if (!read) {
        statusLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
        statusLabel->setText(problem);
        return;
    }
    statusLabel->setStyleSheet(QString());
    const QLocale locale;
    statusLabel->setText(QStringLiteral("%1 piezas en %2 filas.")
                             .arg(locale.toString(qlonglong(data_->pieces.size())),
                                  locale.toString(qlonglong(data_->rows.size()))));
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

void ProductionWindow::ExportXls()
{
    const std::optional<QString> path =
        CurrentDialogs().GetSaveFileName(this, SuggestedPath(QStringLiteral("xls")));
    if (!path)
        return;
    try {
        report::ExportXls(*data_, *path);
    } catch (const std::exception& error) {
        ShowSaveFailure(*path, QString::fromUtf8(error.what()));
    }
}

void ProductionWindow::ExportCsv()
{
    const std::optional<QString> path =
        CurrentDialogs().GetSaveFileName(this, SuggestedPath(QStringLiteral("csv")));
    if (!path)
        return;
    QString problem;
    if (!report::ExportCsv(*data_, *path, problem))
        ShowSaveFailure(*path, problem);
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

// The station file: data/machines lite.xml beside the program. Its first station becomes the
// station panel on the main window, with the station it draws.
#include "widgets/dialogs.h"
#include "common/helpers.h"
#include "common/program_paths.h"
#include "console/main_window.h"
#include "console/station_panel.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <stdexcept>

namespace console {

namespace {

[[noreturn]] void ConversionError(const char* from, const char* to)
{
    throw std::runtime_error(std::string("Could not convert variant of type (") + from + ") into type (" +
                             to + ")");
}

// An attribute read as a variant would be: the text converted to an integer, or an error.
int32_t VariantInteger(const QString& text)
{
    const auto value = StrToInt32(text);
    if (!value)
        ConversionError("OleStr", "Integer");
    return *value;
}

double VariantNumber(const QString& text)
{
    const auto value = StrToNumber(text);
    if (!value)
        ConversionError("OleStr", "Double");
    return *value;
}

int32_t StrToInt(const QString& text)
{
    const auto value = StrToInt32(text);
    if (!value)
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return *value;
}

}  // namespace

QString FirstStationId()
{
    QFile file(AppDir + QStringLiteral("/data/machines lite.xml"));
    QDomDocument stationFile;
    if (!file.open(QIODevice::ReadOnly) || !stationFile.setContent(&file))
        return {};
    const QDomElement station = stationFile.documentElement().firstChild().toElement();
    if (station.isNull())
        return {};
    return station.hasAttribute(QStringLiteral("id")) ? station.attribute(QStringLiteral("id"))
                                                      : QStringLiteral("KX_Unk_0");
}

StationPanel* MainWindow::AddStationPanel(const QDomElement& station, int position)
{
    if (!station.hasAttribute(QStringLiteral("name")))
        ConversionError("Null", "String");
    const QString name = station.attribute(QStringLiteral("name"));

    // The panel first: a station attribute that cannot be read leaves a blank panel.
    auto* panel = new StationPanel(this);
    panel->setObjectName(QStringLiteral("StationPanel%1").arg(position));
    panel->move(20, 105 * (position + 1));
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint& at) {
        menuPanel_ = panel;
        mnuPLC->popup(panel->mapToGlobal(at));
    });
    panel->setProperty("HelpKeyword", QString::number(position));
    panel->show();

    auto has = [&](const char* attribute) { return station.hasAttribute(QString::fromLatin1(attribute)); };
    auto text = [&](const char* attribute) { return station.attribute(QString::fromLatin1(attribute)); };
    plc::StationSettings settings;
    settings.name = name;
    settings.plcKind = has("PLC") ? VariantInteger(text("PLC")) : 1;
    settings.machineType = has("type") ? text("type") : QString();
    if (has("Serial") && has("Speed")) {
        const int32_t speed = StrToInt(text("Speed"));
        const int32_t serial = StrToInt(text("Serial"));
        settings.SetSerial(serial, speed);
    }
    settings.netAddress = has("TCPIP") ? text("TCPIP") : QString();
    settings.id = has("id") ? text("id") : QStringLiteral("KX_Unk_0");
    if (has("comTime"))
        (void)VariantInteger(text("comTime"));

    panel->SetStation(std::make_unique<plc::Station>(settings, link_));
    connect(panel->Station(), &plc::Station::writeDone, this, &MainWindow::OnWriteDone);
    connect(panel, &StationPanel::clicked, this, &MainWindow::OnStationClicked);
    if (position == 0)
        run_.SetHomeStation(settings);  // the plant hears of it while no station measures
    panel->Setup(name, station);

    return panel;
}

void MainWindow::LoadStations(bool reload)
{
    // The station panels go, and their stations with them.
    const QList<StationPanel*> panels = StationPanels();
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        StationPanel* panel = *it;
        if (measuring_ == panel) {
            run_.SetStation(nullptr);
            measuring_ = nullptr;
        }
        if (auxiliary_ == panel)
            auxiliary_ = nullptr;
        // Its station stops at once: no poll and no notice until the panel is gone.
        if (plc::Station* station = panel->Station()) {
            station->SetPolling(false);
            station->disconnect(this);
        }
        panel->hide();
        panel->setParent(nullptr);
        panel->deleteLater();  // it may be the very panel whose menu or click brought us here
    }
    run_.ClearHomeStation();

    const QString path = AppDir + QStringLiteral("/data/machines lite.xml");
    if (!QFileInfo(path).isFile())
        return;

    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
        QDomDocument stationFile;
        QString errorMessage;
        int errorLine = 0;
        int errorColumn = 0;
        if (!stationFile.setContent(&file, &errorMessage, &errorLine, &errorColumn))
            throw std::runtime_error(QStringLiteral("%1 (line %2, column %3)")
                                         .arg(errorMessage)
                                         .arg(errorLine)
                                         .arg(errorColumn)
                                         .toStdString());

        const QDomNodeList stations = stationFile.documentElement().childNodes();
        if (stations.isEmpty())
            return;

        const int position = 0;                                         // only the first station is read
        const QDomElement station = stations.at(position).toElement();  // null when not an element

        StationPanel* panel = AddStationPanel(station, position);

        // The kept list first: it only reads the record, and the connect that follows is not held up.
        if (!reload)
            ResumeUnfinishedList();
        if (!reload && station.hasAttribute(QStringLiteral("autorun")) &&
            VariantNumber(station.attribute(QStringLiteral("autorun"))) == 1.0)
            OnStationClicked(panel);
    } catch (const std::exception& e) {
        CurrentDialogs().ShowMessage(QStringLiteral("Open XML: \\data\\machines lite.xml\nError: ") +
                                     QString::fromUtf8(e.what()));
    }
}

}  // namespace console

// The station file: data/machines lite.xml beside the program. Its first station becomes the
// station panel on the main window.
#include "common/dialogs.h"
#include "common/helpers.h"
#include "console/main_lite.h"
#include "link/easy_connection.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <stdexcept>

namespace console {

using plc::TEasyConnection;

namespace {

[[noreturn]] void conversionError(const char* from, const char* to)
{
    throw std::runtime_error(std::string("Could not convert variant of type (") + from + ") into type (" +
                             to + ")");
}

// An attribute read as a variant would be: the text converted to an integer, or an error.
int32_t variantInteger(const QString& text)
{
    const auto value = StrToInt32(text);
    if (!value)
        conversionError("OleStr", "Integer");
    return *value;
}

double variantNumber(const QString& text)
{
    const auto value = StrToNumber(text);
    if (!value)
        conversionError("OleStr", "Double");
    return *value;
}

int32_t strToInt(const QString& text)
{
    const auto value = StrToInt32(text);
    if (!value)
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return *value;
}

}  // namespace

void TfrmMainLite::LoadStations(bool reload)
{
    // The station panels go (the window's own frames are not station panels and stay).
    const QList<TEasyConnection*> panels = StationPanels();
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        TEasyConnection* panel = *it;
        if (ActiveStation == panel)
            ActiveStation = nullptr;
        if (AuxStation == panel)
            AuxStation = nullptr;
        panel->hide();
        panel->setParent(nullptr);
        panel->deleteLater();  // it may be the very panel whose menu or click brought us here
    }

    const QString path = AppDir + QStringLiteral("/data/machines lite.xml");
    if (!QFileInfo(path).isFile())
        return;

    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
        QString errorMessage;
        int errorLine = 0;
        int errorColumn = 0;
        XMLEstaciones.clear();
        if (!XMLEstaciones.setContent(&file, &errorMessage, &errorLine, &errorColumn))
            throw std::runtime_error(QStringLiteral("%1 (line %2, column %3)")
                                         .arg(errorMessage)
                                         .arg(errorLine)
                                         .arg(errorColumn)
                                         .toStdString());

        const QDomNodeList stations = XMLEstaciones.documentElement().childNodes();
        if (stations.isEmpty())
            return;

        const int position = 0;                                         // only the first station is read
        const QDomElement station = stations.at(position).toElement();  // null when not an element
        if (!station.hasAttribute(QStringLiteral("name")))
            conversionError("Null", "String");
        const QString name = station.attribute(QStringLiteral("name"));

        auto* panel = new TEasyConnection(this);
        panel->move(20, 105 * (position + 1));
        panel->Tag = 100;
        panel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(panel, &QWidget::customContextMenuRequested, panel, [this, panel](const QPoint& at) {
            mnuPLCStation = panel;
            mnuPLC->popup(panel->mapToGlobal(at));
        });
        panel->setProperty("HelpKeyword", QString::number(position));
        panel->show();

        panel->StationNode = station;
        auto has = [&](const char* attribute) {
            return station.hasAttribute(QString::fromLatin1(attribute));
        };
        auto text = [&](const char* attribute) { return station.attribute(QString::fromLatin1(attribute)); };

        panel->PlcKind = has("PLC") ? variantInteger(text("PLC")) : 1;
        panel->MachineType = has("type") ? text("type") : QString();
        if (has("Serial") && has("Speed")) {
            const int32_t speed = strToInt(text("Speed"));
            const int32_t serial = strToInt(text("Serial"));
            panel->SetSerial(serial, speed);
        }
        panel->NetAddress = has("TCPIP") ? text("TCPIP") : QString();
        panel->StationId = has("id") ? text("id") : QStringLiteral("KX_Unk_0");
        if (has("comTime"))
            (void)variantInteger(text("comTime"));
        panel->OnClick = [this](QObject* sender) { StationClick(sender); };
        panel->Setup(name);

        // The kept list first: it only reads the record, and the connect that follows is not held up.
        if (!reload)
            ResumeUnfinishedList();
        if (!reload && has("autorun") && variantNumber(text("autorun")) == 1.0)
            StationClick(panel);
    } catch (const std::exception& e) {
        CurrentDialogs().ShowMessage(QStringLiteral("Open XML: \\data\\machines lite.xml\nError: ") +
                                     QString::fromUtf8(e.what()));
    }
}

}  // namespace console

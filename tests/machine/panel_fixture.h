#pragma once
// A station panel ready to connect: parented, set up with a name, with recorded dialogs and a
// temporary settings store.

#include "link/easy_connection.h"
#include "support/icon_index.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace plc;
using namespace widgets;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class PanelTest : public ::testing::Test {
protected:
    std::unique_ptr<TEasyConnection> MakePanel(int32_t kind,
                                               const QString& name = QStringLiteral("Estación 1"))
    {
        auto panel = std::make_unique<TEasyConnection>(&window);
        panel->PlcKind = kind;
        panel->Setup(name);
        return panel;
    }

    QWidget window;
    TempSettings settings;
    RecordingDialogs dialogs;
};

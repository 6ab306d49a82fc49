// Cut lists saved by LibreOffice as .xlsx, .ods and text lists load through the open dialog and a
// click on the load button, whatever the file is called, and run like an .xls list.

#include "console_fixture.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class CutListFormats : public ConsoleTest, public testing::WithParamInterface<const char*> {};

TEST_P(CutListFormats, LoadAndRunLikeAnXlsList)
{
    // The name says nothing of the format: the content decides.
    const QString path = TempPath(QStringLiteral("pedido.dat"));
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(CORVALEN_FIXTURES_DIR "/formats/") + QString::fromLatin1(GetParam()), path));
    ConnectBuiltIn();
    ClickLoad(path);

    ASSERT_EQ(window->lvPedidos->columnCount(), 9);
    EXPECT_EQ(window->lvPedidos->headerItem()->text(0), QStringLiteral("Referencia"));
    EXPECT_EQ(window->lvPedidos->headerItem()->text(6), QStringLiteral("¿Urgente?"));
    const bool text = QString::fromLatin1(GetParam()).endsWith(QStringLiteral(".csv"));
    EXPECT_EQ(window->lvPedidos->columnWidth(0), text ? 80 : 156);
    // Rows up to the first empty reference; each up to its first empty cell.
    ASSERT_EQ(window->lvPedidos->topLevelItemCount(), 3);
    EXPECT_EQ(RowTexts(Row(0)).mid(0, 5), (QStringList{"Cañón Ñandú-1", "1500", "3", "0", "0"}));
    EXPECT_EQ(RowTexts(Row(2)).mid(0, 4), (QStringList{"P3", "123456789.123457", "0.000012345", "7"}));
    EXPECT_TRUE(window->btnRUN->isEnabled());

    Select(0);
    easyCom->writes.clear();
    ClickRun();
    EXPECT_EQ(easyCom->writes,
              (std::vector<RecordingEasyCom::Write>{{10, 20, 0}, {4, 44, 1}, {10, 20, 1500}}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));

    // One piece measured to 1502 cm and cut: booked on the row, the next one set up.
    Advance(plc::Station::kPollIntervalMs);
    Show(1502, 1500);
    Show(0, 1500);
    EXPECT_EQ(RowTexts(Row(0)).mid(3, 2), (QStringList{"1", "1502"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, CutListFormats,
                         testing::Values("lista_libreoffice.xlsx", "lista_libreoffice.ods",
                                         "lista_libreoffice_utf8_semicolon.csv",
                                         "lista_libreoffice_1252_comma.csv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n;
                             for (const char* p = info.param; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace

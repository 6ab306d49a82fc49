// Sorting the cut list by a click on a column header of the live window.

#include "e2e_fixture.h"

#include "widgets/picture_box.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

namespace {

QStringList References(const QTreeWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(0);
    return texts;
}

void ClickHeader(QTreeWidget* list, int column)
{
    QHeaderView* header = list->header();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

class CutListSortTest : public BuiltInTest {};

}  // namespace

// No station: the list is sorted all the same.
TEST_F(CutListSortTest, HeaderClicksSortTheListBeforeAndAfterALoad)
{
    ASSERT_NO_FATAL_FAILURE(StartConsole(vm.environment, QByteArray()));
    QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
    QTreeWidget* list = window->lvPedidos;
    const QJsonArray header{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"};
    LoadWorkbook(MakeWorkbook(QStringLiteral("orden.xls"),
                              {header, QJsonArray{"b-2", 200, 1, 0, 0}, QJsonArray{"A-1", 1000, 2, 0, 0},
                               QJsonArray{"c-3", 30, 3, 0, 0}}));
    ASSERT_EQ(list->columnCount(), 5);

    struct Click {
        int column;
        QStringList order;
    };
    const Click clicks[] = {
        {0, {"c-3", "b-2", "A-1"}},  // the first click on column A: descending
        {0, {"A-1", "b-2", "c-3"}},  // the second reverses
        {1, {"A-1", "b-2", "c-3"}},  // another column: ascending, as text ("1000" before "200")
        {1, {"c-3", "b-2", "A-1"}}, {2, {"b-2", "A-1", "c-3"}},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.column);
        ClickHeader(list, click.column);
        EXPECT_EQ(References(list), click.order);
    }

    // A second load keeps the header clickable and the last sort column.
    LoadWorkbook(MakeWorkbook(QStringLiteral("otra.xls"),
                              {header, QJsonArray{"x", 5, 1, 0, 0}, QJsonArray{"y", 40, 1, 0, 0}}));
    ClickHeader(list, 1);
    EXPECT_EQ(References(list), (QStringList{"y", "x"}));  // "40" before "5"
    ClickHeader(list, 1);
    EXPECT_EQ(References(list), (QStringList{"x", "y"}));
}

#pragma once
// What the report window's tests read and wait for: a table's texts as the operator sees them,
// and the window's work in the background, which shows only while the event loop runs.

#include "report/production_window.h"
#include "support/wait_until.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTableView>

// The captions (a line break as "/") and every cell, each row's cells joined by "|".
inline QStringList TableTexts(const QTableView* table)
{
    const QAbstractItemModel* model = table->model();
    QStringList rows;
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().replace(u'\n', u'/');
    rows << captions.join(u'|');
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Until the window shows what it read (10 s at most); false when it did not.
inline bool WaitForRead(const report::ProductionWindow* window)
{
    return window != nullptr && WaitUntil([&] { return !window->Reading(); }, 10000);
}

// Until the window's export has ended (30 s at most); false when it did not.
inline bool WaitForExport(const report::ProductionWindow* window)
{
    return window != nullptr && WaitUntil([&] { return !window->Exporting(); }, 30000);
}

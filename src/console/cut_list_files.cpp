#include "console/cut_list_files.h"

#include "xls/cell_text.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"

namespace console {

namespace {

LoadedList ReadWorkbook(const QString& path)
{
    LoadedList loaded;
    const xls::Workbook book = xls::Workbook::Open(path);
    if (book.SheetCount() < 1) {
        loaded.problem = QStringLiteral("El libro no tiene ninguna hoja.");
        return loaded;
    }
    const xls::Worksheet& sheet = book.Sheet(1);
    run::CutListSheet list;
    QString text = sheet.CellText(1, 1);
    if (text.isEmpty()) {
        loaded.problem = QStringLiteral("La celda A1 de la primera hoja está vacía: falta la fila de títulos "
                                        "de la lista.");
        return loaded;
    }
    // The sheet's last column and last row end a row and the list as an empty cell would.
    auto next = [&sheet](int row, int column) {
        return row <= xls::kMaxRows && column <= xls::kMaxColumns ? sheet.CellText(row, column) : QString();
    };
    for (int column = 1; !text.isEmpty(); ++column) {
        list.captions.append(text);
        list.widths.push_back(xls::ColumnWidthPixels(sheet.ColumnWidth(column)));
        text = next(1, column + 1);
    }
    for (int row = 2;; ++row) {
        text = next(row, 1);
        if (text.isEmpty())
            break;
        QStringList& cells = list.rows.emplace_back();
        for (int column = 1; !text.isEmpty(); ++column) {
            cells.append(text);
            text = next(row, column + 1);
        }
    }
    // A list with no order line is no list to work through: loading it would end the run on
    // screen for nothing.
    if (list.rows.empty()) {
        loaded.problem =
            QStringLiteral("La primera hoja no tiene ninguna fila de pedido debajo de la fila de "
                           "títulos (la celda A2 está vacía).");
        return loaded;
    }
    loaded.sheet = std::move(list);
    return loaded;
}

// A cell written as a number when it holds a whole number that reads back as the same text
// (an operator's spreadsheet sums those); "0800", "+5", "1500,5" or a date stay texts.
bool IsWholeNumberText(const QString& text, double& value)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (!ok)
        return false;
    value = double(number);
    return xls::NumberText(value) == text;
}

}  // namespace

LoadedList ReadCutList(const QString& path)
{
    try {
        return ReadWorkbook(path);
    } catch (const xls::Error& error) {
        qWarning("cut list %s", error.what());
        return LoadedList{std::nullopt, xls::ReasonForOperator(error)};
    } catch (const std::exception& error) {
        qWarning("cut list %s: %s", qUtf8Printable(path), error.what());
        return LoadedList{std::nullopt, xls::ReasonForOperator(xls::Error({}, xls::Error::Kind::Damaged))};
    }
}

QString WriteCutList(const run::CutListSheet& list, const QString& target, bool withProgress)
{
    try {
        xls::Workbook book;
        xls::Worksheet& sheet = book.AddSheet();
        if (!withProgress) {
            for (int k = 0; k < int(list.rows.size()); ++k)
                sheet.SetText(k + 1, 1, list.rows[size_t(k)].value(run::CutList::kReferenceColumn));
        } else {
            // The list as the load reads it back: the header row with the captions and the column
            // widths, then every row with all its cells in the list's present order.
            for (int column = 0; column < int(list.captions.size()); ++column)
                sheet.SetText(1, column + 1, list.captions[column]);
            for (int column = 0; column < int(list.widths.size()); ++column)
                sheet.SetColumnWidth(column + 1, xls::ColumnWidthCharacters(list.widths[size_t(column)]));
            for (int index = 0; index < int(list.rows.size()); ++index) {
                const QStringList& cells = list.rows[size_t(index)];
                for (int column = 0; column < int(cells.size()); ++column) {
                    double number = 0;
                    if (IsWholeNumberText(cells[column], number))
                        sheet.SetNumber(index + 2, column + 1, number);
                    else
                        sheet.SetText(index + 2, column + 1, cells[column]);
                }
            }
        }
        book.Save(target);
        return QString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

QString SaveFailureText(const QString& target)
{
    return QStringLiteral("No se pudo guardar el fichero: ") + target +
           QStringLiteral("\nNo se pudo escribir entero (disco lleno, sin permiso "
                          "o carpeta inexistente). Si ya había un fichero con "
                          "ese nombre, sigue como estaba.");
}

}  // namespace console
